// The estimates a run adds to its plot: K2 and D2 of the threshold scans (--k2) and the
// recurrence lacunarity (--lacunarity, --box-sizes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

class rp;

/// Takes the value of --box-sizes into `s` ("2,4,8" or A:B:N, whole numbers from 1 up); an
/// unusable value leaves the sizes alone and records the fault in s.estimate_error.
void set_box_sizes(run_settings& s, const std::string& value);

/// Checks made before the data is read: a faulty --box-sizes, and the combinations that are
/// refused (ERROR, false).
bool check_estimate_settings(const run_settings& s);

/// Once the plot's size is known, before the scan: the box sizes fit it (the window's with
/// --window). False after an ERROR.
bool check_box_sizes_fit(const run_settings& s, int64_t nvec);

/// With --k2: the lines of the estimates of `plot` on stdout (also under -s). False after an
/// ERROR.
bool print_k2_d2(const rp& plot);

/// With --lacunarity: the rows of the plot of the series, or of each window of --window, as
/// the file holds them (empty without --lacunarity, or when the window does not fit). False
/// after an ERROR.
bool lacunarity_text(const run_settings& s, const std::vector<float>& x,
                     const std::vector<float>& y, int ncols, int64_t nvec, std::string& text);

/// Writes the text (temporary file and rename) and announces the file unless -s; nothing for
/// an empty text. False after an ERROR.
bool write_lacunarity(const run_settings& s, const std::string& text);
