#!/bin/sh
# The border corrections and the skeleton beside the plain run: the standard benchmark's series
# (the x component of the Roessler system, bench/roessler.cpp) at N samples, m = 3, t = 6,
# e = 1.2, `-s -o`, each variant run in turn, REPS rounds (default 7), medians of the
# whole-process wall time, CPU time (user + system) and peak RSS. With OTHER_RP (for instance
# the build of the commit before) its plain and --skeleton runs take part too, and must write
# the same results rows.
#
#   bench/lines_side_by_side.sh RP [OTHER_RP] [N]
#
# Set OMP_NUM_THREADS (and pin the cores) for figures that can be compared.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=${1:?usage: lines_side_by_side.sh RP [OTHER_RP] [N]}
b=${2:-}
n=${3:-100237}
REPS=${REPS:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" "$n" > "$work/x.txt"

# run LABEL BINARY OPTIONS...: appends "wall_s rss_mb cpu_s" to $work/LABEL
run() {
  label=$1
  bin=$2
  shift 2
  rm -f "$work/o.txt"
  t0=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/rss" "$bin" -i "$work/x.txt" -m 3 -t 6 -e 1.2 -l 2 -s \
    -o "$work/o.txt" "$@" >/dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" '{ printf "%.3f %.1f %.2f\n", (b - a) / 1e9, $1 / 1024, $2 + $3 }' \
    "$work/rss" >> "$work/$label"
  tail -1 "$work/o.txt" > "$work/$label.row"
}

i=0
while [ "$i" -lt "$REPS" ]; do
  [ -n "$b" ] && run other "$b"
  run plain "$a"
  [ -n "$b" ] && run other_skeleton "$b" --skeleton
  run discard "$a" --border discard
  run longest "$a" --border longest
  run censi "$a" --border censi
  run skeleton "$a" --skeleton
  run skeleton_longest "$a" --skeleton --border longest
  if [ -n "$b" ]; then
    cmp -s "$work/other.row" "$work/plain.row" || { echo "results differ from OTHER_RP" >&2; exit 1; }
    cmp -s "$work/other_skeleton.row" "$work/skeleton.row" ||
      { echo "skeleton results differ from OTHER_RP" >&2; exit 1; }
  fi
  i=$((i + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "N = $n, $REPS rounds, OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf '%-18s %9s %9s %9s  %s\n' variant wall_s cpu_s rss_mb "L_max L DET"
for label in other plain other_skeleton discard longest censi skeleton skeleton_longest; do
  [ -f "$work/$label" ] || continue
  wall=$(cut -d' ' -f1 "$work/$label" | median)
  rss=$(cut -d' ' -f2 "$work/$label" | median)
  cpu=$(cut -d' ' -f3 "$work/$label" | median)
  printf '%-18s %9s %9s %9s  %s\n' "$label" "$wall" "$cpu" "$rss" "$(awk '{ print $6, $7, $2 }' "$work/$label.row")"
done
