#!/bin/sh
# Times the fast rp against rp_reference (the one-distance-call-per-pair scan) on generated
# series and checks that both write the same RQA results file.
#
#   bench/run_bench.sh [build-dir] [quick]
#
# "quick" skips the two largest sizes and the peak memory of CRP n = 100000. Pairs per second
# count 1.5 * nvec^2 pairs per run (nvec^2 for the column pass plus about nvec^2 / 2 for the
# diagonal pass), the work of the reference scan, whatever the fast scan actually computes; JRP
# counts the same 1.5 * nvec^2.
# Each fast figure is the fastest of FAST_REPS runs (default 5); the reference runs once.
set -eu
FAST_REPS=${FAST_REPS:-5}

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
quick=${2:-}
fast=$build/rp
ref=$build/rp_reference
[ -x "$fast" ] && [ -x "$ref" ] || { echo "build rp and rp_reference in $build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

gen() { python3 "$here/gen_series.py" "$@"; }

# run REPS BINARY ARGS... : prints "wall user maxrss_kb" of the fastest of REPS runs (wall time
# from a nanosecond clock, user time and peak RSS from /usr/bin/time) and leaves the results
# file in $work/res.txt
run() {
  reps=$1 bin=$2
  shift 2
  best=""
  i=0
  while [ "$i" -lt "$reps" ]; do
    rm -f "$work/res.txt"
    t0=$(date +%s%N)
    /usr/bin/time -f "%U %M" -o "$work/time.txt" "$bin" "$@" -s -o "$work/res.txt" >/dev/null 2>"$work/err.txt"
    t1=$(date +%s%N)
    this="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }') $(cat "$work/time.txt")"
    if [ -z "$best" ] || awk -v a="${this%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best=$this
    fi
    i=$((i + 1))
  done
  echo "$best"
}

# nvec SAMPLES M T
nvec() { echo $(($1 - ($2 - 1) * $3)); }

# Wall-clock seconds ("ref s", "fast s", their ratio) and CPU seconds (user time, summed over
# threads, and its ratio): on a shared machine the CPU figures are the steadier ones.
printf '%-34s %7s %7s %7s %7s %8s %8s %7s %9s %7s %s\n' case nvec "ref s" "fast s" ratio \
  "ref cpu" "fast cpu" "cpu rat" "pairs/s" "RSS MB" RR
line() {
  # line NAME NVEC WITH_REF ARGS...
  name=$1 nv=$2 with_ref=$3
  shift 3
  set -- $(run "$FAST_REPS" "$fast" "$@") "$@"
  fw=$1 fu=$2 frss=$3
  shift 3
  rr=$(tail -n 1 "$work/res.txt" | cut -f 1)
  cp "$work/res.txt" "$work/fast_res.txt"
  if [ "$with_ref" = yes ]; then
    set -- $(run 1 "$ref" "$@") "$@"
    rw=$1 ru=$2
    shift 3
    if cmp -s "$work/res.txt" "$work/fast_res.txt"; then same=""; else same="  RESULTS DIFFER"; fi
    ratio=$(awk -v a="$rw" -v b="$fw" 'BEGIN { printf "%.1fx", (b > 0) ? a / b : 0 }')
    cratio=$(awk -v a="$ru" -v b="$fu" 'BEGIN { printf "%.1fx", (b > 0) ? a / b : 0 }')
  else
    rw="-" ru="-" ratio="-" cratio="-" same=""
  fi
  pps=$(awk -v n="$nv" -v t="$fw" 'BEGIN { printf "%.3g", (t > 0) ? 1.5 * n * n / t : 0 }')
  printf '%-34s %7s %7s %7s %7s %8s %8s %7s %9s %7s %s%s\n' "$name" "$nv" "$rw" "$fw" "$ratio" \
    "$ru" "$fu" "$cratio" "$pps" "$(awk -v k="$frss" 'BEGIN { printf "%.1f", k / 1024 }')" "$rr" "$same"
}

# --- the headline case: Lorenz x, m 3, t 5, Euclidean, RR about 5 % ---
gen lorenz 20000 >"$work/lorenz20000.txt"
line "Lorenz n=20000 m=3 t=5 EUCLIDEAN" "$(nvec 20000 3 5)" yes -i "$work/lorenz20000.txt" -m 3 -t 5 -e 4.3

# --- growth with n (Lorenz, same settings) ---
sizes="1000 3000 10000 30000 100000"
[ "$quick" = quick ] && sizes="1000 3000 10000"
for n in $sizes; do
  gen lorenz "$n" >"$work/lorenz$n.txt"
  with_ref=yes
  [ "$n" -gt 30000 ] && with_ref=no
  line "Lorenz n=$n" "$(nvec "$n" 3 5)" "$with_ref" -i "$work/lorenz$n.txt" -m 3 -t 5 -e 4.3
done

# --- one line per kind, n = 8000 ---
n=8000
gen lorenz $n >"$work/lx.txt"
gen logistic $n >"$work/lg.txt"
gen noise $n 1 >"$work/wn.txt"
gen noise $n 2 >"$work/wn2.txt"
gen noise2 $n 3 >"$work/wc2.txt"
for norm in EUCLIDEAN MAX MIN RR; do
  line "logistic m=3 $norm" "$(nvec $n 3 1)" yes -i "$work/lg.txt" -m 3 -t 1 -e 0.2 -n "$norm"
done
line "logistic m=3 OP (order patterns)" "$(nvec $n 3 1)" yes -i "$work/lg.txt" -m 3 -t 1 -n OP
for norm in COR COS TAN; do
  line "noise m=4 $norm" "$(nvec $n 4 1)" yes -i "$work/wn.txt" -m 4 -t 1 -e 0.05 -n "$norm"
done
line "Lorenz m=3 t=5 MAX" "$(nvec $n 3 5)" yes -i "$work/lx.txt" -m 3 -t 5 -e 3 -n MAX
line "noise CRP m=2" "$(nvec $n 2 1)" yes -i "$work/wn.txt" -j "$work/wn2.txt" -m 2 -e 0.1
line "noise JRP m=2" "$(nvec $n 2 1)" yes -i "$work/wn.txt" -j "$work/wn2.txt" -J -m 2 -e 0.2
line "noise 2 columns m=3" "$(nvec $n 3 1)" yes -i "$work/wc2.txt" -m 3 -e 0.4
line "logistic w=0" "$(nvec $n 3 1)" yes -i "$work/lg.txt" -m 3 -e 0.2 -w 0
line "logistic w=50" "$(nvec $n 3 1)" yes -i "$work/lg.txt" -m 3 -e 0.2 -w 50
line "Lorenz distance plot (no -r)" "$(nvec $n 3 5)" yes -i "$work/lx.txt" -m 3 -t 5 -e -1

# --- peak memory by thread count: what each worker holds must not grow with the series ---
gen lorenz 100000 >"$work/lorenz100000.txt"
gen noise 30000 1 >"$work/wn30k.txt"
gen noise 30000 2 >"$work/wn30k2.txt"
[ -n "$quick" ] || gen noise 100000 1 >"$work/wn100k.txt"
[ -n "$quick" ] || gen noise 100000 2 >"$work/wn100k2.txt"
printf '\n%-34s %7s %10s\n' "peak memory" threads "RSS MB"
rss() {
  # rss NAME THREADS ARGS...
  name=$1 th=$2
  shift 2
  OMP_NUM_THREADS=$th /usr/bin/time -f "%M" -o "$work/time.txt" "$fast" "$@" -s -o "$work/res.txt" \
    >/dev/null 2>"$work/err.txt"
  printf '%-34s %7s %10s\n' "$name" "$th" "$(awk -v k="$(cat "$work/time.txt")" 'BEGIN { printf "%.1f", k / 1024 }')"
}
for th in 1 2 8; do
  rss "Lorenz n=100000 (band sweep)" "$th" -i "$work/lorenz100000.txt" -m 3 -t 5 -e 4.3
done
for th in 1 2 8; do
  rss "noise CRP n=30000 (cross bands)" "$th" -i "$work/wn30k.txt" -j "$work/wn30k2.txt" -m 2 -e 0.1
done
for th in 1 2 8; do
  rss "noise distance plot n=30000" "$th" -i "$work/wn30k.txt" -m 2 -e -1
done
# Ten times the pairs of the one above (seconds a run): what grows with n x threads shows here.
if [ -z "$quick" ]; then
  for th in 1 2 8; do
    rss "noise CRP n=100000 (cross bands)" "$th" -i "$work/wn100k.txt" -j "$work/wn100k2.txt" -m 2 -e 0.1
  done
fi
