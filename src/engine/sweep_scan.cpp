// Sub-plot scans on a series prepared once.
#include "engine/sweep_scan.h"

#include <omp.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "engine/scan_summary.h"
#include "engine/thread_count.h"
#include "kernel/threshold_groups.h"

namespace {

// Sub-plots smaller than this are scanned by one thread. Their scan takes well under a
// millisecond of work, and the pool's barriers on a busy machine cost many times that: 1.9 s
// against 0.17 s for 40 windows of 500 vectors on two cores. Several such scans run at once
// instead (run_each). The results do not depend on the thread count.
constexpr int64_t kSerialBelow = 4096;

// An rp object over no data: its constructor scans nothing. The parameters are set, and the
// series are given to it afterwards by the caller.
std::unique_ptr<rp> empty_plot(const engine::params& p, const rp_console* console = nullptr) {
  return std::make_unique<rp>(std::vector<float>(), std::vector<float>(), p, 1, console);
}

// The settings of one plot of a sweep: no sweep of its own, no point list.
engine::params plot_settings(const engine::params& p) {
  engine::params one = p;
  one.e = 1.0f;
  one.store_points = false;
  one.max_points = 0;
  one.skip_missing = false;
  one.progress = nullptr;
  one.progress_context = nullptr;
  one.scanner = nullptr;
  one.scanner_context = nullptr;
  one.rate = 0;
  one.window = one.step = 0;
  one.thresholds.clear();
  one.choose_only = false;
  return one;
}

}  // namespace

namespace engine {

sweep_scanner::sweep_scanner(const params& p, std::vector<float> x, std::vector<float> y,
                             const rp_console* console)
    : p_(plot_settings(p)), base_(empty_plot(p_, console)) {
  rp& b = *base_;
  const int ncols = p_.ncols;
  if (y.empty()) y = x;
  // As the rp constructor does: a shorter second series never lets a scan read past its end.
  if (y.size() < x.size()) y.resize(x.size(), std::numeric_limits<float>::quiet_NaN());
  b.ndata = ncols > 0 ? static_cast<int64_t>(x.size()) / ncols : 0;
  b.nvec = b.ndata - (b.m - 1) * b.t;
  if (p_.norm == OP) {
    x = b.makeOP(std::move(x));
    y = b.makeOP(std::move(y));
  }
  b.x = std::move(x);
  b.y = std::move(y);
}

prepared_series sweep_scanner::sub_plot(int64_t first, int64_t nvec, float e) const {
  const rp& b = *base_;
  prepared_series s;
  s.x = b.x.data();
  s.y = b.y.data();
  s.distplot = e < 0;
  // The sub-plot must lie inside the embedded series; anything else scans nothing.
  if (first < 0 || nvec < 1 || first > b.nvec - nvec) nvec = first = 0;
  s.x += first * p_.ncols;
  s.y += first * p_.ncols;
  // What the moved pointers leave of the series: the scan checks the sub-plot against it.
  s.nx = b.x.size() - static_cast<size_t>(s.x - b.x.data());
  s.ny = b.y.size() - static_cast<size_t>(s.y - b.y.data());
  s.nvec = nvec;
  return s;
}

params sweep_scanner::plot_params(const prepared_series& s, float e) const {
  params p = p_;
  // (as the plot object sets it, after the distance-plot test)
  p.e = p_.norm == OP ? 0.001f : e;
  p.threads = s.nvec < 1 ? 0 : s.nvec < kSerialBelow ? 1 : p_.threads;
  return p;
}

kernel::scan_input sweep_scanner::input(int64_t first, int64_t nvec, float e) const {
  const prepared_series s = sub_plot(first, nvec, e);
  return kernel_input(plot_params(s, e), s);
}

int sweep_scanner::threads() const {
  return p_.threads > 0 ? p_.threads : runtime_threads();
}

int sweep_scanner::concurrent_scans(int64_t nvec, size_t thresholds) const {
  if (nvec >= kSerialBelow) return 1;
  const int threads = this->threads();
  const double fit =
      static_cast<double>(kernel::kScanThreadStateBudget) / scan_job_bytes(nvec, thresholds);
  return fit >= threads ? threads : std::max(1, static_cast<int>(fit));
}

bool threshold_pass_pays(int64_t nvec, size_t thresholds, int threads, int free) {
  // The threshold pass computes each distance once for all thresholds, but over both triangles
  // (twice the pairs of a plain scan of a symmetric plot), and every threshold keeps
  // bookkeeping of its own about as costly as a plain scan's. Measured against one plain scan
  // per threshold (whole processes, logistic map, m = 3, t = 6, thresholds from 0.01 to 0.2),
  // on one thread 4, 12 and 20 thresholds in one pass took as long as 6, 12 and 15 plain scans
  // at 20,000 vectors and 8, 12 and 15 to 17 at 60,000: even at 12, so taken from 14 on. At
  // 200,000 (where the pass's diagonal blocks, 13 bytes a vector and threshold, no longer stay
  // in cache) 4, 12 and 20 took 8, 18 and 19 to 25 plain scans, about 8 + 0.85 (g - 4): even
  // near 30, so taken from 32 on. The two are taken to divide their work among threads alike,
  // so that this holds on any team whose processors are its own (not measured: the machine was
  // never quiet).
  //
  // A team larger than the processors other processes leave free is another matter: each band
  // of the plain scan ends at barriers that wait for a worker whose processor is taken, while
  // the pass's workers take columns from both ends of a range and end together. On a busy
  // 15-core machine (load average 20 to 90) the pass on two threads was even at 8 thresholds
  // and faster at 12 (60,000 vectors), faster at 20 but not at 12 on 200,000: taken from 10
  // and 16. From three threads on it was faster at every count from 2 on: 4 plain scans of
  // 60,000 vectors took 2.4 s on 4 threads, 6.5 s on 8 and 13 s on 13, the pass at those 4
  // thresholds 1.0 to 1.9 s (BENCHMARKS.md, "Sweeps that pay").
  const bool large = nvec >= 100000;
  size_t from = large ? 32 : 14;
  if (threads > free && threads == 2) from = large ? 16 : 10;
  if (threads > free && threads >= 3) from = 2;
  return thresholds >= from;
}

double scan_job_bytes(int64_t nvec, size_t thresholds) {
  // (five histograms of nvec + 2 entries, 40 bytes a vector and 80 bytes, and the pass's state)
  const int64_t n = std::max<int64_t>(nvec, 0);
  return static_cast<double>(std::max<size_t>(thresholds, 1)) *
         (40.0 * static_cast<double>(n) + 80.0 + kernel::threshold_pass_bytes(n));
}

void sweep_scanner::run_each(int64_t count, int workers,
                             const std::function<void(int64_t, int)>& job) const {
  // (no more threads than the scanner may use)
  run_jobs(count, std::min(workers, threads()), job);
}

void run_jobs(int64_t count, int workers, const std::function<void(int64_t, int)>& job) {
  // (no more threads than there are jobs)
  if (count < workers) workers = static_cast<int>(std::max<int64_t>(count, 1));
  if (workers <= 1) {
    for (int64_t k = 0; k < count; ++k) job(k, 0);
    return;
  }
  // Jobs taken in turn from one counter: the threads end together whatever each job costs.
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failure_lock;
#pragma omp parallel num_threads(workers)
  {
    const int worker = omp_get_thread_num();
    while (!failed.load(std::memory_order_relaxed)) {
      const int64_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= count) break;
      try {
        job(k, worker);
      } catch (...) {  // (an exception must not leave the parallel region)
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

sweep_scanner::worker_results sweep_scanner::make_results(int workers, size_t group) const {
  worker_results r;
  r.owned.resize(static_cast<size_t>(std::max(workers, 1)));
  r.views.resize(r.owned.size());
  for (size_t worker = 0; worker < r.owned.size(); ++worker) {
    for (size_t j = 0; j < group; ++j) {
      r.owned[worker].push_back(make_result());
      r.views[worker].push_back(r.owned[worker].back().get());
    }
  }
  return r;
}

void short_rate_windows::note(int64_t window, const rate_threshold& r) { add(1, window, r); }

void short_rate_windows::add(int64_t count, int64_t window, const rate_threshold& r) {
  if (count < 1 || window < 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  count_ += count;
  if (first_window_ < 0 || window < first_window_) {
    first_window_ = window;
    first_ = r;
  }
}

std::unique_ptr<rp> sweep_scanner::make_result() const {
  // Made under the Euclidean norm so that no order-pattern conversion runs (and warns) again;
  // the measures do not look at the norm.
  params p = p_;
  p.norm = EUCLIDEAN;
  auto r = empty_plot(p);
  r->normtype = p_.norm;
  return r;
}

void sweep_scanner::scan(int64_t first, int64_t nvec, float e, rp& result) const {
  const prepared_series s = sub_plot(first, nvec, e);
  const params p = plot_params(s, e);
  engine::result r;
  scan_and_summarise(p, s, r);
  keep(s, p.e, std::move(r), result);
}

void sweep_scanner::scan_thresholds(int64_t first, int64_t nvec, const float* es, size_t count,
                                    rp* const* results) const {
  if (count == 0) return;
  // (the distance-plot test and the order-pattern threshold are those of the first: the
  // thresholds of one call are all >= 0, or the call is one scan per threshold)
  const prepared_series s = sub_plot(first, nvec, es[0]);
  const params p = plot_params(s, es[0]);
  std::vector<float> used(es, es + count);
  bool plain = false;
  for (float& e : used) {
    if (p_.norm == OP) e = 0.001f;
    plain = plain || e < 0;
  }
  bool one_pass = grouping_ == grouping::one_pass;
  if (grouping_ == grouping::by_cost && count > 1) {
    const int threads = p.threads > 0 ? p.threads : kernel::default_scan_threads();
    one_pass = threshold_pass_pays(s.nvec, count, threads,
                                   threads > 1 ? free_processors_now() : threads);
  }
  if (plain || count == 1 || !one_pass) {
    for (size_t j = 0; j < count; ++j) scan(first, nvec, es[j], *results[j]);
    return;
  }
  std::vector<engine::result> r(count);
  scan_and_summarise_thresholds(p, s, used.data(), count, r.data());
  for (size_t j = 0; j < count; ++j) keep(s, used[j], std::move(r[j]), *results[j]);
}

void sweep_scanner::keep(const prepared_series& s, float e, engine::result&& r, rp& plot) const {
  plot.nvec = s.nvec;
  plot.e = e;
  plot.distplot = s.distplot;
  plot.silent = 1;
  plot.storeRP = 0;
  plot.take_result(std::move(r));
}

}  // namespace engine
