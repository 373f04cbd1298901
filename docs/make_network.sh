#!/usr/bin/env bash
# Rebuilds the README's picture of recurrence networks: the logistic map in three regimes
# (chaotic at r = 3.70, the period-3 window at r = 3.83, chaotic at r = 4), 1500 samples each,
# its recurrence network made by rp (--network-nodes), and the local clustering coefficient of
# every node drawn along the series by docs/plot_network.py.
#
#   docs/make_network.sh [path/to/rp]        (default: build/rp)
#
# Needs Debian's python3-matplotlib through /usr/bin/python3. Writes docs/img/network.png.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

# x(n+1) = r x(n) (1 - x(n)); 200 steps of each regime are dropped before its 1500 samples.
awk 'BEGIN { x = 0.4; split("3.70 3.83 4.00", r, " ");
  for (k = 1; k <= 3; k++) {
    for (i = 0; i < 200; i++) x = r[k] * x * (1 - x);
    for (i = 0; i < 1500; i++) { x = r[k] * x * (1 - x); printf "%.8f\n", x } } }' \
  >"$work/regimes.txt"

"$rp" -i "$work/regimes.txt" -m 3 -t 1 -e 0.05 -w 1 -s --network "$work/network.txt" \
  --network-nodes "$work/nodes.txt" --network-paths no
/usr/bin/python3 "$root/docs/plot_network.py" "$work/regimes.txt" "$work/nodes.txt" \
  "$root/docs/img/network.png" \
  "logistic map, r = 3.70, 3.83, 4.00 (1500 samples each); m = 3, e = 0.05"
cat "$work/network.txt"
