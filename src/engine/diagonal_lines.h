// The diagonal lines of a plot seen whole, after its scan: the lines cut by the edge of the plot
// (border lines) and the clusters of touching lines (the skeleton). Neither keeps the matrix.
//
// The cells of diagonal d (column - row) are taken by their position q from its first cell: for
// d >= 0 the cell (column q + d, row q), for d < 0 the cell (column q, row q - d); the diagonal
// has nvec - |d| cells. A line is a run of recurrences on one diagonal (the pairs left out by
// skip_missing and the non-recurrences end it), outside the Theiler window. A border line is
// one that begins at the diagonal's first cell (row 0 or column 0) or ends at its last (column
// or row nvec - 1): the edge of the plot cuts it. A line that ends at the Theiler window or at a
// left-out pair is no border line.
//
// Two lines touch when a cell of one has a cell of the other as its left, right, upper or lower
// neighbour (lines on neighbouring diagonals only); a cluster is a set of lines joined by
// touching, taken transitively. The skeleton keeps of each cluster its longest line (of equally
// long ones the first in diagonal order, then by position).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scan_summary.h"

namespace engine {

/// How the scan counts a plot's diagonal lines: the upper triangle (d >= 0), each line twice but
/// a main diagonal line through the whole plot once (the lower triangle mirrors a symmetric
/// plot); or every diagonal of both sides, each line once.
enum class line_counting { upper_twice, every_diagonal };

/// The rule the scan applies to the plots of `p`.
line_counting scan_line_counting(const params& p);

/// One border line as the histogram holds it.
struct border_line {
  int64_t length = 0;
  int64_t weight = 0;      ///< its count in the histogram (2 or 1, as the counting rule says)
  bool both_ends = false;  ///< it runs through the whole diagonal
};

/// The border lines of the plot of `p` and `s` (p.e the threshold the scan applies), in
/// diagonal order: per diagonal, a whole-diagonal line, or the first and the last line where
/// they touch the edge. Found by walking each diagonal from both ends while the pairs recur, on
/// p.threads threads. False when cancelled (through p.cancel).
bool find_border_lines(const params& p, const prepared_series& s, line_counting rule,
                       std::vector<border_line>& lines);

/// Applies the correction `c` to `histL` (nvec + 2 entries) holding the lines `lines` among
/// others: discard takes every border line out, longest every one but one of the longest
/// length, censi every one that runs through its whole diagonal.
void correct_border(border_correction c, const std::vector<border_line>& lines,
                    std::vector<int64_t>& histL);

/// The diagonal histogram of the skeleton (nvec + 2 entries, the end mark left 0) and the
/// border lines among the lines it keeps. One pass over the pairs, the diagonals' runs found on
/// p.threads threads and joined in diagonal order; memory in proportion to nvec and the thread
/// count. False when cancelled.
bool skeleton_lines(const params& p, const prepared_series& s, line_counting rule,
                    std::vector<int64_t>& histL, std::vector<border_line>& border);

/// What the scan layer applies to the diagonal histogram of a finished scan of `p` and `s`:
/// the skeleton in its place (p.skeleton), then the border correction (p.border). Nothing for
/// a distance plot or an empty one. False when cancelled. Throws std::bad_alloc.
bool correct_diagonal_lines(const params& p, const prepared_series& s, std::vector<int64_t>& histL);

}  // namespace engine
