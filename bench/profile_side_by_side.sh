#!/bin/sh
# What --profile adds to a plain run, side by side: the Roessler series of bench/roessler.cpp at
# N samples, m = 3, t = 6, e = 1.2 (RR about 3.4 %), full RQA into a results file, then the same
# run with --profile at the default lags (W = nvec / 10); and the cross plot of that series
# against the series of another seed, without and with --profile. The runs alternate, REPS
# rounds (default 5); medians of whole-process wall time, CPU time and peak RSS.
#
#   bench/profile_side_by_side.sh RP [N] [OTHER_RP] [LAGS]
#
# With OTHER_RP (the rp of main, say) its plain and --profile runs join each round and must
# write the same results rows and the same profile files. LAGS sets --lags (default: nvec / 10). Set OMP_NUM_THREADS for a fixed thread
# count.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rp=${1:?usage: profile_side_by_side.sh RP [N] [OTHER_RP] [LAGS]}
n=${2:-100237}
other=${3:-}
lags=${4:-}
REPS=${REPS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -o "$work/roessler" "$here/roessler.cpp"
"$work/roessler" "$n" > "$work/x.txt"
"$work/roessler" "$n" 2 > "$work/y.txt"
lag_option=""
[ -n "$lags" ] && lag_option="--lags $lags"

# run NAME BINARY ARGS...: appends "wall cpu rss_mb" of one run to $work/NAME.t
run() {
  name=$1
  bin=$2
  shift 2
  rm -f "$work/$name.out"
  t0=$(date +%s%N)
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$bin" -i "$work/x.txt" -m 3 -t 6 -e 1.2 -l 2 -s \
    -o "$work/$name.out" "$@" > "$work/$name.stdout"
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" '{ printf "%.3f %.3f %.1f\n", (b - a) / 1e9, $1 + $2, $3 / 1024 }' \
    "$work/time" >> "$work/$name.t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "CPU: $cpu; $(getconf _NPROCESSORS_ONLN) processors online, this run may use $(OMP_NUM_THREADS= nproc); OMP_NUM_THREADS=${OMP_NUM_THREADS:-unset}; N = $n; REPS=$REPS; lags ${lags:-nvec/10}"
names="other plain other_profile profile other_crp crp other_crp_profile crp_profile"
for name in $names; do : > "$work/$name.t"; done
i=0
while [ "$i" -lt "$REPS" ]; do
  [ -n "$other" ] && run other "$other"
  run plain "$rp"
  # shellcheck disable=SC2086
  [ -n "$other" ] && run other_profile "$other" --profile "$work/other_rp_profile.txt" $lag_option
  # shellcheck disable=SC2086
  run profile "$rp" --profile "$work/rp_profile.txt" $lag_option
  [ -n "$other" ] && run other_crp "$other" -j "$work/y.txt"
  run crp "$rp" -j "$work/y.txt"
  # shellcheck disable=SC2086
  [ -n "$other" ] && run other_crp_profile "$other" -j "$work/y.txt" \
    --profile "$work/other_crp_profile.txt" $lag_option
  # shellcheck disable=SC2086
  run crp_profile "$rp" -j "$work/y.txt" --profile "$work/crp_profile.txt" $lag_option
  cmp -s "$work/plain.out" "$work/profile.out" || { echo "results differ with --profile" >&2; exit 1; }
  cmp -s "$work/crp.out" "$work/crp_profile.out" || { echo "CRP results differ with --profile" >&2; exit 1; }
  if [ -n "$other" ]; then
    cmp -s "$work/plain.out" "$work/other.out" || { echo "results differ from OTHER_RP" >&2; exit 1; }
    cmp -s "$work/crp.out" "$work/other_crp.out" || { echo "CRP results differ from OTHER_RP" >&2; exit 1; }
    cmp -s "$work/rp_profile.txt" "$work/other_rp_profile.txt" || { echo "profiles differ from OTHER_RP" >&2; exit 1; }
    cmp -s "$work/crp_profile.txt" "$work/other_crp_profile.txt" || { echo "CRP profiles differ from OTHER_RP" >&2; exit 1; }
  fi
  i=$((i + 1))
done
rows=$(($(wc -l < "$work/rp_profile.txt") - 1))
printf '%-34s %9s %9s %9s\n' run "wall s" "cpu s" "RSS MB"
for name in $names; do
  [ -s "$work/$name.t" ] || continue
  case $name in
    other) label="RP, OTHER_RP" ;; plain) label="RP" ;; profile) label="RP --profile ($rows lags)" ;;
    other_profile) label="RP --profile, OTHER_RP" ;; other_crp_profile) label="CRP --profile, OTHER_RP" ;;
    other_crp) label="CRP, OTHER_RP" ;; crp) label="CRP" ;; crp_profile) label="CRP --profile ($rows lags)" ;;
  esac
  printf '%-34s %9s %9s %9s\n' "$label" "$(cut -d' ' -f1 "$work/$name.t" | median)" \
    "$(cut -d' ' -f2 "$work/$name.t" | median)" "$(cut -d' ' -f3 "$work/$name.t" | median)"
done
