// --e-scale on the command line: its refusals before the data is read, the scale found once it
// is, and its line in the parameter block.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

/// The combinations --e-scale refuses (ERROR, false): a distance plot, the norms whose
/// threshold no scale changes, --rr, and std with a joint plot. True without --e-scale.
bool check_scale_settings(const run_settings& s);

/// Finds the scale over the series as read and scales -e and --thresholds by it (ERROR, false,
/// when the data give none: a standard deviation of 0 or NaN, no counted pair, all at distance
/// 0). Nothing to do without --e-scale.
bool apply_scale(run_settings& s, const std::vector<float>& x, const std::vector<float>& y,
                 int ncols);

/// "<the block's indent>threshold scale        std = 0.72335...\n" after apply_scale, else empty.
std::string scale_parameter_line(const run_settings& s);
