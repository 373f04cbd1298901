// rp: recurrence plots and recurrence quantification analysis from the command line.
#include <iostream>
#include <new>

#include "cli/process.h"
#include "cli/run.h"

#ifdef RP_USE_REFERENCE_SCAN
#include "kernel/scan_kernel.h"
#endif

int main(int argc, char* argv[]) {
  prepare_process();
#ifdef RP_USE_REFERENCE_SCAN
  // The comparison build: same front end, straightforward scan.
  kernel::set_scan_engine(kernel::scan_engine::reference);
#endif
  // A plot too large for memory (a long series, a wide threshold, -r keeping every point) ends
  // with a message and status 1 instead of an abort.
  int status;
  try {
    status = rp_main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "ERROR: out of memory" << std::endl;
    status = 1;
  }
  return finish_process(status);
}
