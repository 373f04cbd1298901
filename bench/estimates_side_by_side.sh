#!/bin/sh
# What --k2 and --lacunarity add to a plain run, side by side: the Roessler series of
# bench/roessler.cpp at N samples, m = 3, t = 6, e = 1.2 (RR about 3.4 %), full RQA into a
# results file, then the same run with --k2, and with --lacunarity (the default box sizes 2, 4,
# ... up to nvec / 10). The runs alternate, REPS rounds (default 3); medians of whole-process
# wall time, CPU time and peak RSS.
#
#   bench/estimates_side_by_side.sh RP [N] [OTHER_RP]
#
# With OTHER_RP (the rp of main, say) its plain run joins each round and must write the same
# results row. Set OMP_NUM_THREADS for a fixed thread count.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rp=${1:?usage: estimates_side_by_side.sh RP [N] [OTHER_RP]}
n=${2:-100237}
other=${3:-}
REPS=${REPS:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" "$n" > "$work/data.txt"

# run NAME BINARY ARGS...: appends "wall cpu rss_mb" of one run to $work/NAME.t
run() {
  name=$1
  bin=$2
  shift 2
  rm -f "$work/$name.out"
  t0=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$bin" -i "$work/data.txt" -m 3 -t 6 -e 1.2 -l 2 -s \
    -o "$work/$name.out" "$@" > "$work/$name.stdout"
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" '{ printf "%.3f %.3f %.1f\n", (b - a) / 1e9, $1 + $2, $3 / 1024 }' \
    "$work/time" >> "$work/$name.t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "CPU: $cpu; $(getconf _NPROCESSORS_ONLN) processors online, this run may use $(OMP_NUM_THREADS= nproc); OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}; N = $n; REPS=$REPS"
: > "$work/plain.t"; : > "$work/k2.t"; : > "$work/lac.t"; : > "$work/other.t"
i=0
while [ "$i" -lt "$REPS" ]; do
  run plain "$rp"
  [ -n "$other" ] && run other "$other"
  run k2 "$rp" --k2
  run lac "$rp" --lacunarity "$work/lac.txt"
  cmp -s "$work/plain.out" "$work/k2.out" || { echo "results differ with --k2" >&2; exit 1; }
  cmp -s "$work/plain.out" "$work/lac.out" || { echo "results differ with --lacunarity" >&2; exit 1; }
  if [ -n "$other" ]; then
    cmp -s "$work/plain.out" "$work/other.out" || { echo "results differ from OTHER_RP" >&2; exit 1; }
  fi
  i=$((i + 1))
done
printf '%-28s %9s %9s %9s\n' run "wall s" "cpu s" "RSS MB"
for name in other plain k2 lac; do
  [ -s "$work/$name.t" ] || continue
  case $name in
    other) label="OTHER_RP plain" ;; plain) label="plain" ;; k2) label="--k2" ;;
    lac) label="--lacunarity ($(($(wc -l < "$work/lac.txt") - 1)) sizes)" ;;
  esac
  printf '%-28s %9s %9s %9s\n' "$label" "$(cut -d' ' -f1 "$work/$name.t" | median)" \
    "$(cut -d' ' -f2 "$work/$name.t" | median)" "$(cut -d' ' -f3 "$work/$name.t" | median)"
done
