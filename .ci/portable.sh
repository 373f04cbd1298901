#!/usr/bin/env bash
# The whole test suite once more, built with the oldest compiler supported (Clang 14) and the
# portable kernel alone (-DRP_DISPATCH=OFF), as on a 64-bit target other than x86-64.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RP_PORTABLE_BUILD:-build-portable}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DRP_DISPATCH=OFF -DRP_BUILD_BENCH=OFF \
  -DRP_PYTHON=OFF -DRP_MPI=OFF
cmake --build "$build" -j2
# Left out: the build without GoogleTest (the first pass ran it), and the file-size-limit
# table, whose tiny limit LLVM's OpenMP runtime cannot start under (it sizes a shared-memory
# file at start-up and aborts); the GCC builds run that table.
ctest --test-dir "$build" --output-on-failure -j2 \
  -E 'build_without_gtest|hostile_test.results_file_gains_only_whole_rows'

