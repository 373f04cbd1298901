// rp: recurrence plots and recurrence quantification analysis from the command line.
#include <iostream>
#include <new>

#include "cli/run.h"

#ifdef RP_USE_REFERENCE_SCAN
#include "rp/kernel/scan_kernel.h"
#endif

int main(int argc, char* argv[]) {
#ifdef RP_USE_REFERENCE_SCAN
  // The comparison build: same front end, straightforward scan.
  set_scan_engine(scan_engine::reference);
#endif
  // A plot too large for memory (a long series, a wide threshold, -r keeping every point) ends
  // with a message and status 1 instead of an abort.
  try {
    return rp_main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "ERROR: out of memory" << std::endl;
    return 1;
  }
}
