#!/bin/sh
# --e-scale max and mean against the plain run on the standard benchmark: the Roessler x series
# (bench/roessler.cpp) at N = 100237, m = 3, t = 6, l_min = 2, full RQA into a results file, the
# scaled runs given the -e that makes their threshold that of the plain run (1.2).
#
#   bench/e_scale_bench.sh RP [OTHER_RP]
#
# Runs the plain run, --e-scale max, --e-scale mean (and OTHER_RP's plain run, for instance
# main's build) in turn, REPS rounds (default 5), OMP_NUM_THREADS threads (default 8), and prints
# for each the median whole-process wall time and CPU time (user + system) with their range.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=${1:?usage: e_scale_bench.sh RP [OTHER_RP]}
b=${2:-}
REPS=${REPS:-5}
cores=$(nproc)
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" 100237 > "$work/data.txt"

# The scale of each, to give the -e whose scaled threshold is 1.2.
scale() {
  "$a" -i "$work/data.txt" -m 3 -t 6 -e 1 --e-scale "$1" 2>/dev/null | awk -v s="$1" '$1 == "threshold" && $3 == s { print $5 }'
}
e_max=$(awk -v s="$(scale max)" 'BEGIN { printf "%.9g", 1.2 / s }')
e_mean=$(awk -v s="$(scale mean)" 'BEGIN { printf "%.9g", 1.2 / s }')

: > "$work/times"
i=0
while [ "$i" -lt "$REPS" ]; do
  for v in plain max mean other; do
    case $v in
      plain) bin=$a; args="-e 1.2" ;;
      max) bin=$a; args="-e $e_max --e-scale max" ;;
      mean) bin=$a; args="-e $e_mean --e-scale mean" ;;
      other) [ -n "$b" ] || continue; bin=$b; args="-e 1.2" ;;
    esac
    t0=$(date +%s%N)
    /usr/bin/time -f "%U %S" -o "$work/cpu" "$bin" -i "$work/data.txt" -m 3 -t 6 $args -l 2 -s \
      -o "$work/out.txt" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo "$v $(( (t1 - t0) / 1000000 )) $(awk '{ print $1 + $2 }' "$work/cpu")" >> "$work/times"
    rm -f "$work/out.txt"
  done
  i=$((i + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $cores processors;" \
     "OMP_NUM_THREADS=$OMP_NUM_THREADS, REPS=$REPS; -e $e_max --e-scale max, -e $e_mean --e-scale mean"
for v in plain max mean other; do
  grep -q "^$v " "$work/times" || continue
  echo "$v: wall ms $(awk -v v="$v" '$1 == v { print $2 }' "$work/times" | median)," \
       "cpu s $(awk -v v="$v" '$1 == v { print $3 }' "$work/times" | median)"
done
