// TREND: the slope of the diagonals' recurrence rates against their lag (see engine.h).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/engine.h"

namespace engine {

namespace {

// The pairs of each diagonal tau = 0 ... n - 1 that no missing value leaves out: n - tau, less
// those of a missing column (tau ... n - 1), of a missing row (0 ... n - tau - 1), plus those
// of both, counted over the pairs of missing vectors.
std::vector<int64_t> kept_pairs(int64_t n, const unsigned char* col, const unsigned char* row) {
  std::vector<int64_t> pairs(static_cast<size_t>(n));
  for (int64_t tau = 0; tau < n; ++tau) pairs[static_cast<size_t>(tau)] = n - tau;
  if (col == nullptr && row == nullptr) return pairs;
  std::vector<int64_t> cols, rows;  // the missing ones, ascending
  for (int64_t k = 0; k < n; ++k) {
    if (col != nullptr && col[k] != 0) cols.push_back(k);
    if (row != nullptr && row[k] != 0) rows.push_back(k);
  }
  // Column c holds the diagonals 0 ... c, row r the diagonals 0 ... n - 1 - r: from the
  // longest down, each diagonal loses the columns and rows that hold it.
  std::vector<int64_t> ending(static_cast<size_t>(n) + 1, 0);  // missing ones whose last is tau
  for (int64_t c : cols) ++ending[static_cast<size_t>(c)];
  for (int64_t r : rows) ++ending[static_cast<size_t>(n - 1 - r)];
  int64_t holding = 0;
  for (int64_t tau = n - 1; tau >= 0; --tau) {
    holding += ending[static_cast<size_t>(tau)];
    pairs[static_cast<size_t>(tau)] -= holding;
  }
  for (int64_t c : cols)
    for (int64_t r : rows) {
      if (r > c) break;
      ++pairs[static_cast<size_t>(c - r)];
    }
  return pairs;
}

}  // namespace

double trend_slope(const std::vector<int64_t>& diag_points, int64_t nvec, int64_t w,
                   int64_t border, const unsigned char* missing_col,
                   const unsigned char* missing_row) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (nvec < 2 || static_cast<int64_t>(diag_points.size()) < nvec) return none;
  const int64_t first = std::max<int64_t>(w, 0);
  const int64_t last = nvec - 1 - std::max<int64_t>(border, 0);
  if (last - first < 1) return none;
  const std::vector<int64_t> pairs = kept_pairs(nvec, missing_col, missing_row);
  // Two passes: the means, then the sums of the centred products.
  int64_t count = 0, points = 0;
  double lag_sum = 0, rate_sum = 0;
  for (int64_t tau = first; tau <= last; ++tau) {
    const int64_t p = pairs[static_cast<size_t>(tau)];
    if (p <= 0) continue;
    ++count;
    points += diag_points[static_cast<size_t>(tau)];
    lag_sum += static_cast<double>(tau);
    rate_sum += static_cast<double>(diag_points[static_cast<size_t>(tau)]) / static_cast<double>(p);
  }
  if (count < 2 || points == 0) return none;
  const double lag_mean = lag_sum / static_cast<double>(count);
  const double rate_mean = rate_sum / static_cast<double>(count);
  double cross = 0, square = 0;
  for (int64_t tau = first; tau <= last; ++tau) {
    const int64_t p = pairs[static_cast<size_t>(tau)];
    if (p <= 0) continue;
    const double dx = static_cast<double>(tau) - lag_mean;
    const double rate =
        static_cast<double>(diag_points[static_cast<size_t>(tau)]) / static_cast<double>(p);
    cross += dx * (rate - rate_mean);
    square += dx * dx;
  }
  return cross / square;
}

}  // namespace engine
