#!/usr/bin/env bash
# Rebuilds the README's pictures drawn from Python with rpqa.plot and rpqa.plot_windows:
# runs examples/python_example.py and copies its pictures to docs/img/python_lorenz_*.png,
# then redraws docs/img/windowed.png with docs/make_windowed.sh.
#
#   docs/make_python_gallery.sh [path/to/rp]        (default: build/rp; the package rpqa is
#                                                    taken from <its folder>/python)
#
# Needs Debian's python3-matplotlib and python3-pil through /usr/bin/python3. Re-runnable: the
# PNGs are replaced.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

PYTHONPATH="$rpqa_path" MPLCONFIGDIR="$work/mpl" \
  /usr/bin/python3 "$root/examples/python_example.py" "$work" >/dev/null
for name in lorenz_rp lorenz_distance lorenz_hist_l; do
  cp "$work/$name.png" "$root/docs/img/python_$name.png"
  echo "$root/docs/img/python_$name.png"
done
"$root/docs/make_windowed.sh" "$rp"
echo "$root/docs/img/windowed.png"

# 256 colours are plenty for these pictures and halve the colour plot's file.
/usr/bin/python3 - "$root"/docs/img/python_lorenz_*.png "$root/docs/img/windowed.png" <<'PY'
import sys
from PIL import Image
for path in sys.argv[1:]:
    with Image.open(path) as im:
        small = im.convert("RGB").quantize(256)
    small.save(path, optimize=True)
PY
