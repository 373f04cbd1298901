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

set -euo pipefail

# Threads per rank: the cores Slurm gave each task.
export OMP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-1}
export OMP_PROC_BIND=close
export OMP_PLACES=cores

# Only rank 0 reads the input files and writes the outputs: give paths on a file system that
# the first node sees (the working folder of the job is the usual choice).
srun --cpu-bind=cores ./build/rp_mpi -i series.txt -m 3 -t 5 -e 0.5 -s -o results.txt
