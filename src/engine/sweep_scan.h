// Scans of many sub-plots of one run: windows on the main diagonal and many thresholds, all
// on the series prepared once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"
#include "engine/scan_summary.h"
#include "engine/threshold.h"

/// The series of a run, prepared once (order patterns converted), and the scans of its
/// sub-plots. A sub-plot is the square of embedded vectors first ... first + nvec - 1 (0-based)
/// on the main diagonal of the whole plot, scanned with its own threshold.
class sweep_scanner {
 public:
  /// Takes the series as the rp constructor does (y of the size of x, or empty for x itself).
  /// Under order patterns the series are converted here, once, and every threshold is 0.001;
  /// the conversion's warning goes to `console` (null: nowhere).
  sweep_scanner(std::vector<float> x, std::vector<float> y, int ncols, int m, int t, int w,
                rptype type, norm n, const rp_console* console = nullptr);

  /// Embedded vectors of the whole series (may be < 1 for too short a series).
  int64_t nvec() const { return base_->nvec; }

  /// The scan input of the sub-plot: series pointers moved by `first` samples, nvec vectors,
  /// threshold e (0.001 under order patterns), no progress. Empty (nvec 0) when the range leaves
  /// the series.
  kernel::scan_input input(int64_t first, int64_t nvec, float e) const;

  /// Scans the sub-plot into `result`, which then holds its histograms and summary values as
  /// a plain run of the cut-out series would (read them with the rp measures). `result` must
  /// come from make_result of this scanner.
  void scan(int64_t first, int64_t nvec, float e, rp& result) const;

  /// scan() at `count` thresholds of one sub-plot at once: *results[j] as scan(first, nvec,
  /// es[j], *results[j]) leaves it, each distance computed once for all thresholds.
  void scan_thresholds(int64_t first, int64_t nvec, const float* es, size_t count,
                       rp* const* results) const;

  /// An empty result object with the run's parameters; reused for every sub-plot.
  std::unique_ptr<rp> make_result() const;

  /// The result objects of run_each's jobs: per worker, `group` of them (one per threshold
  /// scanned together), and their pointers as scan_thresholds takes them.
  struct worker_results {
    std::vector<std::vector<std::unique_ptr<rp>>> owned;  // [worker][j]
    std::vector<std::vector<rp*>> views;
  };
  worker_results make_results(int workers, size_t group) const;

  /// Worker threads of the scans of large sub-plots (>= 0; 0, the default: all available).
  void set_threads(int threads) { threads_ = threads; }

  /// How many jobs run_each runs at once when each scans sub-plots of nvec vectors at up to
  /// `thresholds` thresholds together: the small sub-plots are scanned by one thread each, so
  /// as many jobs as there are threads, as far as their results and scan state
  /// (scan_job_bytes each) stay within the scan's budget for per-thread state; the large ones
  /// one at a time (their scans use the threads).
  int concurrent_scans(int64_t nvec, size_t thresholds) const;

  /// Calls job(k, worker) for k = 0 ... count - 1, up to `workers` jobs at once (1: in order
  /// on this thread), each on a thread of its own, worker (0 ... workers - 1) naming the thread
  /// for the job's own state. Each k once, in no set order. When a job throws, the jobs not yet
  /// started are left out and the first exception is rethrown here once the others have ended.
  void run_each(int64_t count, int workers, const std::function<void(int64_t, int)>& job) const;

  /// A flag that another thread sets to stop the scans (given to every scan_input and scan;
  /// a stopped scan leaves its error in the result); null, the default: none. Not owned.
  void set_cancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

 private:
  engine::prepared_series series(const kernel::scan_input& in) const;
  int threads() const;  // set_threads's count, or all available
  void keep(const kernel::scan_input& in, float e, engine::result&& r, rp& result) const;

  std::unique_ptr<rp> base_;  // holds the prepared series and the parameters; never scanned
  int threads_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
};

/// The memory of one scan job of nvec vectors at `thresholds` thresholds (at least 1) besides
/// the series, as the drivers that run scans side by side count it against
/// kScanThreadStateBudget: per threshold, its results (five histograms of nvec + 2 entries) and
/// the threshold pass's state (about 14 bytes a vector and 64 KB), 54 bytes a vector in all.
double scan_job_bytes(int64_t nvec, size_t thresholds);

/// Calls job(k, worker) for k = 0 ... count - 1 as sweep_scanner::run_each does, on up to
/// `workers` threads (at most `count`; 1 or less: in order on this thread).
void run_jobs(int64_t count, int workers, const std::function<void(int64_t, int)>& job);

/// The windows whose fixed recurrence rate found fewer pairs than it asks for: how many, and
/// what the first of them (in window order, whichever thread found it) found. Noted from any
/// thread.
class short_rate_windows {
 public:
  void note(int64_t window, const rate_threshold& r);
  /// `count` windows noted elsewhere (another process), the first of them `window` with `r`.
  void add(int64_t count, int64_t window, const rate_threshold& r);
  int64_t count() const { return count_; }
  /// The first window noted (-1: none) and what it found.
  int64_t first_window() const { return first_window_; }
  const rate_threshold& first() const { return first_; }

 private:
  std::mutex lock_;
  int64_t count_ = 0;
  int64_t first_window_ = -1;
  rate_threshold first_;
};
