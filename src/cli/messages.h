// Console diagnostics of one run and the exit status they lead to.
#pragma once

#include <string>

/// Writes "ERROR: " + msg and a line end to stderr, flushes, and makes the exit status 1.
void report_error(const std::string& msg);

/// Writes "WARNING: " + msg and a line end to stderr and flushes; the exit status is unchanged.
void report_warning(const std::string& msg);

/// Makes the exit status 1 for a failure whose message was printed elsewhere (the writers).
void record_failure();

/// 0 while nothing failed, else 1.
int exit_status();
