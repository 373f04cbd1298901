#!/bin/sh
# The field's standard benchmark: the x component of the Roessler system (bench/roessler.cpp)
# at N = 10^3, 10^4, 100237, 474275 and 10^6 samples, analysed with m = 3, t = 6, Euclidean
# norm, e = 1.2, l_min = 2 (RR about 3.4%), full RQA: `rp -m 3 -t 6 -e 1.2 -l 2 -s -o`.
#
#   bench/standard_bench.sh RP [OTHER_RP] [SIZES]
#
# Prints the median whole-process wall time and the peak RSS of REPS runs (default 3; one run
# from 474275 on) for each size. With OTHER_RP (for instance the rp of the commit before a
# change) both run in turn, alternating, and must write the same results row. SIZES overrides
# the list ("1000 10000"). The published figures printed beside are those of the benchmark's
# latest table, on one node of a 64-core AMD EPYC 9554.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=${1:?usage: standard_bench.sh RP [OTHER_RP] [SIZES]}
b=${2:-}
sizes=${3:-"1000 10000 100237 474275 1000000"}
REPS=${REPS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"

# run BINARY DATA OUT: "wall_s rss_mb" of one run
run() {
  rm -f "$3"
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$1" -i "$2" -m 3 -t 6 -e 1.2 -l 2 -s -o "$3" >/dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" -v m="$(cat "$work/rss")" 'BEGIN { printf "%.3f %.1f\n", (b - a) / 1e9, m / 1024 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

published() {
  case $1 in
    100237) echo "fastest CPU program 0.46 s (64 cores); C++/OpenMP 9.3 s; Julia 10.3 s (128 threads)" ;;
    474275) echo "fastest CPU program 9.9 s (64 cores); C++/OpenMP 202 s" ;;
    *) echo "" ;;
  esac
}

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "CPU: $cpu, $(nproc) cores; REPS=$REPS"
printf '%-8s %-10s %9s %9s %9s %9s  %s\n' N RR "A s" "A MB" "B s" "B MB" "published"
for n in $sizes; do
  "$work/roessler" "$n" > "$work/data.txt"
  reps=$REPS
  [ "$n" -ge 474275 ] && reps=1
  : > "$work/a.t"; : > "$work/b.t"
  i=0
  while [ "$i" -lt "$reps" ]; do
    run "$a" "$work/data.txt" "$work/a.out" >> "$work/a.t"
    if [ -n "$b" ]; then
      run "$b" "$work/data.txt" "$work/b.out" >> "$work/b.t"
      cmp -s "$work/a.out" "$work/b.out" || { echo "results differ at N = $n" >&2; exit 1; }
    fi
    i=$((i + 1))
  done
  rr=$(awk 'NR == 2 { print $1 }' "$work/a.out")
  as=$(cut -d' ' -f1 "$work/a.t" | median); am=$(cut -d' ' -f2 "$work/a.t" | median)
  bs=-; bm=-
  if [ -n "$b" ]; then bs=$(cut -d' ' -f1 "$work/b.t" | median); bm=$(cut -d' ' -f2 "$work/b.t" | median); fi
  printf '%-8s %-10s %9s %9s %9s %9s  %s\n' "$n" "$rr" "$as" "$am" "$bs" "$bm" "$(published "$n")"
done
