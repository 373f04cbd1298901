#!/bin/sh
# Two builds side by side on the sweeps that have a plain run to compare with: 20 thresholds
# against one plain run (nvec 9990 and 19990), and --rr 0.05 against a plain run at the threshold it chooses, on
# Lorenz x (m = 3, t = 5, nvec 9990 and 19990). The builds run in turn, RUNS rounds; prints
# the median wall and CPU (user + system) time of each command from /usr/bin/time.
#
#   bench/sweep_compare.sh build-a build-b [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
a=$1
b=$2
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
python3 "$here/gen_series.py" lorenz 10000 >"$work/l10.txt"
python3 "$here/gen_series.py" lorenz 20000 >"$work/l20.txt"
# the threshold --rr 0.05 chooses, from the first build (both must choose the same)
e_of() {
  "$1/rp" -i "$2" -m 3 -t 5 --rr 0.05 --window "$3" -s -o "$work/e.txt" && tail -1 "$work/e.txt" | cut -f3
}
e10=$(e_of "$a" "$work/l10.txt" 9990)
e20=$(e_of "$a" "$work/l20.txt" 19990)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
r=0
while [ "$r" -lt "$runs" ]; do
  for build in "$a" "$b"; do
    t() {
      label=$1
      shift
      rm -f "$work/o.txt"
      /usr/bin/time -f "$build $label %e %U %S" "$build/rp" "$@" -s -o "$work/o.txt" 2>>"$work/times.txt"
    }
    t thresholds-20 -i "$work/l10.txt" -m 3 -t 5 --thresholds 1:5:20
    t plain-e3 -i "$work/l10.txt" -m 3 -t 5 -e 3
    t thresholds-20-19990 -i "$work/l20.txt" -m 3 -t 5 --thresholds 1:5:20
    t plain-e3-19990 -i "$work/l20.txt" -m 3 -t 5 -e 3
    t rr-9990 -i "$work/l10.txt" -m 3 -t 5 --rr 0.05
    t plain-9990-at-rr-e -i "$work/l10.txt" -m 3 -t 5 -e "$e10"
    t rr-19990 -i "$work/l20.txt" -m 3 -t 5 --rr 0.05
    t plain-19990-at-rr-e -i "$work/l20.txt" -m 3 -t 5 -e "$e20"
  done
  r=$((r + 1))
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '{ k = $1 " " $2; n[k]++; w[k, n[k]] = $3; c[k, n[k]] = $4 + $5; order[k] = NR }
     END {
       for (k in n) {
         m = n[k]
         for (i = 1; i <= m; i++) { ws[i] = w[k, i]; cs[i] = c[k, i] }
         for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) {
           if (ws[j] < ws[i]) { x = ws[i]; ws[i] = ws[j]; ws[j] = x }
           if (cs[j] < cs[i]) { x = cs[i]; cs[i] = cs[j]; cs[j] = x }
         }
         mid = int((m + 1) / 2)
         printf "%-60s wall %.3f s  cpu %.3f s  (median of %d)\n", k, ws[mid], cs[mid], m
       }
     }' "$work/times.txt" | sort
