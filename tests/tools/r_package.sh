#!/usr/bin/env bash
# The R package rpqa: builds its tarball from r/ (with the engine's sources copied in), installs
# it into a temporary library, runs its testthat tests against the command line program, and
# runs R CMD check on the installed package. Fails on a test failure, or on an ERROR or WARNING
# of the check.
#
# usage: tests/tools/r_package.sh [BUILD_DIR]   (BUILD_DIR holds the rp program; default build)
# Needs r-base-core, r-cran-rcpp and r-cran-testthat. MAKEFLAGS defaults to -j2.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
[ -x "$build/rp" ] || { echo "r_package.sh: no rp program in $build" >&2; exit 1; }
export MAKEFLAGS=${MAKEFLAGS:--j2}
export RP_BINARY=$build/rp RP_EXAMPLES=$repo/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package's version is the project's.
version=$(sed -n 's/^project(rp VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
grep -qx "Version: $version" "$repo/r/DESCRIPTION" ||
  { echo "r_package.sh: r/DESCRIPTION does not say Version: $version" >&2; exit 1; }

"$repo/r/configure"  # copies the engine's sources into r/src/core, for R CMD build
(cd "$work" && R CMD build --no-build-vignettes "$repo/r")
tarball="$work/rpqa_$version.tar.gz"

# Installed from the unpacked tarball, which keeps the objects for the look at the kernels.
mkdir "$work/lib" "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
start=$(date +%s)
if ! R CMD INSTALL -l "$work/lib" "$work/unpacked/rpqa" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
echo "installed in $(($(date +%s) - start)) s (MAKEFLAGS=$MAKEFLAGS)"

# Under R's compiler flags too, no kernel may define a symbol outside its namespace.
kernels=""
for object in "$work"/unpacked/rpqa/src/core/kernel_*.o; do
  ns=$(basename "$object" .o); ns=${ns#kernel_}; ns=${ns%_*}
  kernels="$kernels${kernels:+|}$ns=$object"
done
cmake -DNM=nm "-DKERNELS=$kernels" -P "$repo/tests/tools/kernel_symbols.cmake"

(cd "$work" && Rscript -e "library(testthat); library(rpqa, lib.loc = '$work/lib');
  test_dir('$repo/r/tests/testthat', reporter = 'summary', stop_on_failure = TRUE)")

# The check takes the installation above (its log is scanned for compiler warnings).
start=$(date +%s)
(cd "$work" && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual \
   --install="check:$work/install.log" --library="$work/lib" "$tarball") | tee "$work/check.out"
echo "checked in $(($(date +%s) - start)) s"
status=$(grep '^Status: ' "$work/check.out" || true)
case "$status" in
  "Status: OK" | "Status: "[0-9]" NOTE" | "Status: "[0-9]" NOTEs") ;;
  *) echo "r_package.sh: R CMD check: ${status:-no status}" >&2
     cat "$work/rpqa.Rcheck/00check.log" >&2
     exit 1 ;;
esac
