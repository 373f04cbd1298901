/*
 * Prints diagnostics to stderr and keeps one process-wide status that failures raise to 1.
 */
#include "cli/messages.h"

#include <iostream>

namespace {
// Nothing here resets it, so one failure outlasts later successes.
int status = 0;
}

void report_error(const std::string& msg) {
  std::cerr << "ERROR: " << msg << '\n' << std::flush;
  status = 1;
}

void report_warning(const std::string& msg) {
  std::cerr << "WARNING: " << msg << '\n' << std::flush;
}

void record_failure() { status = 1; }

int exit_status() { return status; }
