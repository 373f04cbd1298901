#!/usr/bin/env bash
# Rebuilds the README's picture of the embedding estimate: examples/lorenz_x.txt estimated by
# rp (--estimate-embedding, Theiler window 10) and the two tables drawn by
# docs/plot_embedding.py.
#
#   docs/make_embedding.sh [path/to/rp]        (default: build/rp)
#
# Needs Debian's python3-matplotlib through /usr/bin/python3. Writes docs/img/lorenz_embedding.png.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

"$rp" -i "$root/examples/lorenz_x.txt" -w 10 --max-delay 40 --max-dim 8 -s \
  --estimate-embedding "$work/estimate.txt"
/usr/bin/python3 "$root/docs/plot_embedding.py" "$work/estimate.txt" \
  "$root/docs/img/lorenz_embedding.png" \
  "Lorenz x component (examples/lorenz_x.txt): Euclidean norm, Theiler window 10"
