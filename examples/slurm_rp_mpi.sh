#!/bin/bash
# Example Slurm batch script for rp_mpi: one MPI rank per node, its OpenMP threads on the
# node's cores. Submit with `sbatch examples/slurm_rp_mpi.sh`; adjust the partition, the time
# and the paths to your site.
#SBATCH --job-name=rp_mpi
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=64
#SBATCH --time=01:00:00
#SBATCH --output=rp_mpi_%j.out
#SBATCH --error=rp_mpi_%j.err
#
# Several ranks per node instead (two of 32 CPUs on a node of 64):
#   #SBATCH --ntasks-per-node=2
#   #SBATCH --cpus-per-task=32
# The lines below then give each rank its 32 CPUs, its threads one a core on them.

set -euo pipefail

# Threads per rank: the CPUs Slurm gave each task (rp_mpi also reads them from its CPU mask
# and its cgroup, and takes no more whatever this says).
export OMP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-1}
# Each thread on a core of its own, within the rank's CPUs: with several ranks per node their
# threads do not take each other's cores.
export OMP_PLACES=cores
export OMP_PROC_BIND=close

# Only rank 0 reads the input files and writes the outputs: give paths on a file system that
# the first node sees (the working folder of the job is the usual choice).
# --mpi=pmix: Debian's Open MPI starts its ranks through PMIx (without it, where the
# cluster's MpiDefault is not pmix, every rank fails in MPI_Init); --cpu-bind=cores binds each
# task to its --cpus-per-task CPUs. Slurm 22.05 (Debian 12) does not pass the batch's
# --cpus-per-task on to srun: without it here each task gets one CPU, and runs one thread.
srun --mpi=pmix --cpus-per-task="$OMP_NUM_THREADS" --cpu-bind=cores \
  ./build/rp_mpi -i series.txt -m 3 -t 5 -e 0.5 -s -o results.txt
