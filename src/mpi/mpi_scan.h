// The scan of one plot spread over the ranks of MPI_COMM_WORLD. Rank 0 leads: its rp object
// calls root_scan in place of the kernel (and root_points for its writers' point passes), and
// at the end of the run finish() releases the other ranks, which spend the run in serve().
#pragma once

#include <mpi.h>

#include <cstdint>

namespace kernel {
struct scan_input;
struct scan_output;
}  // namespace kernel

namespace mpi_scan {

/// The scan hook of rank 0 (see engine::scan_fn): fills `out` for `in` with the work of every
/// rank, exactly as the kernel fills it alone. A rank that fails ends the whole job.
void root_scan(void* context, const kernel::scan_input& in, kernel::scan_output& out);

/// The point-pass hook of rank 0 (see rp_scanner::points): the blocks go round robin to the
/// ranks (block b to rank b mod K), each scans its blocks one at a time and sends their points
/// on, and rank 0 passes every block to `sink` in the plot's order. False, with nothing passed,
/// for a job of one rank or a plot the block scans do not take. A rank that fails ends the job.
bool root_points(void* context, const kernel::scan_input& in, int64_t width,
                 void (*sink)(void* sink_context, const float* triples, int64_t count),
                 void* sink_context);

/// Ends the whole job (MPI_Abort) after removing this rank's unfinished output files.
[[noreturn]] void abort_all();

/// An MPI error handler for MPI_COMM_WORLD: a failed call (a rank that died) ends the job
/// through abort_all, not with the temporary file of an output left behind.
void on_mpi_error(MPI_Comm* comm, int* code, ...);

/// The ranks of MPI_COMM_WORLD, and this one's.
int world_size();
int world_rank();

/// Waits for `request` without taking a core from the ranks that scan: polls, and sleeps 1 ms
/// between polls.
void wait_polling(MPI_Request& request);

/// Rank 0: tells the other ranks that a sweep follows (they go to serve_sweep).
void order_sweep();

/// Rank 0: tells the other ranks that the run is over and with which exit status.
void finish(int status);

/// Ranks other than 0: takes part in the scans rank 0 orders until it finishes the run;
/// returns the exit status rank 0 sent.
int serve();

}  // namespace mpi_scan
