#!/usr/bin/env bash
# Rebuilds the README's pictures: runs examples/run_gallery.sh with a built rp and converts
# its TIFF images to PNG under docs/img/ and copies its PNG pictures there (the PNGs are
# committed, the TIFFs are not).
#
#   docs/make_gallery.sh [path/to/rp]        (default: build/rp)
#
# The conversion uses Debian's python3-pil through /usr/bin/python3 (a python3 found first on
# PATH may be a separate installation without PIL), or ImageMagick's convert when PIL is
# missing. Re-runnable: the PNGs are replaced.
set -euo pipefail

source "$(dirname "$0")/picture_setup.sh"

"$root/examples/run_gallery.sh" "$rp" "$work" >/dev/null
for png in "$work"/*.png; do
  cp "$png" "$root/docs/img/"
  echo "$root/docs/img/$(basename "$png")"
done

if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  /usr/bin/python3 - "$work" "$root/docs/img" <<'PY'
import glob, os, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
for tif in sorted(glob.glob(os.path.join(src, "*.tif"))):
    png = os.path.join(dst, os.path.splitext(os.path.basename(tif))[0] + ".png")
    with Image.open(tif) as im:
        im.convert("L").save(png, optimize=True)
    print(png)
PY
elif command -v convert >/dev/null 2>&1; then
  for tif in "$work"/*.tif; do
    png="$root/docs/img/$(basename "${tif%.tif}").png"
    convert "$tif" -strip "$png"
    echo "$png"
  done
else
  echo "make_gallery.sh: need /usr/bin/python3 with PIL (Debian python3-pil) or ImageMagick" >&2
  exit 1
fi
