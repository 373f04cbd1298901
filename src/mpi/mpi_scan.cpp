#include "mpi/mpi_scan.h"

#include <mpi.h>

#include <cstdint>
#include <ctime>

#include "rp/kernel/scan_kernel.h"

namespace mpi_scan {

namespace {

// What rank 0 orders the others to do next; sent to all at once.
enum class order : int64_t { finish = 1, scan = 2 };

struct order_message {
  int64_t what = 0;
  int64_t value = 0;  // finish: the exit status
};

// A rank waiting for rank 0 would spin in a blocking call and take a core from the ranks that
// work (several ranks may share a node's cores): it polls a nonblocking broadcast and sleeps
// between polls.
void wait_polling(MPI_Request& request) {
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (done == 0) {
    const timespec pause = {0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

void send_order(order_message& m) {
  MPI_Request request;
  MPI_Ibcast(&m, 2, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
}

}  // namespace

void root_scan(void*, const scan_input& in, scan_output& out) { run_scan(in, out); }

void finish(int status) {
  order_message m;
  m.what = static_cast<int64_t>(order::finish);
  m.value = status;
  send_order(m);
}

int serve() {
  for (;;) {
    order_message m;
    MPI_Request request;
    MPI_Ibcast(&m, 2, MPI_INT64_T, 0, MPI_COMM_WORLD, &request);
    wait_polling(request);
    if (m.what == static_cast<int64_t>(order::finish)) return static_cast<int>(m.value);
    // An order this rank does not know: the job cannot go on consistently.
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

}  // namespace mpi_scan
