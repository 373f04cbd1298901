/*
 * Turns one plot into column-block scans that differ only in their bounds, and counts the triples
 * handed over.
 */
#include "engine/point_pass.h"

#include <algorithm>

#include "kernel/scan_kernel.h"

namespace engine {

int64_t scan_point_blocks(const params& p, const prepared_series& s, int64_t width,
                          const point_sink& sink) {
  const int64_t n = s.nvec;
  if (n < 1 || width < 1) return 0;
  kernel::scan_input in = kernel_input(p, s);
  in.store_points = true;
  in.points_only = true;
  int64_t passed = 0;
  for (int64_t k0 = 0; k0 < n; k0 += width) {
    in.block_begin = k0;
    // The last block may be narrower: n = 10 and width 4 give [0, 4), [4, 8), [8, 10).
    in.block_end = std::min(n, k0 + width);
    kernel::scan_output out;
    kernel::run_scan(in, out);
    const int64_t count = static_cast<int64_t>(out.points.size() / 3);
    // The triples live in `out`, which ends with this iteration.
    if (count > 0) sink(out.points.data(), count);
    passed += count;
    // An engine without block scans (the reference scan) gives the whole plot at once.
    if (out.block_end != in.block_end) break;
  }
  return passed;
}

}  // namespace engine
