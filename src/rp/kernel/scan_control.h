// The caller's cancel flag and the progress frames of a scan.
//
// Included by scan_kernel.cpp inside its per-instruction-set namespace, after the headers
// before it there: compiled once per instruction set, with its flags.
#pragma once

/// The caller's cancel flag, read between pieces of work (a band's column group, a group of own
/// columns, a diagonal range, a column). Once one worker has seen it, all skip the rest: the
/// workers still meet every barrier, so none is left waiting and the scan returns soon.
class cancel_watch {
 public:
  explicit cancel_watch(const std::atomic<bool>* flag) : flag_(flag) {}
  bool stop() {
    if (flag_ == nullptr) return false;
    if (seen_.load(std::memory_order_relaxed)) return true;
    if (!flag_->load(std::memory_order_relaxed)) return false;
    seen_.store(true, std::memory_order_relaxed);
    return true;
  }
  bool seen() const { return seen_.load(); }

 private:
  const std::atomic<bool>* flag_;
  std::atomic<bool> seen_{false};
};

/// Draws the frames of the reference scan (before every column that is a multiple of
/// nvec / 100, or every column below 100 vectors) in the same order, as the work advances.
struct progress {
  const scan_input* in;
  bool on;
  int64_t n, step, next = 0;
  double total;
  std::atomic<int64_t> done{0};
  progress(const scan_input& input, int64_t nvec, double work)
      : in(&input), on(input.progress != nullptr), n(nvec), step(max64(nvec / 100, 1)),
        total(work) {}
  void add(int64_t work) {
    if (on) done.fetch_add(work, std::memory_order_relaxed);
  }
  // Called by one thread only.
  void draw(bool all) {
    if (!on) return;
    const double d = static_cast<double>(done.load(std::memory_order_relaxed));
    while (next < n && (all || static_cast<double>(next) * total <= d * static_cast<double>(n))) {
      report_progress(*in, static_cast<long>(next), static_cast<long>(n));
      next += step;
    }
  }
};
