#!/usr/bin/env bash
# Recurrence networks, rp beside python-igraph on the same graph, whole processes:
#
#   bench/network_side_by_side.sh BUILD N THREADS RUNS [rr R | e E] [paths|nopaths] [igraph|noigraph]
#
# The series is the standard Roessler x (bench/roessler.cpp), m = 3, t = 6, w = 1. rp runs
# `-s --network --network-nodes` (with --rr R or -e E) on OMP_NUM_THREADS=THREADS; igraph
# (bench/network_igraph_all.py) loads the same graph's edges from a .npy file (written once by
# rpqa.network, not timed), builds the graph and computes the same measures, its graph
# building included in its time. The two alternate, RUNS times each; the script prints every
# run's wall time and peak RSS (GNU time) and the medians.
set -euo pipefail

build="$(cd "$1" && pwd)"
n="$2"
threads="$3"
runs="$4"
how="${5:-rr}"
value="${6:-0.05}"
paths="${7:-paths}"
side="${8:-igraph}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" $((n + 12)) >"$work/x.txt"
threshold=(-e "$value")
[ "$how" = rr ] && threshold=(--rr "$value")
rp_cmd=(env OMP_NUM_THREADS="$threads" "$build/rp" -i "$work/x.txt" -m 3 -t 6 -w 1
        "${threshold[@]}" -s --network "$work/net.txt" --network-nodes "$work/nodes.txt"
        --network-paths "$([ "$paths" = paths ] && echo yes || echo no)")

"${rp_cmd[@]}"
e="$(awk -F'\t' 'NR == 2 { print $3 }' "$work/net.txt")"
echo "rp's row (e = $e):"
cat "$work/net.txt"
if [ "$side" = igraph ]; then
  PYTHONPATH="$build/python" /usr/bin/python3 -c "
import sys, numpy as np, rpqa
x = np.loadtxt(sys.argv[1])
r = rpqa.network(x, m=3, t=6, e=float(sys.argv[2]), paths=False)
i, j = r.edges()
np.save(sys.argv[3], np.stack([i, j], 1))
" "$work/x.txt" "$e" "$work/edges.npy"
fi

timed() {  # prints "wall_s peak_MB"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || true
  awk '{ printf "%s %.0f\n", $1, $2 / 1024 }' "$work/time.txt"
}
: >"$work/rp.txt"
: >"$work/ig.txt"
for r in $(seq "$runs"); do
  t="$(timed "${rp_cmd[@]}")"
  echo "rp     run $r: $t s MB"
  echo "$t" >>"$work/rp.txt"
  if [ "$side" = igraph ]; then
    t="$(timed /usr/bin/python3 "$here/network_igraph_all.py" "$work/edges.npy" "$n" "$paths")"
    echo "igraph run $r: $t s MB"
    echo "$t" >>"$work/ig.txt"
    [ "$r" = 1 ] && cat "$work/out.txt"
  fi
done
median() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
echo "rp median: $(median "$work/rp.txt" 1) s, $(median "$work/rp.txt" 2) MB"
if [ "$side" = igraph ]; then
  echo "igraph median: $(median "$work/ig.txt" 1) s, $(median "$work/ig.txt" 2) MB"
fi
