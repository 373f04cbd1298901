// Joining block scans: histograms and counts add, diagonal runs open at a common edge join.
#include <cstdint>
#include <vector>

#include "kernel/scan_kernel.h"

namespace {

// A line of length len on a diagonal off the main one counts twice (its mirror image too);
// the whole main diagonal (len == n) once.
void add_line(std::vector<int64_t>& L, int64_t len, int64_t n) {
  if (len <= 0) return;
  if (len < n)
    L[static_cast<size_t>(len)] += 2;
  else
    L[static_cast<size_t>(n)] += 1;
}

bool has_runs(const kernel::scan_output& o) { return !o.edge_head.empty(); }

// The line's points go to its diagonal d, when the scan counts them.
void add_points(kernel::scan_output& o, int64_t d, int64_t len) {
  if (len > 0 && !o.diag_points.empty()) o.diag_points[static_cast<size_t>(d)] += len;
}

}  // namespace

bool kernel::merge_scan_blocks(kernel::scan_output& left, const kernel::scan_output& right) {
  if (left.block_end != right.block_begin || left.histL.size() != right.histL.size() ||
      has_runs(left) != has_runs(right) || left.edge_head.size() != right.edge_head.size() ||
      left.diag_points.size() != right.diag_points.size()) {
    return false;
  }
  std::vector<int64_t>* const mine[] = {&left.histL, &left.histV, &left.histW, &left.histT1,
                                        &left.histT2};
  const std::vector<int64_t>* const theirs[] = {&right.histL, &right.histV, &right.histW,
                                                &right.histT1, &right.histT2};
  for (int h = 0; h < 5; ++h) {
    if (mine[h]->size() != theirs[h]->size()) return false;
  }
  for (int h = 0; h < 5; ++h) {
    for (size_t i = 0; i < mine[h]->size(); ++i) (*mine[h])[i] += (*theirs[h])[i];
  }
  for (size_t d = 0; d < left.diag_points.size(); ++d) left.diag_points[d] += right.diag_points[d];
  left.npoints += right.npoints;
  left.points.insert(left.points.end(), right.points.begin(), right.points.end());
  left.cancelled = left.cancelled || right.cancelled;

  if (has_runs(left)) {
    const int64_t n = static_cast<int64_t>(left.edge_head.size());
    const int64_t a0 = left.block_begin, a1 = left.block_end;
    const int64_t b0 = right.block_begin, b1 = right.block_end;
    for (int64_t d = 0; d < n; ++d) {
      const size_t i = static_cast<size_t>(d);
      // Diagonal d has points in the columns d ... n - 1 only; a block may also be empty.
      const bool in_left = a0 < a1 && d < a1, in_right = b0 < b1 && d < b1;
      if (!in_right) continue;
      if (!in_left) {
        left.edge_head[i] = right.edge_head[i];
        left.edge_tail[i] = right.edge_tail[i];
        left.edge_full[i] = right.edge_full[i];
        continue;
      }
      const bool lf = left.edge_full[i] != 0, rf = right.edge_full[i] != 0;
      if (lf && rf) continue;  // still a run through every column
      if (lf) {
        left.edge_head[i] = (a1 - a0) + right.edge_head[i];
        left.edge_tail[i] = right.edge_tail[i];
      } else if (rf) {
        left.edge_tail[i] += b1 - a1;
      } else {
        add_line(left.histL, left.edge_tail[i] + right.edge_head[i], n);
        add_points(left, d, left.edge_tail[i] + right.edge_head[i]);
        left.edge_tail[i] = right.edge_tail[i];
      }
      left.edge_full[i] = 0;
    }
  }
  left.block_end = right.block_end;
  return true;
}

bool kernel::close_scan_blocks(kernel::scan_output& whole, int64_t nvec) {
  if (whole.block_begin != 0 || whole.block_end != nvec) return false;
  if (has_runs(whole)) {
    const int64_t n = static_cast<int64_t>(whole.edge_head.size());
    for (int64_t d = 0; d < n; ++d) {
      const size_t i = static_cast<size_t>(d);
      // A run through the first column exists only on the main diagonal (d = 0).
      const int64_t len = whole.edge_full[i] ? n - d : whole.edge_tail[i];
      add_line(whole.histL, len, n);
      add_points(whole, d, len);
    }
  }
  whole.block_begin = whole.block_end = 0;
  whole.edge_head.clear();
  whole.edge_tail.clear();
  whole.edge_full.clear();
  return true;
}
