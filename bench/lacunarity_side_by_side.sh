#!/bin/sh
# --lacunarity of two builds side by side: the Roessler series of bench/roessler.cpp at N
# samples, m = 3, t = 6, e = 1.2 (RR about 3.4 %), full RQA into a results file, with the
# lacunarity at the default box sizes (2, 4, ... up to nvec / 10) and at SIZES (default
# 2:8192:13, thirteen sizes evenly spaced; SIZES=none leaves them out), at each thread count of
# THREADS (default "1 8").
# Within a round every run of RP and OTHER_RP follows the other, and the plain run of RP
# (no --lacunarity) is timed too; REPS rounds (default 3); medians of whole-process wall time,
# CPU time and peak RSS. The two builds must write the same lacunarity files.
#
#   bench/lacunarity_side_by_side.sh RP OTHER_RP [N]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rp=${1:?usage: lacunarity_side_by_side.sh RP OTHER_RP [N]}
other=${2:?usage: lacunarity_side_by_side.sh RP OTHER_RP [N]}
n=${3:-100237}
REPS=${REPS:-3}
THREADS=${THREADS:-1 8}
SIZES=${SIZES:-2:8192:13}
kinds="default sizes"
[ "$SIZES" = none ] && kinds=default

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" "$n" > "$work/data.txt"

# run NAME THREADS BINARY ARGS...: appends "wall cpu rss_mb" of one run to $work/NAME.t
run() {
  name=$1
  threads=$2
  bin=$3
  shift 3
  t0=$(date +%s%N)
  OMP_NUM_THREADS=$threads /usr/bin/time -f "%U %S %M" -o "$work/time" "$bin" -i "$work/data.txt" \
    -m 3 -t 6 -e 1.2 -l 2 -s -o "$work/$name.out" "$@" > /dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" '{ printf "%.3f %.3f %.1f\n", (b - a) / 1e9, $1 + $2, $3 / 1024 }' \
    "$work/time" >> "$work/$name.t"
  echo "  $name: $(tail -n 1 "$work/$name.t")" >&2  # (each run as it ends)
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "CPU: $cpu; $(getconf _NPROCESSORS_ONLN) processors online, this run may use $(OMP_NUM_THREADS= nproc); N = $n; REPS=$REPS; SIZES=$SIZES"
names=""
for th in $THREADS; do
  for what in $kinds; do
    for who in rp other; do
      names="$names $who.$what.$th"
      : > "$work/$who.$what.$th.t"
    done
  done
  names="$names plain.$th"
  : > "$work/plain.$th.t"
done
i=0
while [ "$i" -lt "$REPS" ]; do
  for th in $THREADS; do
    run "plain.$th" "$th" "$rp"
    for what in $kinds; do
      if [ "$what" = default ]; then set -- ; else set -- --box-sizes "$SIZES"; fi
      run "rp.$what.$th" "$th" "$rp" --lacunarity "$work/rp.lac" "$@"
      run "other.$what.$th" "$th" "$other" --lacunarity "$work/other.lac" "$@"
      cmp -s "$work/rp.lac" "$work/other.lac" ||
        { echo "the lacunarity files differ ($what, $th threads)" >&2; exit 1; }
      cmp -s "$work/rp.$what.$th.out" "$work/plain.$th.out" ||
        { echo "results differ with --lacunarity" >&2; exit 1; }
    done
  done
  i=$((i + 1))
done
printf '%-34s %9s %9s %9s\n' run "wall s" "cpu s" "RSS MB"
for name in $names; do
  case $name in
    rp.*) label="RP" ;; other.*) label="OTHER_RP" ;; plain.*) label="RP plain" ;;
  esac
  case $name in
    *.default.*) label="$label default sizes" ;; *.sizes.*) label="$label $SIZES" ;;
  esac
  label="$label, ${name##*.} threads"
  printf '%-34s %9s %9s %9s\n' "$label" "$(cut -d' ' -f1 "$work/$name.t" | median)" \
    "$(cut -d' ' -f2 "$work/$name.t" | median)" "$(cut -d' ' -f3 "$work/$name.t" | median)"
done
