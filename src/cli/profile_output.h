// The diagonal-wise recurrence profile of a run (--profile, --lags).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "rqa/diagonal_profile.h"

/// Takes the value of --lags into `s` (a whole number); an unusable value leaves it alone and
/// records the fault in s.profile_error.
void set_profile_lags(run_settings& s, const std::string& value);

/// Checks made before the data is read: a faulty --lags, and the combinations that are
/// refused (ERROR, false).
bool check_profile_settings(const run_settings& s);

/// Once the plot's size is known, before the scan: W fits the plot (the window's with
/// --window). False after an ERROR.
bool check_profile_lags_fit(const run_settings& s, int64_t nvec);

/// What a run's profiles are: the file's text and, for the console, the plot's profile.
struct profile_output {
  std::string text;               ///< the file; empty without --profile
  engine::profile_result whole;   ///< the profile of the plot (not of windows)
};

/// With --profile: the profile of the plot of the series, or of each window of --window, as
/// the file holds it (empty without --profile, or when the window does not fit). False after
/// an ERROR.
bool profile_text(const run_settings& s, const std::vector<float>& x, const std::vector<float>& y,
                  int ncols, int64_t nvec, profile_output& out);

/// Unless -s, the line that names the lag of the largest rate of a plain run's profile.
void print_profile_line(const run_settings& s, const profile_output& out);

/// Writes the text (temporary file and rename) and announces the file unless -s; nothing for
/// an empty text. False after an ERROR.
bool write_profile(const run_settings& s, const profile_output& out);
