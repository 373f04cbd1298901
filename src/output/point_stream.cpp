#include "output/point_stream.h"

#include <algorithm>

#include "engine/point_pass.h"
#include "engine/scan_summary.h"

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

int64_t for_each_point(const rp& plot, const point_sink& sink) {
  if (plot.storeRP != 0) {
    const int64_t count = point_count(plot);
    if (count > 0) sink(plot.points.data(), count);
    return count;
  }
  const int64_t n = plot.nvec;
  if (!plot.streamRP || n < 1 || !plot.error.empty()) return 0;
  const int64_t width = std::max<int64_t>(64, kPairsPerBlock / n);
  engine::params p = plot.settings();
  p.store_points = true;
  const engine::prepared_series series = plot.series();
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
    if (plot.scanner->points(plot.scanner->context, p, series, width, pass, &state)) return state.passed;
  }
  return engine::scan_point_blocks(p, series, width, sink);
}

}  // namespace rp_output
