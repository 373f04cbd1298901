// TREND on the command line (--trend, --trend-border): the checks of the settings and the line
// after the RQA block.
#pragma once

#include <string>

#include "cli/options.h"

class rp;

/// Takes the value of --trend-border into s.scan.trend_border (a whole number of 0 or more); an
/// unusable value leaves it alone and records the fault in s.trend_error.
void set_trend_border(run_settings& s, const std::string& value);

/// Checks made before the data is read: a faulty --trend-border, and the combinations that are
/// refused (ERROR, false).
bool check_trend_settings(const run_settings& s);

/// "TREND=<slope>" (NaN when it is undefined), the line printed after the RQA block.
std::string trend_line(double trend);

/// With --trend: the line of `plot` on stdout (also under -s and with -o).
void print_trend(const rp& plot);
