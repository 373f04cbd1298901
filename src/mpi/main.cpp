// rp_mpi: the command line of rp on several processes (mpirun -np K rp_mpi <options>, or srun).
// Rank 0 runs the program's whole flow: it reads the files, shows every text and frame and
// writes every file, byte for byte as rp does. The other ranks wait for its orders: a scan to
// take part in, the blocks of a point pass to scan for its writers, the units of a sweep, or
// the end of the run with rp's exit status.
#include <mpi.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <iostream>
#include <new>

#include "cli/process.h"
#include "cli/run.h"
#include "mpi/mpi_scan.h"
#include "mpi/mpi_sweep.h"
#include "rp/rp.h"
#include "engine/thread_count.h"

int main(int argc, char* argv[]) {
  prepare_process();  // before the MPI runtime opens anything
  int provided = 0;
  // OpenMP threads inside a rank; only the thread that started the rank calls MPI.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
#if defined(__GLIBC__)
  // Under the MPI runtime the allocator maps every large buffer afresh and unmaps it when freed,
  // and the point pass's block scans take and free a few MB each, hundreds of times: the page
  // faults cost more than the scans. Buffers up to 32 MB come from the heap instead, which keeps
  // up to 64 MB of freed memory for the next block.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  MPI_Errhandler on_error;
  MPI_Comm_create_errhandler(mpi_scan::on_mpi_error, &on_error);
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, on_error);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);

  int status = 1;
  if (rank == 0) {
    const rp_scanner scanner = {mpi_scan::root_scan, nullptr, mpi_scan::root_points};
    const sweep_spreader sweeps = {mpi_scan::root_sweep};
    try {
      status = rp_main(argc, argv, &scanner, &sweeps);
    } catch (const std::bad_alloc&) {
      std::cerr << "ERROR: out of memory" << std::endl;
      status = 1;
    }
    status = finish_process(status);
    mpi_scan::finish(status);
  } else {
    engine::plan_threads(0);  // as rank 0's settle_threads, without its messages
    status = mpi_scan::serve();
  }
  MPI_Finalize();
  return status;
}
