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

namespace {

// Sub-plots smaller than this are scanned by one thread. Their scan takes well under a
// millisecond of work, and the pool's barriers on a busy machine cost many times that: 1.9 s
// against 0.17 s for 40 windows of 500 vectors on two cores. Several such scans run at once
// instead (run_each). The results do not depend on the thread count.
constexpr int64_t kSerialBelow = 4096;

// An rp object over no data: its constructor scans nothing. The parameters are set, and the
// series are given to it afterwards by the caller.
std::unique_ptr<rp> empty_plot(int ncols, int m, int t, float e, int w, rptype type, norm n,
                               const rp_console* console = nullptr) {
  return std::make_unique<rp>(std::vector<float>(), std::vector<float>(), ncols, m, t, e, w, type,
                              n, 1, 0, console);
}

}  // namespace

sweep_scanner::sweep_scanner(std::vector<float> x, std::vector<float> y, int ncols, int m, int t,
                             int w, rptype type, norm n, const rp_console* console)
    : base_(empty_plot(ncols, m, t, 1.0f, w, type, n, console)) {
  rp& b = *base_;
  if (y.empty()) y = x;
  // As the rp constructor does: a shorter second series never lets a scan read past its end.
  if (y.size() < x.size()) y.resize(x.size(), std::numeric_limits<float>::quiet_NaN());
  b.ndata = ncols > 0 ? static_cast<int64_t>(x.size()) / ncols : 0;
  b.nvec = b.ndata - (b.m - 1) * b.t;
  if (n == OP) {
    x = b.makeOP(std::move(x));
    y = b.makeOP(std::move(y));
  }
  b.x = std::move(x);
  b.y = std::move(y);
}

kernel::scan_input sweep_scanner::input(int64_t first, int64_t nvec, float e) const {
  const rp& b = *base_;
  kernel::scan_input in;
  in.ncols = b.ncols;
  in.m = b.m;
  in.t = b.t;
  in.w = b.w;
  in.e = e;
  in.plottype = b.plottype;
  in.normtype = b.normtype;
  in.distplot = e < 0;
  if (b.normtype == OP) in.e = 0.001f;  // as the plot object sets it, after the distance-plot test
  in.x = b.x.data();
  in.y = b.y.data();
  in.cancel = cancel_;
  // The sub-plot must lie inside the embedded series; anything else scans nothing.
  if (first < 0 || nvec < 1 || first > b.nvec - nvec) return in;
  in.x += first * b.ncols;
  in.y += first * b.ncols;
  in.nvec = nvec;
  in.threads = nvec < kSerialBelow ? 1 : threads_;
  return in;
}

int sweep_scanner::threads() const {
  return threads_ > 0 ? threads_ : runtime_threads();
}

int sweep_scanner::concurrent_scans(int64_t nvec, size_t thresholds) const {
  if (nvec >= kSerialBelow) return 1;
  const int threads = this->threads();
  const double fit =
      static_cast<double>(kernel::kScanThreadStateBudget) / scan_job_bytes(nvec, thresholds);
  return fit >= threads ? threads : std::max(1, static_cast<int>(fit));
}

double scan_job_bytes(int64_t nvec, size_t thresholds) {
  return static_cast<double>(std::max<size_t>(thresholds, 1)) *
         (54.0 * static_cast<double>(std::max<int64_t>(nvec, 0)) + 65616.0);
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
  const rp& b = *base_;
  // Made under the Euclidean norm so that no order-pattern conversion runs (and warns) again;
  // the measures do not look at the norm.
  auto r = empty_plot(b.ncols, static_cast<int>(b.m), static_cast<int>(b.t), 1.0f,
                      static_cast<int>(b.w), b.plottype, EUCLIDEAN);
  r->normtype = b.normtype;
  return r;
}

namespace {

engine::params scan_params(const kernel::scan_input& in) {
  engine::params p;
  p.kind = static_cast<engine::plot_kind>(in.plottype);
  p.norm = static_cast<engine::distance_norm>(in.normtype);
  p.m = in.m;
  p.t = in.t;
  p.e = in.e;
  p.w = in.w;
  p.ncols = in.ncols;
  p.threads = in.threads;
  p.cancel = in.cancel;
  return p;
}

}  // namespace

engine::prepared_series sweep_scanner::series(const kernel::scan_input& in) const {
  engine::prepared_series s;
  s.x = in.x;
  s.y = in.y;
  // What the moved pointers leave of the series: the scan checks the sub-plot against it.
  const rp& b = *base_;
  s.nx = b.x.size() - static_cast<size_t>(in.x - b.x.data());
  s.ny = b.y.size() - static_cast<size_t>(in.y - b.y.data());
  s.nvec = in.nvec;
  s.distplot = in.distplot;
  return s;
}

void sweep_scanner::scan(int64_t first, int64_t nvec, float e, rp& result) const {
  const kernel::scan_input in = input(first, nvec, e);
  engine::result r;
  engine::scan_and_summarise(scan_params(in), series(in), r);
  keep(in, in.e, std::move(r), result);
}

void sweep_scanner::scan_thresholds(int64_t first, int64_t nvec, const float* es, size_t count,
                                    rp* const* results) const {
  if (count == 0) return;
  // (the distance-plot test and the order-pattern threshold are those of the first: the
  // thresholds of one call are all >= 0, or the call is one scan per threshold)
  const kernel::scan_input in = input(first, nvec, es[0]);
  std::vector<float> used(es, es + count);
  bool plain = false;
  for (float& e : used) {
    if (base_->normtype == OP) e = 0.001f;
    plain = plain || e < 0;
  }
  if (plain || count == 1) {
    for (size_t j = 0; j < count; ++j) scan(first, nvec, es[j], *results[j]);
    return;
  }
  std::vector<engine::result> r(count);
  engine::scan_and_summarise_thresholds(scan_params(in), series(in), used.data(), count,
                                        r.data());
  for (size_t j = 0; j < count; ++j) keep(in, used[j], std::move(r[j]), *results[j]);
}

void sweep_scanner::keep(const kernel::scan_input& in, float e, engine::result&& r,
                         rp& result) const {
  result.nvec = in.nvec;
  result.e = e;
  result.distplot = in.distplot;
  result.silent = 1;
  result.storeRP = 0;
  result.take_result(std::move(r));
}
