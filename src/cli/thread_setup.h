// The command line's thread count: OpenMP's, within the processors this process may run on
// and the threads the system lets it start.
#pragma once

/// Settles the thread count of the run (plan_threads) and says with a WARNING line what was
/// cut: an OMP_NUM_THREADS above the processors, threads that could not be started.
void settle_threads();
