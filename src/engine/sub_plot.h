// The part of a plot that an analysis beside the scan reads (the diagonal profile, lacunarity):
// the checks of its series and settings, and its vectors [first, first + count) as a series of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scan_summary.h"
#include "engine/settings.h"

namespace engine {

/// The vectors of a plot and of the part of it an analysis reads.
struct sub_plot_size {
  int64_t nvec = 0;  ///< the plot's vectors
  int64_t n = 0;     ///< the part's: count > 0 ? count : nvec
};

/// What keeps `analysis` ("the profile", "lacunarity"), which counts the recurrences of the plot
/// of p at its one threshold, from reading x (nx values) and y (ny values; not read for an RP),
/// or the vectors [first, first + count) of the plot when count > 0; empty when nothing does
/// (and `size` filled).
std::string sub_plot_problem(const std::string& analysis, const params& p, const float* x,
                             size_t nx, const float* y, size_t ny, int64_t first, int64_t count,
                             sub_plot_size& size);

/// The vectors [at, at + n) of s (ncols values a sample) as a series of their own.
prepared_series sub_series(const prepared_series& s, int64_t at, int64_t n, int ncols);

}  // namespace engine
