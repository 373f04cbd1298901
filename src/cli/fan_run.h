// A run with a fixed amount of nearest neighbours (--fan, --local-rr): each column of the plot
// its own threshold, chosen by the scan.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "rp/rp.h"

/// --fan or --local-rr was given.
bool is_fan_run(const run_settings& s);

/// Checks made before the data is read: the combinations that are refused (ERROR, false) and
/// the -e that is ignored (WARNING). `mpi`: the run is rp_mpi's.
bool check_fan_settings(const run_settings& s, bool mpi);

/// Lines the parameter block adds for --fan or --local-rr ('\n'-ended; empty without them):
/// the neighbours K of each column of a plot of nvec vectors.
std::string fan_parameter_lines(const run_settings& s, int64_t nvec);

/// The one WARNING of a run whose plot has columns that count fewer pairs than K.
void report_fan_short_columns(const run_settings& s, const rp& plot);
