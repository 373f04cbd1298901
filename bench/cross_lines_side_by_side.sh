#!/bin/sh
# Cross recurrence plots of two noise series, n = 20000 and 100000 vectors (m 3, tau 2), on
# two rp builds side by side: whole-process wall times, the runs of the two builds alternating,
# medians of REPS (default 5), at each thread count of THREADS (default "1 8"). Build B runs
# by the every rule (its default) and with --cross-lines mirrored, which writes the bytes of
# a build from before the rule (checked against A's results file).
#
#   bench/cross_lines_side_by_side.sh RP_A RP_B
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=${1:?usage: cross_lines_side_by_side.sh RP_A RP_B}
b=${2:?usage: cross_lines_side_by_side.sh RP_A RP_B}
REPS=${REPS:-5}
THREADS=${THREADS:-1 8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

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

printf '%-22s %8s %8s %8s %7s %7s\n' case "A s" "B s" "B mir s" "B/A" "Bmir/A"
for n in 20000 100000; do
  python3 "$here/gen_series.py" noise $((n + 4)) 1 >"$work/x.txt"
  python3 "$here/gen_series.py" noise $((n + 4)) 2 >"$work/y.txt"
  for th in $THREADS; do
    : >"$work/ta"
    : >"$work/tb"
    : >"$work/tm"
    i=0
    while [ "$i" -lt "$REPS" ]; do
      rm -f "$work/ra" "$work/rb" "$work/rm"
      set -- -i "$work/x.txt" -j "$work/y.txt" -m 3 -t 2 -e 0.5
      OMP_NUM_THREADS=$th once "$a" "$work/ra" "$@" >>"$work/ta"
      OMP_NUM_THREADS=$th once "$b" "$work/rb" "$@" >>"$work/tb"
      OMP_NUM_THREADS=$th once "$b" "$work/rm" "$@" --cross-lines mirrored >>"$work/tm"
      i=$((i + 1))
    done
    ma=$(median <"$work/ta")
    mb=$(median <"$work/tb")
    mm=$(median <"$work/tm")
    if cmp -s "$work/ra" "$work/rm"; then same=""; else same="  MIRRORED DIFFERS FROM A"; fi
    printf '%-22s %8s %8s %8s %7s %7s%s\n' "CRP n=$n threads=$th" "$ma" "$mb" "$mm" \
      "$(awk -v x="$ma" -v y="$mb" 'BEGIN { printf "%.2f", (x > 0 ? y / x : 0) }')" \
      "$(awk -v x="$ma" -v y="$mm" 'BEGIN { printf "%.2f", (x > 0 ? y / x : 0) }')" "$same"
  done
done
