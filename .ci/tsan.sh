#!/usr/bin/env bash
# The tests that run the scan on several threads, built with ThreadSanitizer. The build uses
# clang and LLVM's OpenMP runtime, whose Archer tool tells ThreadSanitizer about OpenMP's own
# synchronisation (GCC's runtime is not instrumented and would report its barriers as races).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RP_TSAN_BUILD:-build-tsan}
archer=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$archer" ]; then
  echo "tsan: libarcher.so not found (Debian: libomp-dev)" >&2
  exit 1
fi
export OMP_TOOL_LIBRARIES="$archer"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DRP_SANITIZE_THREAD=ON \
  -DRP_BUILD_BENCH=OFF -DRP_PYTHON=OFF -DRP_MPI=OFF
threaded=(scan_test fast_scan_test sweep_test threshold_test multi_threshold_test block_scan_test
          engine_test row_scan_test network_paths_test)
cmake --build "$build" -j2 --target rp rp_reference "${threaded[@]}"
pattern=$(IFS='|'; echo "${threaded[*]}")
# Left out: the tests that run the engine under an address-space limit (ThreadSanitizer's
# shadow memory cannot be mapped there), and the five largest plots, whose sizes and tile
# boundaries the other passes check; under ThreadSanitizer they took 7 of the 9 minutes.
ctest --test-dir "$build" --output-on-failure -j2 -R "^(${pattern})\\." \
  -E 'out_of_memory|many_thresholds_and_long_lines|tile_bounds_hold_to_the_last_ulp|plots_wider_than_one_map_word|matches_reference_where_tiles_are_skipped|merged_row_ranges_equal_the_whole'
