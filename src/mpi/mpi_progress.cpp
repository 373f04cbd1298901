#include "mpi/mpi_progress.h"

#include <algorithm>
#include <utility>

namespace mpi_scan {

namespace {

// The kernel reports at most 2 x 100 times per scan (every column below 100 vectors, else
// every nvec / 100 columns, so fewer than 200); room for them and the final report.
constexpr size_t kMaxReports = 256;

}  // namespace

progress_sender::progress_sender(int64_t nvec) : n_(nvec), main_(std::this_thread::get_id()) {
  values_.reserve(kMaxReports);
  sent_.reserve(kMaxReports);
}

void progress_sender::report(void* context, long done, long total) {
  auto* self = static_cast<progress_sender*>(context);
  // The end is sent by finish(), once the scan has really returned.
  if (std::this_thread::get_id() != self->main_ || done >= total) return;
  if (self->values_.size() + 1 >= kMaxReports) return;
  self->send(done);
}

void progress_sender::send(int64_t value) {
  values_.push_back(value);
  sent_.emplace_back();
  MPI_Isend(&values_.back(), 1, MPI_INT64_T, 0, kProgressTag, MPI_COMM_WORLD, &sent_.back());
}

void progress_sender::finish() {
  send(n_);
  MPI_Waitall(static_cast<int>(sent_.size()), sent_.data(), MPI_STATUSES_IGNORE);
}

job_progress::job_progress(const kernel::scan_input& in, std::vector<double> weights)
    : fn_(in.progress), context_(in.progress_context), n_(in.nvec),
      step_(std::max<int64_t>(in.nvec / 100, 1)), main_(std::this_thread::get_id()),
      weight_(std::move(weights)), done_(weight_.size(), 0.0), ended_(weight_.size(), 0) {
  ended_[0] = 1;  // rank 0's own end is the return of its scan
}

void job_progress::report(void* context, long done, long total) {
  auto* self = static_cast<job_progress*>(context);
  if (std::this_thread::get_id() != self->main_) return;  // (MPI from that thread only)
  if (done < total) self->done_[0] = static_cast<double>(done) / static_cast<double>(self->n_);
  self->poll();
}

void job_progress::take(int from, int64_t value) {
  if (from <= 0 || static_cast<size_t>(from) >= done_.size()) return;
  done_[static_cast<size_t>(from)] = static_cast<double>(value) / static_cast<double>(n_);
  if (value >= n_) ended_[static_cast<size_t>(from)] = 1;
}

void job_progress::poll() {
  for (;;) {
    int ready = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, kProgressTag, MPI_COMM_WORLD, &ready, &status);
    if (ready == 0) break;
    int64_t value = 0;
    MPI_Recv(&value, 1, MPI_INT64_T, status.MPI_SOURCE, kProgressTag, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    take(status.MPI_SOURCE, value);
  }
  draw();
}

void job_progress::draw() {
  double sum = 0, total = 0;
  for (size_t r = 0; r < weight_.size(); ++r) {
    sum += weight_[r] * done_[r];
    total += weight_[r];
  }
  const double reached = total > 0 ? sum / total : 0.0;
  // As the kernel's meter: the frame of column `next` once that share of the work is done.
  while (next_ < n_ && static_cast<double>(next_) <= reached * static_cast<double>(n_)) {
    if (fn_ != nullptr) fn_(context_, static_cast<long>(next_), static_cast<long>(n_));
    next_ += step_;
  }
}

void job_progress::finish() {
  done_[0] = 1.0;
  for (size_t r = 1; r < ended_.size(); ++r) {
    while (!ended_[r]) {  // the final report was sent before the partial result: it is here
      int64_t value = 0;
      MPI_Recv(&value, 1, MPI_INT64_T, static_cast<int>(r), kProgressTag, MPI_COMM_WORLD,
               MPI_STATUS_IGNORE);
      take(static_cast<int>(r), value);
    }
  }
  for (; next_ < n_; next_ += step_)
    if (fn_ != nullptr) fn_(context_, static_cast<long>(next_), static_cast<long>(n_));
  if (fn_ != nullptr) fn_(context_, static_cast<long>(n_), static_cast<long>(n_));
}

}  // namespace mpi_scan
