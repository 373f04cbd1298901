// The step shared by the scan entry and the rp object: one scan of series already converted
// (order patterns) and sized, followed by the summary pass. Not part of the public layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rp/engine.h"

namespace engine {

/// What the scan reads besides the parameters. `e` in the parameters is the threshold the
/// scan applies; `distplot` was decided from the threshold the caller gave.
struct prepared_series {
  const float* x = nullptr;  ///< nx values
  size_t nx = 0;
  const float* y = nullptr;  ///< ny values; equal to x for a plain plot
  size_t ny = 0;
  int64_t nvec = 0;          ///< may be < 1: an empty plot
  bool distplot = false;
};

/// Scans and fills every field of `r` but `warnings`. Refuses (status invalid_parameters, the
/// arrays empty) whatever would read outside the series: m, t or ncols below 1, an nvec the
/// series cannot hold. Throws std::bad_alloc when memory runs out.
void scan_and_summarise(const params& p, const prepared_series& s, result& r);

}  // namespace engine
