// Joining row-range scans: histograms and counts add, the column walks and the diagonal runs
// open at the common edge join.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/row_summary.h"

namespace {

// A line of length len on a diagonal off the main one counts twice (its mirror image too);
// the whole main diagonal (len == n) once.
void add_line(std::vector<int64_t>& L, int64_t len, int64_t n) {
  if (len <= 0 || len > n) return;
  if (len < n)
    L[static_cast<size_t>(len)] += 2;
  else
    L[static_cast<size_t>(n)] += 1;
}

// Whether o has the shape of a row-range scan of a plot of n vectors.
bool row_shaped(const kernel::scan_output& o, int64_t n) {
  const size_t h = static_cast<size_t>(n) + 2, d = static_cast<size_t>(n);
  for (const auto* v : {&o.histL, &o.histV, &o.histW, &o.histT1, &o.histT2})
    if (v->size() != h) return false;
  return o.row_range && o.rows_begin >= 0 && o.rows_begin <= o.rows_end && o.rows_end <= n &&
         o.row_columns.size() == static_cast<size_t>((n - o.rows_begin) * column_rows::kFields) &&
         o.row_head.size() == d && o.row_tail.size() == d && o.row_full.size() == d;
}

}  // namespace

bool kernel::row_scan_possible(const kernel::scan_input& in) {
  return (in.plottype == 0 || in.plottype == 2) && !in.distplot && !in.store_points &&
         !in.diagonal_points &&
         in.block_begin == 0 && in.block_end < 0 && in.kernel != scan_kernel_choice::reference &&
         !kernel::second_embedding_differs(in);
}

bool kernel::merge_scan_rows(kernel::scan_output& upper, const kernel::scan_output& lower) {
  const int64_t n = static_cast<int64_t>(upper.row_head.size());
  if (!row_shaped(upper, n) || !row_shaped(lower, n) || upper.rows_end != lower.rows_begin)
    return false;
  const int64_t a = upper.rows_begin, m = upper.rows_end, b = lower.rows_end;
  if (a == m) {  // an empty upper range: the lower one's result, with both counts
    kernel::scan_output merged = lower;
    for (size_t i = 0; i < merged.histL.size(); ++i) {
      merged.histL[i] += upper.histL[i];
      merged.histV[i] += upper.histV[i];
      merged.histW[i] += upper.histW[i];
      merged.histT1[i] += upper.histT1[i];
      merged.histT2[i] += upper.histT2[i];
    }
    merged.npoints += upper.npoints;
    merged.cancelled = merged.cancelled || upper.cancelled;
    merged.rows_begin = a;
    upper = std::move(merged);
    return true;
  }

  // Checked first, then joined in place: a refusal changes nothing.
  const column_histograms check{nullptr, nullptr, nullptr, nullptr,
                                static_cast<int64_t>(upper.histV.size())};
  const column_histograms h{upper.histV.data(), upper.histW.data(), upper.histT1.data(),
                            upper.histT2.data(), check.size};
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t j = m; j < n; ++j) {
      column_rows up, low;
      int64_t* at = upper.row_columns.data() + (j - a) * column_rows::kFields;
      unpack_column_rows(at, up);
      unpack_column_rows(lower.row_columns.data() + (j - m) * column_rows::kFields, low);
      if (!join_column_rows(up, low, pass == 0 ? check : h)) return false;
      if (pass == 1) pack_column_rows(up, at);
    }
    // Diagonal d has the rows [0, n - d): those of each range, and its runs at the edge.
    for (int64_t d = 0; d < n; ++d) {
      const size_t i = static_cast<size_t>(d);
      const int64_t up_rows = std::min(m, n - d) - a, low_rows = std::min(b, n - d) - m;
      if (low_rows <= 0) continue;
      int64_t& head = upper.row_head[i];
      int64_t& tail = upper.row_tail[i];
      char& full = upper.row_full[i];
      if (up_rows <= 0) {
        if (pass == 0) continue;
        head = lower.row_head[i];
        tail = lower.row_tail[i];
        full = lower.row_full[i];
        continue;
      }
      const bool uf = full != 0, lf = lower.row_full[i] != 0;
      if (uf && lf) {
        if (pass == 0) continue;
        head = tail = up_rows + low_rows;
      } else if (uf && a > 0) {  // (from row 0 a run through every row is a line that ends)
        if (pass == 0) continue;
        head = up_rows + lower.row_head[i];
        tail = lower.row_tail[i];
      } else if (lf) {
        if (pass == 0) continue;
        tail += low_rows;
      } else {
        if (tail + lower.row_head[i] > n || tail + lower.row_head[i] < 0) return false;
        if (pass == 0) continue;
        add_line(upper.histL, tail + lower.row_head[i], n);
        tail = lower.row_tail[i];
      }
      full = uf && lf;
    }
  }

  for (size_t i = 0; i < upper.histL.size(); ++i) {
    upper.histL[i] += lower.histL[i];
    upper.histV[i] += lower.histV[i];
    upper.histW[i] += lower.histW[i];
    upper.histT1[i] += lower.histT1[i];
    upper.histT2[i] += lower.histT2[i];
  }
  upper.npoints += lower.npoints;
  upper.cancelled = upper.cancelled || lower.cancelled;
  upper.rows_end = b;
  return true;
}

bool kernel::close_scan_rows(kernel::scan_output& whole, int64_t nvec) {
  if (nvec < 1 || !row_shaped(whole, nvec) || whole.rows_begin != 0 || whole.rows_end != nvec)
    return false;
  for (int64_t j = 0; j < nvec; ++j) {
    column_rows c;
    unpack_column_rows(whole.row_columns.data() + j * column_rows::kFields, c);
    if (!(c.flags & column_rows::kFinished)) return false;
  }
  for (int64_t d = 0; d < nvec; ++d)
    if (whole.row_tail[static_cast<size_t>(d)] > nvec - d) return false;
  for (int64_t d = 0; d < nvec; ++d)
    add_line(whole.histL, whole.row_tail[static_cast<size_t>(d)], nvec);
  whole.row_range = false;
  whole.rows_begin = whole.rows_end = 0;
  whole.row_columns.clear();
  whole.row_head.clear();
  whole.row_tail.clear();
  whole.row_full.clear();
  return true;
}
