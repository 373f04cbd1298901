// rp: recurrence plots and recurrence quantification analysis from the command line.
#include "cli/run.h"

#ifdef RP_USE_REFERENCE_SCAN
#include "rp/kernel/scan_kernel.h"
#endif

int main(int argc, char* argv[]) {
#ifdef RP_USE_REFERENCE_SCAN
  // The comparison build: same front end, straightforward scan.
  set_scan_engine(scan_engine::reference);
#endif
  return rp_main(argc, argv);
}
