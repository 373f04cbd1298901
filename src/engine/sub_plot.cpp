/*
 * Decides whether an analysis may read one stretch of a plot, and cuts that stretch out.
 * sub_plot_problem returns its first objection as text, or an empty string once the sizes are
 * filled in. sub_series then describes the stretch by moving pointers into the same data, which
 * must outlive it.
 */
#include "engine/sub_plot.h"

#include <limits>

#include "engine/engine.h"

namespace engine {

std::string sub_plot_problem(const std::string& analysis, const params& p, const float* x,
                             size_t nx, const float* y, size_t ny, int64_t first, int64_t count,
                             sub_plot_size& size) {
  const bool two_series = p.kind != RP;
  if (x == nullptr || nx == 0) return "the series is empty";
  if (two_series && (y == nullptr || ny != nx)) {
    return y == nullptr ? "a cross or joint recurrence plot needs a second series"
                        : "length of input data series does not match";
  }
  if (nx > static_cast<size_t>(std::numeric_limits<int64_t>::max()))
    return "the series are longer than 2^63 values";
  std::string problem = validate(p, static_cast<int64_t>(nx), p.ncols);
  if (!problem.empty()) return problem;
  if (p.e < 0) {
    return analysis + " counts recurrences, but a negative threshold asks for a distance plot, "
                      "which has none";
  }
  if (second_series_set(p) || p.fan > 0 || p.local_rr > 0) {
    return analysis + " reads the plot at one threshold for both series; settings of the second "
                      "series and nearest neighbours are not taken";
  }
  // 2000 values in 2 columns with m = 3 and t = 5 give 1000 - 10 = 990 vectors.
  const int64_t nvec = static_cast<int64_t>(nx) / p.ncols - (p.m - 1) * p.t;
  // Subtracting count keeps the test from overflowing where first + count could. Of 990 vectors, a
  // part of 100 may start at 890 at the latest; the message counts from 1.
  if (count > 0 && (first < 0 || first > nvec - count)) {
    return "the vectors " + std::to_string(first + 1) + " ... " + std::to_string(first + count) +
           " are not all among the " + std::to_string(nvec) + " embedded vectors";
  }
  size.nvec = nvec;
  size.n = count > 0 ? count : nvec;
  return "";
}

prepared_series sub_series(const prepared_series& s, int64_t at, int64_t n, int ncols) {
  prepared_series part = s;
  part.x = s.x + at * ncols;
  part.y = s.y + at * ncols;
  part.nvec = n;
  // Marks are held one per vector, so they move by at alone, without ncols.
  part.missing_col = s.missing_col != nullptr ? s.missing_col + at : nullptr;
  part.missing_row = s.missing_row != nullptr ? s.missing_row + at : nullptr;
  return part;
}

}  // namespace engine
