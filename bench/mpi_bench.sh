#!/usr/bin/env bash
# rp_mpi against rp on one machine: the standard Roessler series (bench/roessler.cpp) at n
# samples, `-m 3 -t 6 -e 1.2 -l 2 -s -o`; rp with 1 and 2 threads, rp_mpi with 1 and 2 ranks
# of 1 thread. Whole-process wall times: the configurations run in turn, RUNS rounds, and the
# median of each; the load average before and after (other work on the machine shows there).
# Then one run of 2 ranks with RP_MPI_STATS (each rank's scan, waiting, receiving and merging
# times and the bytes it sent), the start-up cost of mpirun alone, and a check that every
# results file is the same.
#
#   bench/mpi_bench.sh <build dir> [n] [runs] [extra rp options...]
set -eu
build=${1:?build directory}
n=${2:-100000}
runs=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

c++ -O2 "$here/roessler.cpp" -o "$work/roessler"
"$work/roessler" "$n" > "$work/x.txt"
args=(-i "$work/x.txt" -m 3 -t 6 -e 1.2 -l 2 -s "$@")

labels=(rp_1thread rp_2threads rp_mpi_1rank rp_mpi_2ranks)
command_of() {
  case $1 in
    rp_1thread) echo "env OMP_NUM_THREADS=1 $build/rp" ;;
    rp_2threads) echo "env OMP_NUM_THREADS=2 $build/rp" ;;
    rp_mpi_1rank) echo "mpirun -q -np 1 -x OMP_NUM_THREADS=1 $build/rp_mpi" ;;
    rp_mpi_2ranks) echo "mpirun -q -np 2 -x OMP_NUM_THREADS=1 $build/rp_mpi" ;;
  esac
}
wall() {  # the command; prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores; n = $n"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$runs"); do
  for label in "${labels[@]}"; do
    rm -f "$work/$label.txt"
    # shellcheck disable=SC2046
    wall $(command_of "$label") "${args[@]}" -o "$work/$label.txt" >> "$work/$label.times"
  done
done
for label in "${labels[@]}"; do
  sort -n "$work/$label.times" | sed -n "$(( (runs + 1) / 2 ))p" |
    xargs printf '%-16s median %6.2f s' "$label"
  echo "   (all: $(sort -n "$work/$label.times" | xargs printf '%.2f ' ))"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "per rank, 2 ranks x 1 thread:"
RP_MPI_STATS=1 mpirun -q -np 2 -x OMP_NUM_THREADS=1 -x RP_MPI_STATS "$build/rp_mpi" "${args[@]}" \
  -o "$work/stats.txt" 2>&1 >/dev/null | tr '\r' '\n' | grep -o 'rp_mpi rank.*' | sort
printf 'mpirun -np 2 rp_mpi -V (start-up alone): %.2f s\n' "$(wall mpirun -q -np 2 "$build/rp_mpi" -V)"
printf 'mpirun -np 1 rp_mpi -V (start-up alone): %.2f s\n' "$(wall mpirun -q -np 1 "$build/rp_mpi" -V)"
for f in rp_2threads rp_mpi_1rank rp_mpi_2ranks stats; do
  cmp -s "$work/rp_1thread.txt" "$work/$f.txt" && echo "$f: same results file" ||
    echo "$f: RESULTS DIFFER"
done
