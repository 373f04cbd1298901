#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for a bounded time
# (RP_FUZZ_SECONDS, 60 by default) from its seed corpus. New inputs go to the build folder,
# so the seeds in the tree stay as committed. Exits 1 when any target found a crash, a hang or
# a sanitizer report; the input that did it is left in <build>/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RP_FUZZ_BUILD:-build-fuzz}
seconds=${RP_FUZZ_SECONDS:-60}
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j2

status=0
for target in reader run; do
  case $target in
    reader) max_len=8192 ;;
    run) max_len=1500 ;;
  esac
  corpus="$build/corpus_$target"
  mkdir -p "$corpus" "$build/artifacts"
  echo "fuzzing $target for ${seconds}s"
  if ! "$build/fuzz_$target" "$corpus" "tests/fuzz/corpus_$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
      -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-"; then
    echo "fuzz_$target failed; reproduce with: $build/fuzz_$target <file in $build/artifacts/>"
    status=1
  fi
done
exit $status
