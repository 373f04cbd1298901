#!/usr/bin/env bash
# Installs the Python package rpqa as a user would: into a fresh virtualenv with pip, from the
# source tree (NumPy, scikit-build-core and pybind11 from the package index), then checks that
# it imports, gives the command line's numbers, builds a wheel that installs, and uninstalls.
#
#   tests/tools/venv_install.sh [python] [path/to/rp]    (defaults: python3, build/rp)
#
# The compile uses CMAKE_BUILD_PARALLEL_LEVEL jobs (default 2). Ends with "N passed, N failed".
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
python="${1:-python3}"
rp="${2:-$root/build/rp}"
case "$rp" in /*) ;; *) rp="$(pwd)/$rp" ;; esac
if [ ! -x "$rp" ]; then
  echo "venv_install.sh: no executable rp at '$rp'; build it first or pass its path" >&2
  exit 1
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
export PIP_DISABLE_PIP_VERSION_CHECK=1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check NAME COMMAND...: runs the command, counts it, shows its output when it fails
  local name="$1"
  shift
  if "$@" >"$work/out.txt" 2>&1; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    sed 's/^/    /' "$work/out.txt"
  fi
}

"$python" -m venv "$work/venv"
py="$work/venv/bin/python"
echo "venv: $("$py" --version) at $work/venv"
version="$(sed -n 's/^project(rp VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

# Everything runs outside the source tree, so that nothing is imported from it.
mkdir "$work/run"
cd "$work/run"
cp "$root/examples/lorenz_x.txt" .

check "pip install of the source tree" "$py" -m pip install "$root"
check "pip lists rpqa $version" sh -c "'$py' -m pip show rpqa | grep -qx 'Version: $version'"

# The numbers: the results row of the command line and the module's measures, as texts.
"$rp" -i lorenz_x.txt -m 3 -t 5 -e 1.5 -s -o cli.txt >/dev/null
cat >measures.py <<'PY'
import sys
import numpy as np
import rpqa
assert rpqa.__file__.startswith(sys.prefix), rpqa.__file__
r = rpqa.rqa(np.loadtxt("lorenz_x.txt"), m=3, t=5, e=1.5)
texts = []
for attr, _ in rpqa.MEASURES:
    v = getattr(r, attr)
    texts.append(str(v) if isinstance(v, int) else "NaN" if v != v else "%.6g" % v)
row = open("cli.txt").read().splitlines()[1].split("\t")
assert texts == row, (texts, row)
print(rpqa.__version__)
PY
check "import rpqa: the command line's 19 measures" "$py" measures.py
check "import rp warns and gives rpqa" "$py" -W error::DeprecationWarning -c '
import warnings
try:
    import rp
except DeprecationWarning as w:
    assert "rpqa" in str(w)
else:
    raise SystemExit("no DeprecationWarning")
warnings.simplefilter("ignore")
import rp, rpqa
assert rp is rpqa'

check "pip wheel" "$py" -m pip wheel --no-deps -w "$work/wheel" "$root"
cat >contents.py <<'PY'
import glob, sys, zipfile
wheels = glob.glob(sys.argv[1] + "/rpqa-*.whl")
assert len(wheels) == 1, wheels
names = zipfile.ZipFile(wheels[0]).namelist()
top = sorted({n.split("/")[0] for n in names})
assert top == ["rp", "rpqa", "rpqa-%s.dist-info" % sys.argv[2]], top
assert any(n.startswith("rpqa/_rp.") and n.endswith(".so") for n in names), names
assert "rpqa-%s.dist-info/licenses/LICENSE" % sys.argv[2] in names, names
assert not [n for n in names if "test" in n or n.endswith("/rp")], names
print("\n".join(names))
PY
check "the wheel holds the extension and the Python files only" \
  "$py" contents.py "$work/wheel" "$version"

check "pip uninstall" "$py" -m pip uninstall -y rpqa
check "gone after uninstall" sh -c "! '$py' -c 'import rpqa' 2>/dev/null"
check "pip install of the wheel" sh -c "'$py' -m pip install '$work'/wheel/rpqa-*.whl"
check "the wheel's rpqa: the command line's 19 measures" "$py" measures.py
check "pip uninstall of the wheel" "$py" -m pip uninstall -y rpqa

echo "venv install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
