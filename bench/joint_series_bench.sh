#!/bin/sh
# Joint recurrence plots with a setting per series (--e2, --n2, --m2, --t2) beside the plain
# JRP, on two Roessler x series (bench/roessler.cpp, seeds 1 and 2) analysed with m = 3, t = 6,
# e = 1.2, l_min = 2: `rp -i x -j y -J -m 3 -t 6 -e 1.2 -l 2 -s -o`.
#
#   bench/joint_series_bench.sh RP [MAIN_RP] [SIZES] [THREADS]
#
# Prints the median whole-process wall time of REPS runs (default 3) of each variant for each
# size and thread count, the runs of all variants alternating. With MAIN_RP (the rp of main)
# its plain JRP runs beside and must write the same results row as RP's.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=${1:?usage: joint_series_bench.sh RP [MAIN_RP] [SIZES] [THREADS]}
b=${2:-}
sizes=${3:-"20000 100237"}
threads=${4:-"1 8"}
REPS=${REPS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"

# run OUT BINARY EXTRA...: wall seconds of one run
run() {
  out=$1 bin=$2
  shift 2
  rm -f "$out"
  t0=$(date +%s%N)
  "$bin" -i "$work/x.txt" -j "$work/y.txt" -J -m 3 -t 6 -e 1.2 -l 2 -s -o "$out" "$@" >/dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "CPU: $cpu, $(nproc) cores; REPS=$REPS"
printf '%-8s %-3s %9s %9s %9s %9s %9s\n' N thr "main s" "plain s" "--e2 s" "--n2 s" "--m2 s"
for n in $sizes; do
  "$work/roessler" "$n" 1 > "$work/x.txt"
  "$work/roessler" "$n" 2 > "$work/y.txt"
  for p in $threads; do
    export OMP_NUM_THREADS=$p
    for v in main plain e2 n2 m2; do : > "$work/$v.t"; done
    i=0
    while [ "$i" -lt "$REPS" ]; do
      if [ -n "$b" ]; then run "$work/main.out" "$b" >> "$work/main.t"; fi
      run "$work/plain.out" "$a" >> "$work/plain.t"
      if [ -n "$b" ]; then
        cmp -s "$work/main.out" "$work/plain.out" || { echo "results differ at N = $n" >&2; exit 1; }
      fi
      run "$work/e2.out" "$a" --e2 0.9 >> "$work/e2.t"
      run "$work/n2.out" "$a" --n2 max >> "$work/n2.t"
      run "$work/m2.out" "$a" --m2 2 --t2 8 >> "$work/m2.t"
      i=$((i + 1))
    done
    col() { if [ -s "$work/$1.t" ]; then median < "$work/$1.t"; else echo -; fi; }
    printf '%-8s %-3s %9s %9s %9s %9s %9s\n' "$n" "$p" "$(col main)" "$(col plain)" "$(col e2)" \
      "$(col n2)" "$(col m2)"
  done
done
