#!/usr/bin/env bash
# The embedding estimate at N = 10^5, whole processes: Lorenz x (bench/gen_series.py) and white
# noise (the k-d tree's worst case: neighbours spread over all m dimensions), on 1 and 2
# threads, RUNS runs each in turn; prints wall seconds and peak RSS of every run. With a second
# binary (another build, such as main's), the plain RQA of the headline case runs on both in
# turn, to show that the existing path kept its speed.
#
#   bench/embedding_bench.sh path/to/rp [path/to/other/rp] [RUNS]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
rp="$1"
other="${2:-}"
runs="${3:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/gen_series.py" lorenz 100000 >"$work/lorenz.txt"
python3 "$root/bench/gen_series.py" noise 100000 >"$work/noise.txt"
python3 "$root/bench/gen_series.py" lorenz 20000 >"$work/lorenz20k.txt"

timed() {  # label, then the command
  local label="$1"
  shift
  /usr/bin/time -f "$label	%e s	%M KB" "$@" 2>&1 >/dev/null | tail -1
}

for ((r = 1; r <= runs; r++)); do
  for threads in 2 1; do
    for series in lorenz noise; do
      OMP_NUM_THREADS=$threads timed "estimate $series N=1e5, $threads threads" \
        "$rp" -i "$work/$series.txt" -w 10 -s --estimate-embedding "$work/e.txt"
    done
  done
  if [[ -n "$other" ]]; then
    for bin in "$rp" "$other"; do
      OMP_NUM_THREADS=2 timed "plain RQA lorenz N=2e4, 2 threads, $bin" \
        "$bin" -i "$work/lorenz20k.txt" -m 3 -t 5 -e 4.3 -s -o "$work/rqa_$r.txt"
    done
  fi
done
