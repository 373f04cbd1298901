#!/usr/bin/env bash
# Configures the source tree with GoogleTest hidden (as on a machine without libgtest-dev) and
# builds rp alone in a temporary folder: configure must say that the tests are skipped and go on.
#
#   build_without_gtest.sh SOURCE_DIR [cmake]
set -euo pipefail
src="$1"
cmake="${2:-cmake}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$cmake" -S "$src" -B "$work" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DRP_DISPATCH=OFF \
  > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
if ! grep -q "GoogleTest not found: the tests are not built" "$work/configure.log"; then
  echo "configure did not say that the tests are skipped:"
  cat "$work/configure.log"
  exit 1
fi
"$cmake" --build "$work" --target rp -j2 > "$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
if grep -q "warning:" "$work/build.log"; then
  grep "warning:" "$work/build.log"
  exit 1
fi
"$work/rp" -V
echo "built rp without GoogleTest"
