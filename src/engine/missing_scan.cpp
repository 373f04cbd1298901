// The scan of a plot with missing values: the pairs whose vector holds a NaN are left out.
//
// The rules are the reference scan's, with one more kind of cell: both walk the plot as
// engine/plot_walk.h does, which says what a left-out pair ends and what it does not count.
// Columns are independent but for the histograms, which each worker keeps for the short
// lengths and adds to the scan's at the end; so the results do not depend on the thread count.
// The progress frames are the reference scan's: the workers take the columns in order, and
// the frame due before a column is drawn as it is taken.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/plot_walk.h"
#include "engine/worker_counts.h"
#include "rp/rp.h"

using plot_counts::worker_counts;

void kernel::missing_scan(const kernel::scan_input& in, kernel::scan_output& out) {
  const int64_t nvec = in.nvec;
  const bool block = in.block_begin != 0 || in.block_end >= 0;
  const bool counts = !(block && in.points_only);
  const int64_t size = counts ? std::max<int64_t>(nvec, 0) + 2 : 2;
  for (auto* h : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2})
    h->assign(static_cast<size_t>(size), 0);
  out.points.clear();
  out.npoints = 0;
  out.cancelled = false;
  out.diag_points.assign(
      counts && in.diagonal_points ? static_cast<size_t>(std::max<int64_t>(nvec, 0)) : 0, 0);
  if (in.m < 1 || in.t < 1 || in.ncols < 1 || nvec < 1) return;

  // A block of columns gives its point list (the writers' passes); anything else, the plot.
  const int64_t first = block ? std::clamp<int64_t>(in.block_begin, 0, nvec) : 0;
  const int64_t last = block ? (in.block_end < 0 ? nvec : std::clamp(in.block_end, first, nvec))
                             : nvec;
  if (block) {
    out.block_begin = first;
    out.block_end = last;
  }
  const pair_values src{in};
  const missing_mask mask(in);
  const bool every = kernel::counts_every_line(in);
  const int threads = std::max(1, in.threads > 0 ? in.threads : kernel::default_scan_threads());
  std::vector<worker_counts> workers(static_cast<size_t>(threads));
  for (auto& c : workers) c.take(counts, size, out);
  const int64_t step = nvec / 100;
  std::vector<std::vector<float>> column_points(in.store_points ? static_cast<size_t>(last - first) : 0);
  std::mutex taking;
  int64_t next = first;
  bool cancelled = false;
#pragma omp parallel num_threads(threads)
  {
    worker_counts& c = workers[static_cast<size_t>(omp_get_thread_num())];
    std::vector<float> unused;
    for (;;) {
      int64_t k;
      {
        // Columns are taken in order, and each frame is drawn as its column is taken.
        std::lock_guard<std::mutex> lock(taking);
        if (!cancelled && in.cancel != nullptr && in.cancel->load(std::memory_order_relaxed))
          cancelled = true;
        if (cancelled || next >= last) break;
        k = next++;
        if (!block && (step == 0 || k % step == 0)) kernel::report_progress(in, k, nvec);
      }
      if (counts) walk_diagonal(src, mask, k, c);
      if (counts && every && k > 0) walk_diagonal(src, mask, -k, c);  // the one below
      walk_column(src, mask, k, c,
                  in.store_points ? column_points[static_cast<size_t>(k - first)] : unused);
    }
  }
  for (const auto& c : workers) out.npoints += c.npoints;
  if (cancelled) {
    out.cancelled = true;
    return;
  }
  for (auto& p : column_points) {
    out.points.insert(out.points.end(), p.begin(), p.end());
    std::vector<float>().swap(p);
  }
  if (!block) kernel::report_progress(in, nvec, nvec);
  if (counts)
    for (const auto& c : workers) c.add_to(out);
}
