#!/usr/bin/env bash
# Rebuilds the README's picture of the diagonal-wise recurrence profile: two coupled series with
# a known lag, x = examples/lorenz_x.txt and y(t) = x(t - 7) + noise (5 % of x's spread, a fixed
# seed), their cross plot's profile over the lags -40 ... 40 at a recurrence rate of 5 %, written
# by rp --profile and drawn by docs/plot_profile.py.
#
#   docs/make_profile.sh [path/to/rp]        (default: build/rp)
#
# Needs Debian's python3-numpy and python3-matplotlib through /usr/bin/python3. Writes
# docs/img/profile.png.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

/usr/bin/python3 - "$root/examples/lorenz_x.txt" "$work" <<'PY'
import sys
import numpy as np
x = np.loadtxt(sys.argv[1])
rng = np.random.default_rng(7)
y = np.concatenate([np.full(7, x[0]), x[:-7]]) + rng.normal(0.0, 0.05 * x.std(), x.size)
np.savetxt(sys.argv[2] + "/x.txt", x, fmt="%.6f")
np.savetxt(sys.argv[2] + "/y.txt", y, fmt="%.6f")
PY
"$rp" -i "$work/x.txt" -j "$work/y.txt" -m 3 -t 2 -w 0 --rr 0.05 -s --profile "$work/profile.txt" \
  --lags 40
/usr/bin/python3 "$root/docs/plot_profile.py" "$root/docs/img/profile.png" "$work/profile.txt" \
  "x = Lorenz x, y(t) = x(t − 7) + noise; m = 3, t = 2, -w 0, RR = 5 %"
