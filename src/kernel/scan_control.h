// The caller's cancel flag and the progress frames of a scan.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/kernel_memory.h"
#include "kernel/scan_kernel.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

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

/// Work items [lo, hi) not yet taken, packed as hi << 32 | lo (items below 2^31), shared by
/// workers that take them from either end.
inline uint64_t work_left(int64_t lo, int64_t hi) {
  return static_cast<uint64_t>(hi) << 32 | static_cast<uint64_t>(lo);
}

/// The first item not yet taken from the front of `left` (where its two ends met, once all
/// are taken).
inline int64_t work_front(uint64_t left) { return static_cast<int64_t>(left & 0xffffffffu); }

/// Takes up to `count` items [first, first + taken) from the front or the back of `left`;
/// false when none are left.
inline bool take_work(uint64_t& left, bool back, int64_t count, int64_t& first, int64_t& taken) {
  uint64_t now = __atomic_load_n(&left, __ATOMIC_RELAXED);
  for (;;) {
    const int64_t lo = work_front(now), hi = static_cast<int64_t>(now >> 32);
    if (lo >= hi) return false;
    taken = min64(count, hi - lo);
    first = back ? hi - taken : lo;
    const uint64_t next = back ? work_left(lo, hi - taken) : work_left(lo + taken, hi);
    if (__atomic_compare_exchange_n(&left, &now, next, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      return true;
  }
}

/// Each worker's share of a loop's work items: its own part first, then what is left of the
/// others' (each share a work_left, a cache line apart). Workers 2p and 2p + 1 take their parts
/// from the two ends of their common range (the first from the front, the second from the
/// back), and the others' from the end their owner does not work at: a worker that gets the
/// same part from one loop to the next keeps to the same items, so that what it wrote for them
/// stays in its cache (items taken in turn moved half of the band sweep's between the workers'
/// caches at every band: 40 % more processor time on two workers than on one).
class work_shares {
 public:
  explicit work_shares(int threads) : left_(static_cast<size_t>(threads) * kStride) {}

  /// Worker t's part of items [lo, hi).
  void set(int t, int64_t lo, int64_t hi) {
    left_[static_cast<size_t>(t) * kStride] = work_left(lo, hi);
  }

  /// Items [begin, end) shared out: worker t's part [begin + (end - begin) t / nt, ...).
  void share_out(int nt, int64_t begin, int64_t end) {
    for (int t = 0; t < nt; ++t)
      set(t, begin + (end - begin) * t / nt, begin + (end - begin) * (t + 1) / nt);
  }

  /// The next item for worker t of nt; false when none is left.
  bool take(int t, int nt, int64_t& item) {
    int64_t one = 0;
    if (take_work(left_[static_cast<size_t>(t) * kStride], (t & 1) != 0, 1, item, one))
      return true;
    for (int v = 0; v < nt; ++v) {
      const int u = v == 0 ? (t ^ 1) : (t + v) % nt;  // the partner first
      if (u >= nt || u == t || (v > 0 && u == (t ^ 1))) continue;
      if (take_work(left_[static_cast<size_t>(u) * kStride], (u & 1) == 0, 1, item, one))
        return true;
    }
    return false;
  }

 private:
  static constexpr int kStride = 16;  // words: each share in cache lines of its own
  buffer<uint64_t> left_;
};

/// The threads the caller asks for, or default_scan_threads(). (Once per sweep: its buffers
/// and its parallel region take the same count.)
inline int scan_threads(const scan_input& in) {
  return in.threads > 0 ? in.threads : default_scan_threads();
}

/// The caller's budget for the workers' own state, in bytes.
inline double scan_state_budget(const scan_input& in) {
  return static_cast<double>(in.thread_state_budget < 0 ? kScanThreadStateBudget
                                                        : in.thread_state_budget);
}

/// As many of `threads` workers as `budget` holds when each holds `worker_bytes` (at least one).
inline int workers_within(double budget, double worker_bytes, int threads) {
  const double fit = budget / worker_bytes;
  return fit >= threads ? threads : static_cast<int>(max64(1, static_cast<int64_t>(fit)));
}

/// The columns [begin, end) of a plot of n vectors that a scan covers: the caller's block
/// (`block`), clamped to the plot, or the whole plot.
struct scan_block {
  int64_t begin, end;
  bool block;
};
inline scan_block scan_block_of(const scan_input& in, int64_t n) {
  const int64_t kb = min64(max64(in.block_begin, 0), n);
  const int64_t ke = in.block_end < 0 ? n : min64(max64(in.block_end, kb), n);
  return {kb, ke, in.block_begin != 0 || in.block_end >= 0};
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
