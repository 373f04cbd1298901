// The module's sweeps: windows, many thresholds and the threshold of a fixed recurrence rate,
// on a series prepared once. Plain inputs in, one row of measures per window and threshold out.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "python/analysis.h"

/// One sweep as the module asks for it.
struct sweep_request {
  /// Series and settings: base.p.e is the threshold when neither a rate nor thresholds are
  /// given (negative: distance plots); base.p.rate (with has_rate), thresholds (every window
  /// gets each of them), window (embedded vectors per window, >= 1; 0: the whole plot), step
  /// (>= 1; 0: the window) and choose_only (with a rate: only choose the thresholds) shape the
  /// sweep. Its points and dense are not read.
  analysis_request base;
  bool has_rate = false;  ///< choose each plot's threshold by base.p.rate, in (0, 1)
};

/// Everything a sweep returns: one row per window and threshold, windows in order and the
/// thresholds in their given order within each window.
struct sweep_result {
  analysis_status status = analysis_status::ok;
  std::string message;                ///< why the status is not ok
  std::vector<std::string> warnings;  ///< notes for the caller, in order
  int64_t nvec = 0;                   ///< embedded vectors of the whole series
  std::vector<int64_t> start, end;    ///< 0-based first vector of the window, and one past its last
  std::vector<float> e;               ///< threshold each row used (0.001 under order patterns)
  std::vector<rqa_measures> rows;     ///< measures of each row; zeros when choose_only
};

/// The checks of a sweep before any work: the text of the first problem, or empty when fine.
std::string check_sweep_request(const sweep_request& req);

/// Runs a checked sweep; `out.status` tells how it ended (cancelled when `cancel` was set).
/// Throws std::bad_alloc when memory runs out.
void run_sweep_analysis(const sweep_request& req, sweep_result& out,
                        const std::atomic<bool>* cancel);
