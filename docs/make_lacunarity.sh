#!/usr/bin/env bash
# Rebuilds the README's picture of recurrence lacunarity: the curves Lambda(s) of a periodic
# (examples/sine.txt), a chaotic (examples/lorenz_x.txt) and a noisy series
# (examples/noise.txt), each at a recurrence rate of 5 %, written by rp --lacunarity and drawn
# by docs/plot_lacunarity.py.
#
#   docs/make_lacunarity.sh [path/to/rp]        (default: build/rp)
#
# Needs Debian's python3-matplotlib through /usr/bin/python3. Writes docs/img/lacunarity.png.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

for name in sine lorenz_x noise; do
  "$rp" -i "$root/examples/$name.txt" -m 3 -t 2 --rr 0.05 -s \
    --lacunarity "$work/$name.txt" --box-sizes 1,2,4,8,16,32,64,128,256
done
/usr/bin/python3 "$root/docs/plot_lacunarity.py" "$root/docs/img/lacunarity.png" \
  "sine (periodic)=$work/sine.txt" "Lorenz x (chaotic)=$work/lorenz_x.txt" \
  "Gaussian noise=$work/noise.txt"
