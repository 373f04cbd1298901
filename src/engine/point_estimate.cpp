// How many recurrence points a plot holds, estimated before a point list is allocated.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "kernel/scan_kernel.h"

namespace engine {

namespace {

// Columns whose points are counted for the estimate (all of a smaller plot).
constexpr int64_t kSampledColumns = 64;

// Pairs (k, i) of an n x n plot outside the Theiler window w (|i - k| >= w).
double pairs_outside(int64_t n, int64_t w) {
  const double nn = static_cast<double>(n);
  if (w <= 0) return nn * nn;
  const double inside = w >= n ? nn * nn : nn + 2.0 * static_cast<double>(w - 1) * nn -
                                               static_cast<double>(w - 1) * static_cast<double>(w);
  return std::max(0.0, nn * nn - inside);
}

}  // namespace

double estimate_points(const kernel::scan_input& whole) {
  const int64_t n = whole.nvec;
  if (n < 1) return 0;
  if (whole.distplot) return pairs_outside(n, whole.w);  // every pair outside the window
  const int64_t columns = std::min(n, kSampledColumns);
  kernel::scan_input in = whole;
  in.store_points = false;
  in.points_only = false;
  in.distplot = false;
  in.progress = nullptr;
  // Block scans are the fast kernels' (the best this processor has); every kernel counts the
  // same points.
  in.kernel = kernel::scan_kernel_choice::avx512vbmi2;
  double counted = 0;
  for (int64_t j = 0; j < columns; ++j) {
    const int64_t k = (2 * j + 1) * n / (2 * columns);  // the middles of equal parts
    in.block_begin = k;
    in.block_end = k + 1;
    kernel::scan_output out;
    kernel::run_scan(in, out);
    if (out.cancelled) return 0;
    counted += static_cast<double>(out.npoints);
  }
  return counted * static_cast<double>(n) / static_cast<double>(columns);
}

std::string too_many_points(double points, int64_t limit) {
  const double bytes = points * 12.0;  // three floats a point
  char text[200];
  std::snprintf(text, sizeof text,
                "the plot holds about %.3g recurrence points (%.3g %s as a point list), more "
                "than the limit of %lld points",
                points, bytes >= 1e9 ? bytes / 1e9 : bytes / 1e6, bytes >= 1e9 ? "GB" : "MB",
                static_cast<long long>(limit));
  return text;
}

}  // namespace engine
