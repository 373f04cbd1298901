// Sweeps (--window, --thresholds, --rr with a window) spread over the ranks of MPI_COMM_WORLD.
// Rank 0 runs the sweep as rp does and hands its units (one group of thresholds of one window,
// or one window under --rr) round robin to every rank, itself included: unit u to rank u mod K.
// Each rank scans its units with the engine's sweep and sends their finished text back; rank 0
// puts every unit's text in its place and goes on with the run, so that every byte shown or
// written is rp's.
#pragma once

#include "cli/sweep.h"

namespace mpi_scan {

/// The spreader of rank 0 (see sweep_spreader): false, having done nothing, for a job of one
/// rank. Whatever goes wrong on any rank ends the whole job.
bool root_sweep(const sweep_job& job, std::vector<std::string>& texts,
                engine::short_rate_windows& short_windows, const std::function<void()>& tick);

/// Ranks other than 0, after order_sweep: receives the sweep, scans this rank's units and sends
/// their text to rank 0.
void serve_sweep();

}  // namespace mpi_scan
