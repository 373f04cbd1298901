// The thread count a test asks the program for, within the processors it may run on: a count
// above them is cut with a WARNING, which a test that compares the standard error exactly must
// not see.
#pragma once

#include <algorithm>
#include <string>

#include "engine/thread_count.h"

/// min(threads, the processors this process may run on), at least 1.
inline int threads_within_processors(int threads) {
  return std::max(1, std::min(threads, engine::usable_processors()));
}

/// "OMP_NUM_THREADS=N" with N = threads_within_processors(threads).
inline std::string omp_threads_within_processors(int threads) {
  return "OMP_NUM_THREADS=" + std::to_string(threads_within_processors(threads));
}
