// rp: recurrence plots and recurrence quantification analysis from the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>

#include "cli/run.h"

#ifdef RP_USE_REFERENCE_SCAN
#include "rp/kernel/scan_kernel.h"
#endif

namespace {

// A descriptor 0, 1 or 2 that the caller left closed (daemons, some cron setups) would be
// taken by the first file this run opens, and the console text would land in that file: the
// progress meter inside an image. /dev/null keeps them taken.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// True when everything written on stdout reached it: a run whose only result is the console
// report must not end with status 0 when that report was lost (a full disk, /dev/full).
bool stdout_delivered() {
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && !std::ferror(stdout) && !std::cout.fail();
}

}  // namespace

int main(int argc, char* argv[]) {
  hold_standard_descriptors();
  // At the file-size limit a write then fails with an error the writers report (and the
  // results file takes back its partial row) instead of the signal ending the run unannounced.
  std::signal(SIGXFSZ, SIG_IGN);
#ifdef RP_USE_REFERENCE_SCAN
  // The comparison build: same front end, straightforward scan.
  set_scan_engine(scan_engine::reference);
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
  if (!stdout_delivered()) {
    std::cerr << "ERROR: could not write the standard output" << std::endl;
    if (status == 0) status = 1;
  }
  return status;
}
