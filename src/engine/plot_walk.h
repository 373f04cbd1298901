// The walk of one diagonal and one column of the plot by the reference rules, shared by the
// reference scan and the scan of a plot with missing values.
//
// A left-out pair (its vector holds a NaN: the scan's missing_col or missing_row marks it) is
// no recurrence, so it ends the diagonal and vertical line through it; it is not white either,
// so it ends the white line through it without counting it (a white line counts only between
// two recurrences of one column with no left-out pair between them), and no recurrence time is
// measured across it. The `Mask` says which pairs are left out: no_mask (the reference scan)
// none, missing_mask those the scan's marks name.
//
// `Counts` receives the lengths: add(&kernel::scan_output::histL, length, by) for each histogram
// entry, diagonal(k, points) for the points of each diagonal (the scan's diag_points, when it
// counts them), and keeps the count of points in its member npoints.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/pair_values.h"
#include "kernel/scan_kernel.h"

// No pair left out (the reference scan): the walk compiles without the tests.
struct no_mask {
  static constexpr bool column(int64_t) { return false; }
  static constexpr bool row(int64_t) { return false; }
};

// The pairs the scan's missing_col and missing_row leave out.
struct missing_mask {
  const unsigned char* col_marks = nullptr;
  const unsigned char* row_marks = nullptr;
  explicit missing_mask(const kernel::scan_input& in)
      : col_marks(in.missing_col), row_marks(in.missing_row) {}
  bool column(int64_t k) const { return col_marks != nullptr && col_marks[k] != 0; }
  bool row(int64_t i) const { return row_marks != nullptr && row_marks[i] != 0; }
};

// The diagonal with offset k (points (j + k, j); k < 0, below the main one, in a cross plot
// counted by the every rule), always by the recurrence rule. By the mirrored rule a line counts
// twice, for itself and its mirror image, but the whole main diagonal once; by the every rule
// each line once.
template <class Mask, class Counts>
void walk_diagonal(const pair_values& src, const Mask& mask, int64_t k, Counts& c) {
  const kernel::scan_input& in = src.in;
  const int64_t nvec = in.nvec;
  const bool once = kernel::counts_every_line(in);
  const bool counted = k >= in.w || -k >= in.w;  // outside the Theiler window
  auto line = [&](int64_t len) {
    if (len <= 0) return;
    if (once || len == nvec)
      c.add(&kernel::scan_output::histL, len, 1);
    else
      c.add(&kernel::scan_output::histL, len, 2);
  };
  int64_t len = 0, points = 0;
  for (int64_t j = k < 0 ? -k : 0; j < (k < 0 ? nvec : nvec - k); ++j) {
    if (!mask.column(j + k) && !mask.row(j) && src.recurs(j + k, j)) {
      if (counted) ++len;
    } else {
      points += len;
      line(len);
      len = 0;
    }
  }
  line(len);
  if (k >= 0) c.diagonal(k, points + len);  // (the diagonals above the main one)
}

// Column k by increasing row, whether each pair recurs told by `recurs(i, value)` (which sets
// the value a stored point holds): its points (column, row, value; 1-based) appended to
// `points` when the scan stores them, its lengths to `c`.
template <class Mask, class Recurs, class Counts>
void walk_column_cells(const kernel::scan_input& in, const Mask& mask, int64_t k,
                       const Recurs& recurs_at, Counts& c, std::vector<float>& points) {
  const int64_t nvec = in.nvec;
  if (mask.column(k)) return;  // every pair left out
  int64_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = 0;
  bool seen = false;
  for (int64_t i = 0; i < nvec; ++i) {
    if (mask.row(i)) {
      if (vlen > 0) c.add(&kernel::scan_output::histV, vlen, 1);
      vlen = wlen = 0;
      seen = false;
      lastrec = lastline = 0;
      lastgap = i;
      continue;
    }
    float value = 1.0f;
    if (recurs_at(i, value)) {
      if (wlen > 0 && seen) c.add(&kernel::scan_output::histW, wlen, 1);
      wlen = 0;
      seen = true;
      const int64_t off = i - k;
      if (off >= in.w || -off >= in.w) {  // outside the Theiler window
        if (in.store_points) {
          points.push_back(static_cast<float>(k + 1));
          points.push_back(static_cast<float>(i + 1));
          points.push_back(value);
        }
        if (lastrec != 0) c.add(&kernel::scan_output::histT1, i - lastrec, 1);
        ++vlen;
        ++c.npoints;
        if (i - 1 == lastgap) {  // begins a vertical line
          if (lastline != 0) c.add(&kernel::scan_output::histT2, i - lastline, 1);
          lastline = i;
        }
        lastrec = i;
      }
    } else {
      if (vlen > 0) c.add(&kernel::scan_output::histV, vlen, 1);
      ++wlen;
      vlen = 0;
      lastgap = i;
    }
  }
  if (vlen > 0) c.add(&kernel::scan_output::histV, vlen, 1);
}

// Column k by the plot's one threshold (a distance plot: every pair, with its distance).
template <class Mask, class Counts>
void walk_column(const pair_values& src, const Mask& mask, int64_t k, Counts& c,
                 std::vector<float>& points) {
  const kernel::scan_input& in = src.in;
  const auto recurs = [&src, &in, k](int64_t i, float& value) {
    if (!in.distplot) return src.recurs(k, i);
    if (in.store_points) value = src.plot_value(k, i);
    return true;
  };
  walk_column_cells(in, mask, k, recurs, c, points);
}
