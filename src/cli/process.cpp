/*
 * Brackets a run: the standard descriptors and SIGXFSZ are settled first, and the state of stdout
 * can change the exit status last.
 */
#include "cli/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, normally fd itself; the copy and close serve the other
    // case.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

int finish_process(int status) {
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout) && !std::cout.fail()) return status;
  std::cerr << "ERROR: could not write the standard output" << std::endl;
  return status == 0 ? 1 : status;
}
