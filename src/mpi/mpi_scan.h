// The scan of one plot spread over the ranks of MPI_COMM_WORLD. Rank 0 leads: its rp object
// calls root_scan in place of the kernel, and at the end of the run finish() releases the other
// ranks, which spend the run in serve().
#pragma once

struct scan_input;
struct scan_output;

namespace mpi_scan {

/// The scan hook of rank 0 (see engine::scan_fn): fills `out` for `in` with the work of every
/// rank, exactly as the kernel fills it alone. A rank that fails ends the whole job.
void root_scan(void* context, const scan_input& in, scan_output& out);

/// Rank 0: tells the other ranks that the run is over and with which exit status.
void finish(int status);

/// Ranks other than 0: takes part in the scans rank 0 orders until it finishes the run;
/// returns the exit status rank 0 sent.
int serve();

}  // namespace mpi_scan
