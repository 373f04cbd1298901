// The straightforward recurrence scan: one distance call per visited pair, one thread.
//
// It is kept as the reference that defines the results; the fast kernels must give the
// same histograms, points and progress frames bit for bit. Column by column, in order, each
// one walked as engine/plot_walk.h walks it.
#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/plot_walk.h"
#include "rp/rp.h"

namespace {

// The lengths straight into the scan's histograms.
struct scan_counts {
  kernel::scan_output& out;
  int64_t npoints = 0;
  void diagonal(int64_t k, int64_t points) {
    if (!out.diag_points.empty()) out.diag_points[static_cast<size_t>(k)] = points;
  }
  void add(std::vector<int64_t> kernel::scan_output::*hist, int64_t length, int64_t by) {
    (out.*hist)[static_cast<size_t>(length)] += by;
  }
};

}  // namespace

void kernel::reference_scan(const kernel::scan_input& in, kernel::scan_output& out) {
  if (in.fan > 0) return kernel::fan_scan(in, out);
  if (in.missing_col != nullptr || in.missing_row != nullptr) return kernel::missing_scan(in, out);
  const int64_t nvec = in.nvec;
  const size_t size = static_cast<size_t>(std::max<int64_t>(nvec, 0)) + 2;
  for (auto* h : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2})
    h->assign(size, 0);
  out.points.clear();
  out.npoints = 0;
  out.cancelled = false;
  out.diag_points.assign(in.diagonal_points ? static_cast<size_t>(std::max<int64_t>(nvec, 0)) : 0,
                         0);
  // Without these the embedded vectors reach before the series or nowhere: an empty scan.
  if (in.m < 1 || in.t < 1 || in.ncols < 1) return;

  const pair_values src{in};
  const int64_t step = nvec / 100;
  scan_counts counts{out};
  const bool every = kernel::counts_every_line(in);

  for (int64_t k = 0; k < nvec; ++k) {
    if (in.cancel != nullptr && in.cancel->load(std::memory_order_relaxed)) {
      out.cancelled = true;
      out.points.clear();
      out.npoints = counts.npoints;
      return;
    }
    // Fewer than 100 vectors: the meter is drawn at every column.
    if (in.progress != nullptr && (step == 0 || k % step == 0)) kernel::report_progress(in, k, nvec);

    walk_diagonal(src, no_mask{}, k, counts);  // the diagonal with offset k, then column k
    if (every && k > 0) walk_diagonal(src, no_mask{}, -k, counts);  // and the one below
    walk_column(src, no_mask{}, k, counts, out.points);
  }
  kernel::report_progress(in, nvec, nvec);
  out.npoints = counts.npoints;
}
