#!/bin/sh
# Two rp builds side by side on the cases of run_bench.sh that cover every plot kind and norm
# (n = 8000), a threshold sweep and a fixed rate: whole-process wall times, the runs of the
# two alternating, medians of REPS (default 5), and a check that both write the same results
# file.
#
#   OMP_NUM_THREADS=2 bench/kinds_side_by_side.sh RP_A RP_B
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=${1:?usage: kinds_side_by_side.sh RP_A RP_B}
b=${2:?usage: kinds_side_by_side.sh RP_A RP_B}
REPS=${REPS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

gen() { python3 "$here/gen_series.py" "$@"; }
n=8000
gen lorenz $n >"$work/lx.txt"
gen logistic $n >"$work/lg.txt"
gen noise $n 1 >"$work/wn.txt"
gen noise $n 2 >"$work/wn2.txt"

# once BINARY OUT ARGS...: the wall seconds of one run
once() {
  bin=$1 out=$2
  shift 2
  t0=$(date +%s%N)
  "$bin" "$@" -s -o "$out" >/dev/null 2>&1
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-30s %9s %9s %7s\n' case "A s" "B s" "B/A"
line() {
  name=$1
  shift
  : >"$work/ta"
  : >"$work/tb"
  i=0
  while [ "$i" -lt "$REPS" ]; do
    rm -f "$work/ra" "$work/rb"
    once "$a" "$work/ra" "$@" >>"$work/ta"
    once "$b" "$work/rb" "$@" >>"$work/tb"
    i=$((i + 1))
  done
  ma=$(median <"$work/ta")
  mb=$(median <"$work/tb")
  if cmp -s "$work/ra" "$work/rb"; then same=""; else same="  RESULTS DIFFER"; fi
  printf '%-30s %9s %9s %7s%s\n' "$name" "$ma" "$mb" \
    "$(awk -v x="$ma" -v y="$mb" 'BEGIN { printf "%.2f", (x > 0 ? y / x : 0) }')" "$same"
}

for norm in EUCLIDEAN MAX MIN RR; do
  line "logistic m=3 $norm" -i "$work/lg.txt" -m 3 -t 1 -e 0.2 -n "$norm"
done
line "logistic m=3 OP" -i "$work/lg.txt" -m 3 -t 1 -n OP
for norm in COR COS TAN; do
  line "noise m=4 $norm" -i "$work/wn.txt" -m 4 -t 1 -e 0.05 -n "$norm"
done
line "noise CRP m=2" -i "$work/wn.txt" -j "$work/wn2.txt" -m 2 -e 0.1
line "noise JRP m=2" -i "$work/wn.txt" -j "$work/wn2.txt" -J -m 2 -e 0.2
line "logistic w=50" -i "$work/lg.txt" -m 3 -e 0.2 -w 50
line "Lorenz distance plot" -i "$work/lx.txt" -m 3 -t 5 -e -1
# the threshold unit: thresholds in one pass, and the key histogram of a fixed rate
line "Lorenz 20 thresholds" -i "$work/lx.txt" -m 3 -t 5 --thresholds 1:5:20
line "Lorenz --rr 0.05" -i "$work/lx.txt" -m 3 -t 5 --rr 0.05
