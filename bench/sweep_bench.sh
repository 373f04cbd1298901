#!/bin/sh
# Times the sweeps of one rp run (windows, thresholds, fixed recurrence rate) against the
# shell loop of plain runs a user would write for the same results, and checks that the two
# give the same measures.
#
#   bench/sweep_bench.sh [build-dir] [windows]
#
# Windows: a logistic series (r = 4) of 500 * windows + 2 samples, m = 3, in windows of 500
# vectors, step 500 (default 1000 windows), against one plain run per window on the cut-out
# samples (cut beforehand: only the rp runs are timed). Thresholds: 20 thresholds on Lorenz x
# of 10000 samples, against one plain run per threshold and against one plain run. Fixed
# rate: --rr 0.05 against a plain run at the chosen threshold, nvec 10000 and 20000.
# Every figure is wall time from a nanosecond clock, one run (the loops are long enough).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
nwin=${2:-1000}
rp=$build/rp
[ -x "$rp" ] || { echo "build rp in $build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# --- windows
python3 "$here/gen_series.py" logistic $((500 * nwin + 2)) >"$work/w.txt"
t0=$(now)
"$rp" -i "$work/w.txt" -m 3 -e 0.05 --window 500 -s -o "$work/sweep.txt"
t1=$(now)
# The cut-outs: window k holds samples 500k + 1 ... 500k + 502 (m = 3 needs two more).
k=0
while [ "$k" -lt "$nwin" ]; do
  sed -n "$((500 * k + 1)),$((500 * k + 502))p" "$work/w.txt" >"$work/cut$k.txt"
  k=$((k + 1))
done
rm -f "$work/loop.txt"
t2=$(now)
k=0
while [ "$k" -lt "$nwin" ]; do
  "$rp" -i "$work/cut$k.txt" -m 3 -e 0.05 -s -o "$work/loop.txt"
  k=$((k + 1))
done
t3=$(now)
one=$(now)
"$rp" -i "$work/cut0.txt" -m 3 -e 0.05 -s -o "$work/one.txt"
one_end=$(now)
same=$(cut -f4- "$work/sweep.txt" | tail -n +2 | cmp -s - "$(tail -n +2 "$work/loop.txt" >"$work/l2.txt"; echo "$work/l2.txt")" && echo same || echo DIFFER)
echo "windows: $nwin of 500 vectors: one run $(secs "$t0" "$t1") s, loop of plain runs $(secs "$t2" "$t3") s, one plain 500-vector run $(secs "$one" "$one_end") s; measures $same"

# --- thresholds
python3 "$here/gen_series.py" lorenz 10000 >"$work/l.txt"
t0=$(now)
"$rp" -i "$work/l.txt" -m 3 -t 5 --thresholds 1:5:20 -s -o "$work/th.txt"
t1=$(now)
rm -f "$work/thl.txt"
for e in $(tail -n +2 "$work/th.txt" | cut -f3); do
  "$rp" -i "$work/l.txt" -m 3 -t 5 -e "$e" -s -o "$work/thl.txt"
done
t2=$(now)
"$rp" -i "$work/l.txt" -m 3 -t 5 -e 3 -s -o "$work/th1.txt"
t3=$(now)
same=$(tail -n +2 "$work/th.txt" | cut -f4- | cmp -s - "$(tail -n +2 "$work/thl.txt" >"$work/t2.txt"; echo "$work/t2.txt")" && echo same || echo DIFFER)
echo "thresholds: 20 on nvec 9990: one run $(secs "$t0" "$t1") s, loop of plain runs $(secs "$t1" "$t2") s, one plain run $(secs "$t2" "$t3") s; measures $same"

# --- fixed rate
for n in 10000 20000; do
  python3 "$here/gen_series.py" lorenz "$n" >"$work/r.txt"
  t0=$(now)
  "$rp" -i "$work/r.txt" -m 3 -t 5 --rr 0.05 -s -o "$work/rr.txt"
  t1=$(now)
  e=$("$rp" -i "$work/r.txt" -m 3 -t 5 --rr 0.05 --window $((n - 10)) -s -o "$work/rrw.txt" && tail -1 "$work/rrw.txt" | cut -f3)
  t2=$(now)
  "$rp" -i "$work/r.txt" -m 3 -t 5 -e "$e" -s -o "$work/e.txt"
  t3=$(now)
  same=$(cmp -s "$work/rr.txt" "$work/e.txt" && echo same || echo DIFFER)
  echo "fixed rate: nvec $((n - 10)), --rr 0.05 (e = $e): $(secs "$t0" "$t1") s, plain run at that e $(secs "$t2" "$t3") s; files $same"
done
