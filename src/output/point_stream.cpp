#include "output/point_stream.h"

#include <algorithm>

#include "kernel/scan_kernel.h"

namespace rp_output {

namespace {

// Pairs per block scan: the points of one block are held at a time (12 bytes a point).
constexpr int64_t kPairsPerBlock = int64_t{1} << 22;

}  // namespace

int64_t point_count(const rp& plot) {
  // Never trust npoints past a stored list.
  if (plot.storeRP != 0) {
    return std::max<int64_t>(
        0, std::min<int64_t>(plot.npoints, static_cast<int64_t>(plot.points.size() / 3)));
  }
  return plot.streamRP && plot.error.empty() ? std::max<int64_t>(plot.npoints, 0) : 0;
}

int64_t scan_point_blocks(const kernel::scan_input& whole, int64_t width, const point_sink& sink) {
  const int64_t n = whole.nvec;
  if (n < 1 || width < 1) return 0;
  kernel::scan_input in = whole;
  in.store_points = true;
  in.points_only = true;
  int64_t passed = 0;
  for (int64_t k0 = 0; k0 < n; k0 += width) {
    in.block_begin = k0;
    in.block_end = std::min(n, k0 + width);
    kernel::scan_output out;
    kernel::run_scan(in, out);
    const int64_t count = static_cast<int64_t>(out.points.size() / 3);
    if (count > 0) sink(out.points.data(), count);
    passed += count;
    // An engine without block scans (the reference scan) gives the whole plot at once.
    if (out.block_end != in.block_end) break;
  }
  return passed;
}

int64_t for_each_point(const rp& plot, const point_sink& sink) {
  if (plot.storeRP != 0) {
    const int64_t count = point_count(plot);
    if (count > 0) sink(plot.points.data(), count);
    return count;
  }
  const int64_t n = plot.nvec;
  if (!plot.streamRP || n < 1 || !plot.error.empty()) return 0;
  const int64_t width = std::max<int64_t>(64, kPairsPerBlock / n);
  kernel::scan_input in;
  in.x = plot.x.data();
  in.y = plot.y.empty() ? plot.x.data() : plot.y.data();
  in.ncols = plot.ncols;
  in.m = plot.m;
  in.t = plot.t;
  in.nvec = n;
  in.w = plot.w;
  in.e = plot.e;
  in.plottype = plot.plottype;
  in.normtype = plot.normtype;
  in.distplot = plot.distplot;
  in.store_points = true;
  in.points_only = true;
  in.missing_col = plot.missing_col.empty() ? nullptr : plot.missing_col.data();
  in.missing_row = plot.missing_row.empty() ? nullptr : plot.missing_row.data();
  if (plot.scanner != nullptr && plot.scanner->points != nullptr) {
    // A driver that spreads the blocks over processes hands them back in order.
    struct counted {
      const point_sink* sink;
      int64_t passed;
    } state = {&sink, 0};
    auto pass = [](void* context, const float* triples, int64_t count) {
      auto* s = static_cast<counted*>(context);
      if (count <= 0) return;
      (*s->sink)(triples, count);
      s->passed += count;
    };
    if (plot.scanner->points(plot.scanner->context, in, width, pass, &state)) return state.passed;
  }
  return scan_point_blocks(in, width, sink);
}

}  // namespace rp_output
