// The progress frames of a scan spread over ranks: rank 0 draws the frames of the whole job,
// from its own scan's reports and the reports the other ranks send it.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "kernel/scan_kernel.h"

namespace mpi_scan {

/// Tag of the progress reports the ranks send rank 0.
constexpr int kProgressTag = 6;

/// Ranks other than 0: passes their scan's reports to rank 0 as small nonblocking messages.
/// Only the thread that started the rank sends (the runtime is initialised for that thread
/// alone); reports from another thread are dropped, which only makes the frames coarser.
class progress_sender {
 public:
  explicit progress_sender(int64_t nvec);
  /// The scan's progress receiver (scan_input::progress); context: this object.
  static void report(void* context, long done, long total);
  /// After the scan: the final report (done == nvec), then waits until all were sent.
  void finish();

 private:
  void send(int64_t value);
  int64_t n_;
  std::thread::id main_;
  std::vector<int64_t> values_;     // reserved up front: a pending send's buffer never moves
  std::vector<MPI_Request> sent_;
};

/// Rank 0: the frames of the whole job, drawn through the caller's receiver at the schedule of
/// the kernel's meter (0, step, 2 step, ... below nvec, then nvec once), so the bytes are those
/// of one scan; the pace is the work of every rank, each weighted by its share.
class job_progress {
 public:
  /// `in`: the scan rank 0 was asked for (its receiver, nvec); weights[r]: rank r's share.
  job_progress(const kernel::scan_input& in, std::vector<double> weights);
  /// Rank 0's own scan's receiver (scan_input::progress); context: this object.
  static void report(void* context, long done, long total);
  /// Takes the reports that have arrived and draws the frames they allow.
  void poll();
  /// Rank 0's own scan has returned: its share is done.
  void own_end() { done_[0] = 1.0; }
  /// After the merge: waits for every rank's final report, then draws the remaining frames and
  /// the end.
  void finish();

 private:
  void take(int from, int64_t value);
  void draw();
  kernel::scan_progress_fn fn_;
  void* context_;
  int64_t n_, step_, next_ = 0;
  std::thread::id main_;
  std::vector<double> weight_, done_;  // done_[r]: fraction of rank r's block
  std::vector<char> ended_;
};

}  // namespace mpi_scan
