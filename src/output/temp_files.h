// Temporary files written beside an output until they are complete, and the signals that must
// not leave them behind. A run stopped by SIGINT, SIGTERM or SIGHUP removes every temporary
// file still registered here, then ends as the signal would have ended it; within a
// signals_held section those signals wait until the section ends, so that a rename, a link or
// an append is done whole or not begun.
#pragma once

#include <string>

namespace rp_output {

/// Creates a new, empty temporary file in the folder of `target` (".<name>.<pid>.<n>.tmp"),
/// registered for removal on a signal. Returns its open write-only descriptor and sets `temp`
/// to its path; returns -1 with errno set when it cannot be made there.
int create_temp_beside(const std::string& target, std::string& temp);

/// Removes the temporary file (when it still exists) and its registration.
void remove_temp(const std::string& temp);

/// Drops the registration of a temporary file that has been renamed or linked away.
void forget_temp(const std::string& temp);

/// Removes every registered temporary file, for a driver about to end the process without
/// returning (an MPI abort). Safe in a signal handler.
void remove_unfinished_files();

/// While in scope SIGINT, SIGTERM and SIGHUP are held: on the thread that entered the section
/// they are blocked, and a handler installed by create_temp_beside on any thread keeps them for
/// the end of the section, where the last section to end acts on them. Sections nest.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;
};

}  // namespace rp_output
