#!/bin/bash
# A throw-away single-node Slurm on this machine, to run the README's cluster commands:
#   bash tests/tools/slurm_check.sh [build folder] [--start]
# (--start: only start the daemons and leave them running, printing the SLURM_CONF to export
# and the process ids to kill afterwards, to try commands by hand.)
# Needs root and Debian's slurmctld, slurmd, slurm-client and munge (and rp_mpi built).
# Everything lives in a temporary folder: a munge key, munged on its own socket, a slurm.conf
# with this host (127.0.0.1) as controller and node, slurmctld and slurmd on free loopback
# ports. Checks that srun --mpi=pmix and an sbatch of examples/slurm_rp_mpi.sh give rp's
# results file, and that a task of 2 CPUs takes 2 threads. Stops its daemons on every exit.
# Prints "N passed, N failed"; exit 0 when all passed, 77 when Slurm is not installed.
set -u

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
start_only=no
[ "${2:-}" = --start ] && start_only=yes
rp="$build/rp"
rp_mpi="$build/rp_mpi"

for tool in munged mungekey slurmctld slurmd srun sbatch scontrol; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
    echo "slurm_check: $tool missing (apt-get install slurmctld slurmd slurm-client munge)"
    exit 77
  fi
done
if [ ! -x "$rp" ] || [ ! -x "$rp_mpi" ]; then
  echo "slurm_check: $rp or $rp_mpi not built" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ]; then
  echo "slurm_check: needs root (the daemons run as root here)" >&2
  exit 1
fi
PATH="$PATH:/usr/sbin"

work=$(mktemp -d /tmp/rp_slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop() {
  # Only the daemons this script started, by their process ids.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: one test
  if "${@:2}"; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
  fi
}
finish() {
  echo "slurm_check: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit $?
}

# Two free ports on the loopback interface.
read -r ctld_port slurmd_port < <(python3 - <<'EOF'
import socket
ports, socks = [], []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
    ports.append(s.getsockname()[1])
print(*ports)
EOF
)

# munge: its own key, socket and files.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
mungekey -c -k "$work/munge/munge.key" >/dev/null 2>&1 ||
  dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/pid" --log-file="$work/munge/log" --seed-file="$work/munge/seed"
for _ in $(seq 50); do [ -s "$work/munge/pid" ] && break; sleep 0.1; done
[ -s "$work/munge/pid" ] && pids+=("$(cat "$work/munge/pid")")

host=$(hostname -s)
node_line=$(slurmd -C | head -1)  # NodeName=HOST CPUs=... as slurmd sees this machine
cpus=$(echo "$node_line" | sed -n 's/.*CPUs=\([0-9]*\).*/\1/p')
mkdir -p "$work/state" "$work/spool" "$work/job"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=rpcheck
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
MpiDefault=pmix
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
$node_line NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=10 State=UP
EOF

slurmctld -i && sleep 0.5
slurmd
for _ in $(seq 50); do [ -s "$work/slurmctld.pid" ] && [ -s "$work/slurmd.pid" ] && break; sleep 0.1; done
for f in slurmctld slurmd; do [ -s "$work/$f.pid" ] && pids+=("$(cat "$work/$f.pid")"); done
idle=no
for _ in $(seq 100); do
  if sinfo -h -o %t 2>/dev/null | grep -qx idle; then idle=yes; break; fi
  sleep 0.2
done
check "a node of $cpus CPUs is idle" test "$idle" = yes
if [ "$idle" != yes ]; then
  tail -5 "$work/slurmctld.log" "$work/slurmd.log" "$work/munge/log" 2>/dev/null
  finish
fi
if [ "$start_only" = yes ]; then
  trap - EXIT
  echo "export SLURM_CONF=$SLURM_CONF"
  echo "daemons: ${pids[*]} (kill them, then rm -rf $work)"
  exit 0
fi

# The data: a logistic-map series of 3000 samples, and rp's results file.
cd "$work/job" || finish
python3 -c "
v = 0.4
for _ in range(3000):
    v = 3.9 * v * (1 - v)
    print(f'{v:.6f}')
" >series.txt
args=(-i series.txt -m 3 -t 5 -e 0.3 -s)
OMP_NUM_THREADS=2 "$rp" "${args[@]}" -o rp.txt -r rp_points.txt

# srun as the README gives it: two tasks of 2 CPUs each.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
timeout 120 srun --mpi=pmix -n 2 --cpus-per-task=2 --cpu-bind=cores \
  "$rp_mpi" "${args[@]}" -o srun.txt -r srun_points.txt >srun.out 2>srun.err
check "srun --mpi=pmix runs rp_mpi" test $? = 0
check "srun: the results file is rp's" cmp -s rp.txt srun.txt
check "srun: the point list is rp's" cmp -s rp_points.txt srun_points.txt
# Each task's CPU mask and the threads rp_mpi takes on it: an OMP_NUM_THREADS above the mask
# is cut to it, with a warning that names the count.
timeout 60 srun --mpi=pmix -n 2 --cpus-per-task=2 --cpu-bind=cores \
  grep Cpus_allowed_list /proc/self/status >masks.out 2>&1
check "srun: each task may run on 2 CPUs" \
  test "$(awk '{print $2}' masks.out | awk -F'[-,]' '{print ($2 == "" ? 1 : $2 - $1 + 1)}' |
          sort -u)" = 2
OMP_NUM_THREADS=64 timeout 120 srun --mpi=pmix -n 2 --cpus-per-task=2 --cpu-bind=cores \
  "$rp_mpi" "${args[@]}" -o srun64.txt >srun64.out 2>srun64.err
check "srun: a task of 2 CPUs takes 2 threads" \
  grep -q "asks for 64 threads, but this process may run on 2 processors; using 2" srun64.err
check "srun: the results do not depend on the threads" cmp -s rp.txt srun64.txt

# sbatch of the example script, its resources and paths adapted to this node.
sed -e 's/^#SBATCH --nodes=.*/#SBATCH --nodes=1/' \
    -e 's/^#SBATCH --ntasks-per-node=.*/#SBATCH --ntasks-per-node=2/' \
    -e 's/^#SBATCH --cpus-per-task=.*/#SBATCH --cpus-per-task=2/' \
    -e 's/^#SBATCH --time=.*/#SBATCH --time=00:05:00/' \
    -e "s|^  \./build/rp_mpi -i series.txt -m 3 -t 5 -e 0.5 -s -o results.txt|  $rp_mpi ${args[*]} -o batch.txt|" \
    "$src/examples/slurm_rp_mpi.sh" >batch.sh
job=$(timeout 120 sbatch --parsable --wait batch.sh 2>sbatch.err)
check "sbatch of the example script ends well" test $? = 0
check "sbatch: the results file is rp's" cmp -s rp.txt batch.txt
check "sbatch: no error output" test ! -s "rp_mpi_${job}.err"
for f in srun.err srun64.err sbatch.err "rp_mpi_${job}.out" "rp_mpi_${job}.err"; do
  if [ -s "$f" ] && [ "$failed" != 0 ]; then echo "--- $f"; head -20 "$f"; fi
done
finish
