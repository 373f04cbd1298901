#!/bin/sh
# What --trend adds to a plain run, side by side: the Roessler series of bench/roessler.cpp at
# N samples, m = 3, t = 6, e = 1.2 (RR about 3.4 %), full RQA into a results file, with and
# without --trend; with OTHER_RP (the rp of main, say) its plain run joins each round. The runs
# alternate, REPS rounds (default 5), at each thread count of THREADS (default "1 8"); medians
# of whole-process wall time and peak RSS, and the ratio of the medians to this rp's plain run.
# Every run must write the same results row.
#
#   bench/trend_side_by_side.sh RP [N] [OTHER_RP]
#
# Set KIND="-j FILE" style arguments in EXTRA for other plots (EXTRA is passed to every run).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rp=${1:?usage: trend_side_by_side.sh RP [N] [OTHER_RP]}
n=${2:-100237}
other=${3:-}
REPS=${REPS:-5}
THREADS=${THREADS:-"1 8"}
EXTRA=${EXTRA:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" "$n" > "$work/data.txt"

# run NAME BINARY ARGS...: appends "wall rss_mb" of one run to $work/NAME.t
run() {
  name=$1
  bin=$2
  shift 2
  rm -f "$work/$name.out"
  t0=$(date +%s%N)
  # shellcheck disable=SC2086
  /usr/bin/time -f "%M" -o "$work/time" "$bin" -i "$work/data.txt" -m 3 -t 6 -e 1.2 -l 2 -s \
    -o "$work/$name.out" $EXTRA "$@" > "$work/$name.stdout"
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" '{ printf "%.3f %.1f\n", (b - a) / 1e9, $1 / 1024 }' \
    "$work/time" >> "$work/$name.t"
  if [ "$name" != plain ]; then
    tail -n 1 "$work/$name.out" | cmp -s - "$work/row" || { echo "$name: results differ" >&2; exit 1; }
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "CPU: $cpu, $(nproc) cores; N = $n; REPS = $REPS; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-8s %10s %9s %8s\n' threads run "wall s" "RSS MB" "ratio"
for threads in $THREADS; do
  export OMP_NUM_THREADS="$threads"
  for name in plain trend other; do : > "$work/$name.t"; done
  i=0
  while [ "$i" -lt "$REPS" ]; do
    run plain "$rp"
    tail -n 1 "$work/plain.out" > "$work/row"
    run trend "$rp" --trend
    [ -n "$other" ] && run other "$other"
    i=$((i + 1))
  done
  base=$(awk '{ print $1 }' "$work/plain.t" | median)
  for name in plain trend other; do
    [ -s "$work/$name.t" ] || continue
    wall=$(awk '{ print $1 }' "$work/$name.t" | median)
    rss=$(awk '{ print $2 }' "$work/$name.t" | median)
    printf '%-8s %-8s %10s %9s %8.3f\n' "$threads" "$name" "$wall" "$rss" \
      "$(awk -v a="$wall" -v b="$base" 'BEGIN { print a / b }')"
  done
  echo "         $(cat "$work/trend.stdout")"
done
