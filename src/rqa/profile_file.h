// The profile file: tab-separated, a header row, then one row per lag.
#pragma once

#include <cstdint>
#include <string>

#include "rqa/diagonal_profile.h"

/// "#lag\tpairs\tRR\tDET\tL\tL_max\n"; with `windowed`, "#start\tend\t" first and "lag"
/// without its "#".
std::string profile_header(bool windowed);

/// The rows of one profile: the lag, the pairs, RR, DET and L in the fewest digits that read
/// back as the same double ("nan" for the rate of a diagonal without pairs), L_max; with
/// start > 0, led by start and end (vectors counted from 1).
std::string profile_rows(const engine::profile_result& profile, int64_t start = 0,
                         int64_t end = 0);

/// The console line that names the lag of the largest rate: "Largest diagonal RR: R at lag L
/// (lags -W ... W)", or "Largest diagonal RR: 0, no recurrence at lags -W ... W"; ended by a
/// line end.
std::string profile_console_line(const engine::profile_result& profile);
