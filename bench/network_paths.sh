#!/bin/sh
# The path measures of a recurrence network beside python-igraph's, whole processes in turn:
# a Roessler recurrence network (bench/network_graph.py: N nodes, recurrence rate RR), then
# ROUNDS rounds of network_paths_bench (all measures, closeness and path lengths only, path
# lengths only) on THREADS threads and network_igraph.py (every measure, each timed inside the
# run; reading the edge file and building the graph are part of both). Prints wall and CPU
# (user + system) seconds and peak RSS of each run from /usr/bin/time, and each program's own
# lines; on a loaded machine the CPU seconds are the steadier figure.
#
#   bench/network_paths.sh BUILD [ROUNDS [N [RR [THREADS]]]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
rounds=${2:-3}
n=${3:-10000}
rr=${4:-0.05}
threads=${5:-2}
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$python" "$here/network_graph.py" "$n" "$rr" 1 >"$work/edges.txt"
echo "graph: $(head -1 "$work/edges.txt") nodes, $(($(wc -l <"$work/edges.txt") - 1)) edges"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
  label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
    cat "$work/err" >&2
    exit 1
  }
  echo "$label: $(awk '{printf "%.2f s wall, %.2f s CPU, %.0f MB peak RSS", $1, $2 + $3, $4 / 1024}' "$work/time")"
  sed 's/^/    /' "$work/out"
}
r=0
while [ "$r" -lt "$rounds" ]; do
  export OMP_NUM_THREADS="$threads"
  run "rp all measures" "$build/bench/network_paths_bench" "$work/edges.txt" "$threads" all
  run "rp closeness and paths" "$build/bench/network_paths_bench" "$work/edges.txt" "$threads" closeness
  run "rp paths" "$build/bench/network_paths_bench" "$work/edges.txt" "$threads" paths
  run "igraph all measures" "$python" "$here/network_igraph.py" "$work/edges.txt" all
  r=$((r + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
