// The every rule of a cross plot's diagonal lines from two scans by the mirrored rule: the
// plot's and its swapped side's.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "kernel/scan_kernel.h"

kernel::scan_input kernel::swapped_side(const kernel::scan_input& in) {
  kernel::scan_input other = in;
  std::swap(other.x, other.y);
  std::swap(other.missing_col, other.missing_row);
  other.lines = engine::cross_lines::mirrored;
  other.w = std::max<int64_t>(in.w, 1);  // the main diagonal is the plot's
  other.store_points = false;
  other.points_only = false;
  other.progress = nullptr;
  other.progress_context = nullptr;
  return other;
}

void kernel::join_cross_sides(kernel::scan_output& xy, const kernel::scan_output& other) {
  // Below the whole main diagonal's length every entry of either is a count of lines taken
  // twice; the swapped side has no line of that length (its main diagonal is left out).
  const size_t n = std::min(xy.histL.size(), other.histL.size());
  for (size_t l = 0; l + 2 < n; ++l) xy.histL[l] = (xy.histL[l] + other.histL[l]) / 2;
}

void kernel::side_progress::report(void* self, long done, long total) {
  side_progress& p = *static_cast<side_progress*>(self);
  if (p.receiver == nullptr) return;
  const bool last = p.second && done >= total;
  const long long half = (static_cast<long long>(done) + (p.second ? total : 0)) / 2;
  const long step = std::max(total / 100, 1L);
  for (; p.next < total && (last || p.next <= half); p.next += step) p.receiver(p.context, p.next, total);
  if (last) p.receiver(p.context, total, total);
}
