#!/usr/bin/env bash
# The whole test suite once more, built with the oldest compiler supported (Clang 14) and the
# portable kernel alone (-DRP_DISPATCH=OFF), as on a 64-bit target other than x86-64.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RP_PORTABLE_BUILD:-build-portable}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DRP_DISPATCH=OFF -DRP_BUILD_BENCH=OFF \
  -DRP_PYTHON=OFF -DRP_MPI=OFF
cmake --build "$build" -j2
# Left out: the build without GoogleTest (the first pass ran it), the file-size-limit table,
# whose tiny limit LLVM's OpenMP runtime cannot start under (it sizes a shared-memory file at
# start-up and aborts), and the runs under address-space limits that hold only a few threads:
# LLVM's runtime takes more room for a thread than a plain thread of its stack size, and ends
# the process when one does not start, where the trial before the team has let it have them.
# The GCC builds, the default, run both.
ctest --test-dir "$build" --output-on-failure -j2 \
  -E 'build_without_gtest|hostile_test.results_file_gains_only_whole_rows|thread_count_test.threads_that_cannot_start_give_a_warning_not_an_abort'

