// Runs that make many results: windows (--window, --step), many thresholds (--thresholds),
// and the threshold chosen for a fixed recurrence rate (--rr).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/sweep_run.h"

/// Takes the value of --rr, --window, --step or --thresholds (`name` without dashes) into
/// `s`. An unusable value leaves the setting alone and records the first such fault in
/// s.sweep_error. Prints nothing.
void set_sweep_option(run_settings& s, const std::string& name, const std::string& value);

/// The -n option that names a norm in messages ("-n OP"; "-n" for the others).
const char* norm_option(norm n);

/// "<label padded> <name> = <value>\n" in the layout of the parameter block.
std::string parameter_line(const std::string& label, const std::string& name,
                           const std::string& value);

/// The one progress bar of a run of many scans: a frame before every item at the schedule of
/// the scan's meter, and the closing frame with a line end; nothing unless `on`.
struct sweep_progress {
  int64_t total;
  bool on;
  const char* label = "Calculate recurrence points";
  void before(int64_t done) const;
  void finish() const;
};

/// The first of -r, -p, -q that names a file of one plot ("-r", ...), or null.
const char* plot_file_option(const run_settings& s);

/// A run with windows or several thresholds: one result per window and threshold.
bool is_sweep(const run_settings& s);

/// Checks made before the data is read: the values of the new options, the combinations
/// that are refused (ERROR, false) and those that ignore something (WARNING).
bool check_sweep_settings(const run_settings& s);

/// Lines added to the parameter block by --window, --step, --thresholds and --rr ('\n'-ended).
std::string sweep_parameter_lines(const run_settings& s);

/// Before a plain run: a results file that holds sweep rows is refused with an ERROR (false).
bool plain_results_file_ok(const run_settings& s);

/// A plain run with --rr: sets s.scan.e to the threshold of the rate (WARNING when fewer pairs
/// can recur than the rate asks for). False after an ERROR.
bool choose_rate_threshold(run_settings& s, const std::vector<float>& x,
                           const std::vector<float>& y, int ncols);

/// What a sweep's rows are written as: results rows, or console blocks (none when silent).
struct sweep_text_settings {
  int64_t l_min = 2, v_min = 2;
  std::string delimiter = "\t";
  bool to_file = false;
  bool silent = false;
};

/// The text of units first, first + stride, ... of `plan` into texts[u] (texts gets one entry
/// per unit of the plan; the others' stay as they were): results rows or console blocks. tick()
/// is called before every row, from the workers' threads (it must take a lock of its own).
void sweep_texts(const engine::sweep_scanner& scanner, const engine::sweep_plan& plan,
                 const sweep_text_settings& text, int64_t first, int64_t stride,
                 std::vector<std::string>& texts, engine::short_rate_windows& short_windows,
                 const std::function<void()>& tick);

/// A sweep as run_sweep hands it to a spreader: the scanner of this process, the series as read
/// (for other processes to prepare their own), the settings, the plan (which the spreader may
/// regroup with spread_groups) and the text settings.
struct sweep_job {
  const engine::sweep_scanner& scanner;
  const std::vector<float>& x;
  const std::vector<float>& y;
  const engine::params& settings;  ///< the scanner's, ncols those of the data
  engine::sweep_plan& plan;
  const sweep_text_settings& text;
};

/// Runs the units of a sweep on several processes (rp_mpi): fills `texts` as sweep_texts would
/// for every unit, calls tick() once before each row (on this thread or as sweep_texts does)
/// and notes the short-rate windows of every process. False, having done nothing, to leave
/// the sweep to this process.
struct sweep_spreader {
  bool (*run)(const sweep_job& job, std::vector<std::string>& texts,
              engine::short_rate_windows& short_windows, const std::function<void()>& tick);
};

/// The whole of a sweep once the data is read and checked: report, scans, console blocks or
/// results rows. Returns the exit status.
/// With a spreader, its processes scan the units (null: this process alone).
int run_sweep(run_settings& s, std::vector<float> x, std::vector<float> y, int ncols,
              int64_t nvalues, std::time_t start, const sweep_spreader* spreader = nullptr);
