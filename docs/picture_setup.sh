# The start of every docs/make_*.sh, sourced with the script's arguments ([path/to/rp], default
# build/rp): sets root (the repository), rp (the program, as an absolute path), rpqa_path (the
# Python package rpqa built beside it: <its folder>/python) and work (a temporary folder,
# removed when the script exits), and makes docs/img.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rp="${1:-$root/build/rp}"
case "$rp" in /*) ;; *) rp="$(pwd)/$rp" ;; esac
rpqa_path="$(dirname "$rp")/python"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs/img"
