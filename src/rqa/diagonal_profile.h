// The diagonal-wise recurrence profile: the recurrence rate and the line measures of each
// diagonal of the plot near the main one, lag by lag.
//
// The diagonal at lag tau holds the pairs (column c, row c + tau): under a cross plot the
// vector c of the first series x against the vector c + tau of the second series y. A peak of
// the rate at tau > 0 says that y repeats x tau samples later (x leads); at tau < 0, that x
// repeats y. The lines are the maximal runs of recurrences along that diagonal alone. Each
// diagonal is walked once, with the scan's distances and threshold rule; nothing of the size of
// the plot is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kernel/scan_kernel.h"

namespace engine {

/// One diagonal of the profile.
struct profile_row {
  int64_t lag = 0;          ///< row - column of the diagonal's pairs
  int64_t pairs = 0;        ///< pairs counted: none in the Theiler window, none left out
  int64_t points = 0;       ///< recurrences among them
  int64_t line_points = 0;  ///< recurrences on lines of at least l_min
  int64_t lines = 0;        ///< lines of at least l_min
  int64_t l_max = 0;        ///< the longest line (of any length), 0 without recurrences
  /// points / pairs; NaN for a diagonal without pairs.
  double rr() const;
  /// line_points / points; 0 without recurrences (as the results file's DET).
  double det() const;
  /// line_points / lines; 0 without lines of at least l_min (as the results file's L).
  double l() const;
};

/// The profile of one plot, or why there is none.
struct profile_result {
  status code = status::ok;
  std::string message;                ///< why the status is not ok
  std::vector<std::string> warnings;  ///< notes for the caller (order patterns), no line end
  int64_t nvec = 0;                   ///< embedded vectors of the plot
  int64_t lags = 0;                   ///< W: the rows are the lags -W ... W
  std::vector<profile_row> rows;      ///< 2 W + 1 of them, lag -W first
  bool ok() const { return code == status::ok; }
};

/// The default W: a tenth of nvec, at least 1.
int64_t default_profile_lags(int64_t nvec);

/// Why W = `lags` cannot be the lags of a plot of nvec vectors (below 0, or nvec or more), or
/// empty when it can.
std::string check_profile_lags(int64_t lags, int64_t nvec);

/// The rows of the plot `in` describes (a recurrence plot with a threshold, not a distance
/// plot), lags -lags ... lags (checked by check_profile_lags), with minimal line length l_min
/// (below 1 counts as 1). Threads: in.threads, over the diagonals; the counts do not depend on
/// them. A symmetric plot (RP, JRP) walks the lags 0 ... W and mirrors them. Sets out.nvec,
/// out.lags and out.rows. Throws std::bad_alloc; stops early with out.code cancelled when
/// in.cancel is set.
void count_profile(const kernel::scan_input& in, int64_t lags, int64_t l_min,
                   profile_result& out);

/// The entry for drivers: the plot of the series under `p` (as engine::scan takes them; e >= 0,
/// not a distance plot; p.l_min the minimal line) or, with count > 0, its sub-plot of the
/// embedded vectors first ... first + count - 1, and its profile over the lags -lags ... lags
/// (lags < 0: default_profile_lags of the plot). Validates everything, converts to order
/// patterns under that norm. Never throws.
profile_result diagonal_profile(const params& p, const float* x, size_t nx, const float* y,
                                size_t ny, int64_t lags, int64_t first = 0, int64_t count = 0);

/// The row of the largest rate (of two equal ones the lag nearer 0, then the positive one), or
/// -1 when no diagonal holds a recurrence.
int64_t largest_rate_row(const profile_result& r);

}  // namespace engine
