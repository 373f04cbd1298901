// The test against surrogates (--surrogates N, --surrogate-method, --seed,
// --surrogate-summary, --surrogates-out): wording, files and exit status.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "cli/options.h"

/// Takes the value of one of the options (`name` without dashes) into `s`; an unusable value
/// leaves the setting alone and records the first such fault in s.error. Prints nothing.
void set_surrogate_option(surrogate_settings& s, const std::string& name, const std::string& value);

/// A run with --surrogates.
bool is_surrogate_run(const run_settings& s);

/// Checks made before the data is read (ERROR, false): faulty values, companions without
/// --surrogates, a method this build cannot make, and what a surrogate run cannot combine.
bool check_surrogate_settings(const run_settings& s);

/// The whole of a surrogate run once the data is read and checked (and --rr has chosen e):
/// report, scans, console table, results rows and files. Returns the exit status.
int run_surrogates(const run_settings& s, const std::vector<float>& x, const std::vector<float>& y,
                   int ncols, int64_t nvalues, std::time_t start);
