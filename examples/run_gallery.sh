#!/usr/bin/env bash
# Runs the example gallery: recurrence plots of every example series, a cross, a joint and a
# distance plot, histogram files and one results file that collects several runs.
#
#   examples/run_gallery.sh [path/to/rp] [output folder]
#
# Defaults: build/rp and gallery_out/. The series are cut to their first few hundred samples,
# so that each image (one pixel per pair of embedded vectors) stays a few hundred pixels wide.
# One long series is drawn reduced to a 400-pixel PNG picture instead.
# Re-runnable: the output folder's files are replaced, and all.txt is started afresh.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
rp="${1:-build/rp}"
out="${2:-gallery_out}"

if [ ! -x "$rp" ]; then
  echo "run_gallery.sh: no executable rp at '$rp'; build it first or pass its path" >&2
  exit 1
fi
rp="$(cd "$(dirname "$rp")" && pwd)/$(basename "$rp")"
mkdir -p "$out"
cd "$out"

# The first n samples of an example series.
cut_series() { head -n "$2" "$here/$1.txt" > "$1.txt"; }
cut_series sine 400
cut_series logistic 400
cut_series noise 400
cut_series lorenz_x 500
cut_series lorenz_y 500

run() {
  echo "rp $*"
  "$rp" -s "$@"
}

# Recurrence plots of single series, as images.
run -i sine.txt     -m 2 -t 12 -e 0.2  -f TIF -r sine_rp.tif
run -i logistic.txt -m 2 -t 1  -e 0.1  -f TIF -r logistic_rp.tif
run -i lorenz_x.txt -m 3 -t 5  -e 4    -f TIF -r lorenz_x_rp.tif
run -i noise.txt    -m 1 -t 1  -e 0.25 -f TIF -r noise_rp.tif

# Two series: cross recurrence plot (x along the width, y along the height) and joint plot.
run -i lorenz_x.txt -j lorenz_y.txt    -m 3 -t 5 -e 5 -f TIF -r lorenz_crp.tif
run -i lorenz_x.txt -j lorenz_y.txt -J -m 3 -t 5 -e 5 -f TIF -r lorenz_jrp.tif

# A negative threshold keeps the distances: grey levels instead of black and white.
run -i lorenz_x.txt -m 3 -t 5 -e -1 -f TIF -r lorenz_x_distance.tif

# A long series drawn reduced: the logistic map with r drifting from 3.7 to 4.0 over 10000
# samples, each pixel of the 400-pixel picture the share of recurrences in 25 x 25 pairs,
# drawn against the largest share.
awk 'BEGIN { x = 0.3; n = 10000; for (i = 0; i < n; i++) { r = 3.7 + 0.3 * i / n; x = r * x * (1 - x); printf "%.6f\n", x } }' > drift.txt
run -i drift.txt -m 2 -t 1 -e 0.05 -f PNG --max-side 400 --picture black-on-white \
  --origin lower-left -r drift_reduced.png

# The same plot as an ASCII point list, with plain and cumulative line histograms.
run -i lorenz_x.txt -m 3 -t 5 -e 4 -r lorenz_x_rp.txt -p lorenz_x_histL.txt -q lorenz_x_histV.txt
run -i lorenz_x.txt -m 3 -t 5 -e 4 -c -p lorenz_x_cumhistL.txt -q lorenz_x_cumhistV.txt

# One results file, one row per run, header row from the first run only.
rm -f all.txt
run -i sine.txt     -m 2 -t 12 -e 0.2  -o all.txt
run -i logistic.txt -m 2 -t 1  -e 0.1  -o all.txt
run -i lorenz_x.txt -m 3 -t 5  -e 4    -o all.txt
run -i noise.txt    -m 1 -t 1  -e 0.25 -o all.txt
run -i lorenz_x.txt -j lorenz_y.txt -m 3 -t 5 -e 5 -o all.txt
run -i lorenz_x.txt -j lorenz_y.txt -J -m 3 -t 5 -e 5 -o all.txt

echo "gallery written to $(pwd)"
