// Console report of a run: files used, parameters, computation time.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"

/// "Used file: ..." or "Used files: ... and ..." with the value and column counts, and '\n'.
std::string used_files_line(const run_settings& s, int64_t nvalues, int ncols);

/// The parameter block, one '\n'-ended line per item; labels are 47 characters wide.
std::string parameter_block(const run_settings& s);

/// "\nComputation time: [D day ][H h ]M min S sec\n\n" for `seconds` elapsed (negative as 0).
std::string computation_time_line(int64_t seconds);
