#!/usr/bin/env bash
# Rebuilds the README's picture of windowed analysis: the logistic map with its parameter r
# ramped from 3.80 to 3.90 over 20000 samples (through the period-3 window near r = 3.83),
# analysed in windows by rp, and DET and LAM drawn over the windows by docs/plot_windows.py.
#
#   docs/make_windowed.sh [path/to/rp]        (default: build/rp)
#
# Needs Debian's python3-matplotlib through /usr/bin/python3, and the Python package rpqa built
# beside rp (<build>/python). Writes docs/img/windowed.png.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

# x(n+1) = r(n) x(n) (1 - x(n)), r(n) from 3.80 to 3.90; the first 1000 steps at 3.80 are dropped.
awk 'BEGIN { x = 0.4; n = 20000;
  for (i = 0; i < 1000; i++) x = 3.8 * x * (1 - x);
  for (i = 0; i < n; i++) { r = 3.8 + 0.1 * i / n; x = r * x * (1 - x); printf "%.8f\n", x } }' \
  >"$work/ramp.txt"

"$rp" -i "$work/ramp.txt" -m 3 -t 1 --rr 0.05 --window 500 --step 50 -s -o "$work/windows.txt"
PYTHONPATH="$rpqa_path" /usr/bin/python3 "$root/docs/plot_windows.py" "$work/windows.txt" "$root/docs/img/windowed.png" \
  "logistic map, r from 3.80 to 3.90; m = 3, RR = 5% per window, 500 vectors, step 50"
