#!/bin/sh
# A threshold sweep of two builds against the plain runs it replaces: on the logistic map
# (m = 3, t = 6), `--thresholds` with 4 values (0.02, 0.05, 0.1, 0.2) and with 20 (0.01 to 0.2
# in steps of 0.01) against one plain run `-e` per value, on each thread count. Per round and
# case: build A's sweep, build B's sweep, then B's plain runs one after the other, all whole
# processes; prints the median wall time of each and checks that both sweeps wrote the plain
# runs' measures.
#
#   bench/sweep_pay.sh build-a build-b [runs] [samples ...]
#   THREADS="1 2 13" (the default) sets the thread counts (OMP_NUM_THREADS).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=$1
b=$2
runs=${3:-3}
shift 2
[ $# -gt 0 ] && shift
sizes=${*:-20000 60000 200000}
threads=${THREADS:-1 2 13}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
four=0.02,0.05,0.1,0.2
twenty=0.01,0.02,0.03,0.04,0.05,0.06,0.07,0.08,0.09,0.1,0.11,0.12,0.13,0.14,0.15,0.16,0.17,0.18,0.19,0.2
now() { date +%s.%N; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $sizes; do
  python3 "$here/gen_series.py" logistic "$n" >"$work/x.txt"
  for th in $threads; do
    for list in $four $twenty; do
      count=$(echo "$list" | tr ',' '\n' | wc -l)
      key="n=$n threads=$th thresholds=$count"
      r=0
      while [ "$r" -lt "$runs" ]; do
        for side in A B; do
          build=$a
          [ "$side" = B ] && build=$b
          rm -f "$work/s.txt"
          t0=$(now)
          OMP_NUM_THREADS=$th "$build/rp" -i "$work/x.txt" -m 3 -t 6 --thresholds "$list" -s \
            -o "$work/s.txt"
          t1=$(now)
          echo "$key sweep-$side $(echo "$t1 - $t0" | bc)" >>"$work/times.txt"
          cut -f4- "$work/s.txt" | tail -n +2 >"$work/rows-$side.txt"
        done
        rm -f "$work/p.txt"
        t0=$(now)
        for e in $(echo "$list" | tr ',' ' '); do
          OMP_NUM_THREADS=$th "$b/rp" -i "$work/x.txt" -m 3 -t 6 -e "$e" -s -o "$work/p.txt"
        done
        t1=$(now)
        echo "$key plain-runs $(echo "$t1 - $t0" | bc)" >>"$work/times.txt"
        tail -n +2 "$work/p.txt" >"$work/rows-plain.txt"
        for side in A B; do
          cmp -s "$work/rows-$side.txt" "$work/rows-plain.txt" || echo "DIFFERENT: $key $side"
        done
        r=$((r + 1))
      done
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '{ k = $1 " " $2 " " $3 " " $4; n[k]++; w[k, n[k]] = $5 }
     END {
       for (k in n) {
         m = n[k]
         for (i = 1; i <= m; i++) ws[i] = w[k, i]
         for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++)
           if (ws[j] < ws[i]) { x = ws[i]; ws[i] = ws[j]; ws[j] = x }
         printf "%-70s wall %.3f s (median of %d)\n", k, ws[int((m + 1) / 2)], m
       }
     }' "$work/times.txt" | sort -V
