// One worker's histograms in a scan that spreads columns over threads: the short lengths in
// arrays of its own, added to the scan's at the end, so the results do not depend on the
// thread count. Shared by the scan of a plot with missing values and the scan of a plot with
// a fixed amount of nearest neighbours.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/scan_kernel.h"

namespace plot_counts {

// Histogram lengths a worker counts in its own arrays; longer ones go to the scan's.
constexpr int64_t kLocalLengths = 8192;

// The histograms of a scan.
constexpr std::vector<int64_t> kernel::scan_output::*kHistograms[] = {
    &kernel::scan_output::histL, &kernel::scan_output::histV, &kernel::scan_output::histW, &kernel::scan_output::histT1,
    &kernel::scan_output::histT2};

// One worker's histograms: the short lengths in those of `local`, the rest atomically in the
// scan's.
// With `on` false it counts points only.
struct worker_counts {
  kernel::scan_output local;
  kernel::scan_output* total = nullptr;
  bool on = true;
  int64_t npoints = 0;
  int64_t* diag_points = nullptr;  // the scan's, or null; each diagonal is one worker's

  void take(bool counting, int64_t size, kernel::scan_output& out) {
    const size_t n = counting ? static_cast<size_t>(std::min(size, kLocalLengths)) : 0;
    for (auto h : kHistograms) (local.*h).assign(n, 0);
    total = &out;
    on = counting;
    diag_points = counting && !out.diag_points.empty() ? out.diag_points.data() : nullptr;
  }
  void diagonal(int64_t k, int64_t points) {
    if (diag_points != nullptr) diag_points[k] = points;
  }
  void add(std::vector<int64_t> kernel::scan_output::*hist, int64_t length, int64_t by) {
    if (!on) return;
    std::vector<int64_t>& mine = local.*hist;
    if (length < static_cast<int64_t>(mine.size()))
      mine[static_cast<size_t>(length)] += by;
    else
      __atomic_fetch_add(&(total->*hist)[static_cast<size_t>(length)], by, __ATOMIC_RELAXED);
  }
  void add_to(kernel::scan_output& out) const {
    for (auto h : kHistograms)
      for (size_t i = 0; i < (local.*h).size(); ++i) (out.*h)[i] += (local.*h)[i];
  }
};

}  // namespace plot_counts
