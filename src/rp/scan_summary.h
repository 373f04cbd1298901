// The step shared by the scan entry and the rp object: one scan of series already converted
// (order patterns) and sized, followed by the summary pass. Not part of the public layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rp/engine.h"
#include "rp/kernel/scan_kernel.h"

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

/// scan_and_summarise at `count` thresholds at once: r[j] as it gives with p.e = es[j]. The
/// distances are computed once for all thresholds where the scan layer can (see
/// run_threshold_scans). Throws std::bad_alloc when memory runs out.
void scan_and_summarise_thresholds(const params& p, const prepared_series& s, const float* es,
                                   size_t count, result* r);

/// The summary pass over a finished scan of `s`: fills the arrays, counts and measures of
/// `r` from `out` (moved out of it); a cancelled scan gives status cancelled.
void summarise(const prepared_series& s, scan_output& out, result& r);

}  // namespace engine
