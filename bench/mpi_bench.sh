#!/usr/bin/env bash
# rp_mpi against rp on one machine: the standard Roessler series (bench/roessler.cpp) at n
# samples, `-m 3 -t 6 -e 1.2 -l 2 -s -o`; rp with 1 and 2 threads, rp_mpi with 1 and 2 ranks
# of 1 thread. Whole-process wall times (RUNS runs each, in turn, median), and a check that
# every results file is the same.
#
#   bench/mpi_bench.sh <build dir> [n] [runs]
set -eu
build=${1:?build directory}
n=${2:-100000}
runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

c++ -O2 "$here/roessler.cpp" -o "$work/roessler"
"$work/roessler" "$n" > "$work/x.txt"
args=(-i "$work/x.txt" -m 3 -t 6 -e 1.2 -l 2 -s)

run() {  # label, then the command; prints the median wall time
  local label=$1; shift
  local times=()
  for r in $(seq "$runs"); do
    rm -f "$work/$label.txt"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" "${args[@]}" -o "$work/$label.txt" > /dev/null
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | xargs printf '%-28s %6.2f s\n' "$label"
}

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores; n = $n"
OMP_NUM_THREADS=1 run rp_1thread "$build/rp"
OMP_NUM_THREADS=2 run rp_2threads "$build/rp"
OMP_NUM_THREADS=1 run rp_mpi_1rank "mpirun" -q -np 1 -x OMP_NUM_THREADS "$build/rp_mpi"
OMP_NUM_THREADS=1 run rp_mpi_2ranks "mpirun" -q -np 2 -x OMP_NUM_THREADS "$build/rp_mpi"
for f in rp_2threads rp_mpi_1rank rp_mpi_2ranks; do
  cmp -s "$work/rp_1thread.txt" "$work/$f.txt" && echo "$f: same results file" ||
    echo "$f: RESULTS DIFFER"
done
