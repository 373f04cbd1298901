// The scan of a plot with missing values: the pairs whose vector holds a NaN are left out.
//
// The rules are the reference scan's, with one more kind of cell. A left-out pair is no
// recurrence, so it ends the diagonal and vertical line through it; it is not white either,
// so it ends the white line through it without counting it (a white line counts only between
// two recurrences of one column with no left-out pair between them), and no recurrence time
// is measured across it. Columns are independent but for the histograms, which each worker
// keeps for the short lengths and adds to the scan's at the end; so the results do not depend
// on the thread count. The progress frames are the reference scan's: the workers take the
// columns in order, and the frame due before a column is drawn as it is taken.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/pair_values.h"
#include "rp/rp.h"

namespace {

// Histogram lengths a worker counts in its own arrays; longer ones go to the scan's.
constexpr int64_t kLocalLengths = 8192;

// The reference values, and which pairs are left out.
struct plot_values : pair_values {
  bool missing(int64_t k, int64_t i) const {
    return (in.missing_col != nullptr && in.missing_col[k] != 0) ||
           (in.missing_row != nullptr && in.missing_row[i] != 0);
  }
};

// One worker's histograms: the short lengths here, the rest atomically in the scan's.
struct worker_counts {
  std::vector<int64_t> L, V, W, T1, T2;
  kernel::scan_output* total = nullptr;
  int64_t npoints = 0;

  void take(int64_t size, kernel::scan_output& out) {
    const size_t n = static_cast<size_t>(std::min(size, kLocalLengths));
    for (auto* h : {&L, &V, &W, &T1, &T2}) h->assign(n, 0);
    total = &out;
  }
  static void bump(std::vector<int64_t>& local, std::vector<int64_t>& shared, int64_t i,
                   int64_t by) {
    if (i < static_cast<int64_t>(local.size()))
      local[static_cast<size_t>(i)] += by;
    else
      __atomic_fetch_add(&shared[static_cast<size_t>(i)], by, __ATOMIC_RELAXED);
  }
  void add_to(kernel::scan_output& out) const {
    for (size_t i = 0; i < L.size(); ++i) {
      out.histL[i] += L[i];
      out.histV[i] += V[i];
      out.histW[i] += W[i];
      out.histT1[i] += T1[i];
      out.histT2[i] += T2[i];
    }
  }
};

// The diagonal with offset k (points (j + k, j)), by the recurrence rule.
void diagonal(const plot_values& src, int64_t k, worker_counts& c) {
  const kernel::scan_input& in = src.in;
  const int64_t nvec = in.nvec;
  kernel::scan_output& out = *c.total;
  int64_t len = 0;
  for (int64_t j = 0; j < nvec - k; ++j) {
    if (!src.missing(j + k, j) && in.e > src.recurrence_value(j + k, j)) {
      if (k >= in.w) ++len;
    } else {
      if (len > 0 && len < nvec) worker_counts::bump(c.L, out.histL, len, 2);
      len = 0;
    }
  }
  if (len > 0 && len < nvec)
    worker_counts::bump(c.L, out.histL, len, 2);
  else if (len == nvec)
    worker_counts::bump(c.L, out.histL, nvec, 1);
}

// Column k by increasing row; its points appended to `points`. Histograms only when `counts`.
void column(const plot_values& src, int64_t k, bool counts, worker_counts& c,
            std::vector<float>& points) {
  const kernel::scan_input& in = src.in;
  const int64_t nvec = in.nvec;
  if (in.missing_col != nullptr && in.missing_col[k] != 0) return;  // every pair left out
  kernel::scan_output& out = *c.total;
  int64_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = 0;
  bool seen = false;
  for (int64_t i = 0; i < nvec; ++i) {
    if (in.missing_row != nullptr && in.missing_row[i] != 0) {
      if (counts && vlen > 0) worker_counts::bump(c.V, out.histV, vlen, 1);
      vlen = wlen = 0;
      seen = false;
      lastrec = lastline = 0;
      lastgap = i;
      continue;
    }
    float value = 1.0f;
    bool recurs;
    if (in.distplot) {
      if (in.store_points) value = src.plot_value(k, i);
      recurs = true;
    } else {
      recurs = in.e > src.recurrence_value(k, i);
    }
    if (recurs) {
      if (counts && wlen > 0 && seen) worker_counts::bump(c.W, out.histW, wlen, 1);
      wlen = 0;
      seen = true;
      const int64_t off = i - k;
      if (off >= in.w || -off >= in.w) {  // outside the Theiler window
        if (in.store_points) {
          points.push_back(static_cast<float>(k + 1));
          points.push_back(static_cast<float>(i + 1));
          points.push_back(value);
        }
        if (counts && lastrec != 0) worker_counts::bump(c.T1, out.histT1, i - lastrec, 1);
        ++vlen;
        ++c.npoints;
        if (i - 1 == lastgap) {  // begins a vertical line
          if (counts && lastline != 0) worker_counts::bump(c.T2, out.histT2, i - lastline, 1);
          lastline = i;
        }
        lastrec = i;
      }
    } else {
      if (counts && vlen > 0) worker_counts::bump(c.V, out.histV, vlen, 1);
      ++wlen;
      vlen = 0;
      lastgap = i;
    }
  }
  if (counts && vlen > 0) worker_counts::bump(c.V, out.histV, vlen, 1);
}

}  // namespace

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
  if (in.m < 1 || in.t < 1 || in.ncols < 1 || nvec < 1) return;

  // A block of columns gives its point list (the writers' passes); anything else, the plot.
  const int64_t first = block ? std::clamp<int64_t>(in.block_begin, 0, nvec) : 0;
  const int64_t last = block ? (in.block_end < 0 ? nvec : std::clamp(in.block_end, first, nvec))
                             : nvec;
  if (block) {
    out.block_begin = first;
    out.block_end = last;
  }
  const plot_values src{{in}};
  const int threads = std::max(1, in.threads > 0 ? in.threads : kernel::default_scan_threads());
  std::vector<worker_counts> workers(static_cast<size_t>(threads));
  for (auto& c : workers) c.take(counts ? size : 0, out);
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
      if (counts) diagonal(src, k, c);
      column(src, k, counts, c, in.store_points ? column_points[static_cast<size_t>(k - first)] : unused);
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
