// One sweep: windows on the main diagonal of a plot, each at many thresholds or at the threshold
// of a fixed recurrence rate, cut into units of work whose rows go to a sink. The command line,
// the Python module and the MPI driver word and write the rows; the loop is this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sweep_scan.h"
#include "engine/threshold.h"

namespace engine {

/// What a sweep scans: `windows` windows of `width` vectors, `step` vectors apart from the
/// first on, each at every one of `thresholds` or, with a rate, at the threshold of that rate
/// chosen for the window. A unit of work is one group of up to `group` thresholds of one window
/// (scanned together, each distance once); with a rate, one window.
struct sweep_plan {
  int64_t width = 0, step = 0, windows = 0;
  std::vector<float> thresholds;  ///< every window's; not read with a rate
  double rate = 0;                ///< > 0: each window's threshold chosen for this rate
  size_t group = 1;               ///< thresholds of one unit (>= 1)
  bool choose_only = false;       ///< with a rate: choose the thresholds, scan nothing

  /// Rows of one window: its thresholds, or 1 with a rate.
  size_t per_window() const { return rate > 0 ? 1 : thresholds.size(); }
  /// Units of one window.
  int64_t groups_per_window() const;
  /// Units of the whole sweep, windows in order and each window's groups in order.
  int64_t units() const { return windows * groups_per_window(); }
  /// Rows of unit u (its thresholds).
  size_t rows_of(int64_t u) const;
};

/// The plan of a sweep over `nvec` vectors as `p` asks for it: windows of p.window vectors (0:
/// the whole plot) p.step apart (0: p.window), at p.thresholds (empty: p.e alone) or at p.rate
/// (> 0), the thresholds of a window grouped by up to kMaxThresholdGroup (a unit's thresholds
/// are then scanned in one pass or one by one, as sweep_scanner::scan_thresholds finds
/// cheaper), p.choose_only. False when the window does not fit the series (it is below 1 or
/// longer than nvec): nothing may be scanned then.
bool plan_sweep(int64_t nvec, const params& p, sweep_plan& plan);

/// Smaller groups of thresholds where the windows are fewer than `parts`, so that a sweep spread
/// over that many processes gives each some work. The rows do not change: a group's scan gives
/// every threshold what a scan of its own gives it.
void spread_groups(sweep_plan& plan, int parts);

/// One unit as its sink sees it.
struct sweep_unit {
  int64_t index = 0;   ///< the unit (0 ... plan.units() - 1)
  int64_t window = 0;  ///< its window (0-based)
  int64_t first = 0;   ///< the window's first vector (0-based)
  int64_t width = 0;   ///< the window's vectors
  size_t j0 = 0;       ///< the unit's first threshold, counted in its window
  size_t count = 0;    ///< the unit's thresholds
  const float* e = nullptr;  ///< the window's thresholds (with a rate: the one chosen)
};

/// Receives the rows of the units a sweep runs. The units may run on several threads at once;
/// the calls of one unit come from one thread, in order: start, then row for j = j0 ... j0 +
/// count - 1. Either returning false stops the sweep: the rest of the unit and the units after
/// it are left out (those before it still end).
class sweep_sink {
 public:
  virtual ~sweep_sink() = default;
  /// Before the unit's thresholds are scanned.
  virtual bool start(const sweep_unit&) { return true; }
  /// Threshold j of the window, scanned into `result` (its e is the threshold used, 0.001
  /// under order patterns); null under choose_only.
  virtual bool row(const sweep_unit& u, size_t j, const rp* result) = 0;
};

/// Runs the units first, first + stride, ... of `plan` (stride >= 1) on `scanner`, several at
/// once where the windows are small (each worker with result objects of its own), and hands
/// their rows to `sink`. The windows whose rate found fewer pairs than it asks for are noted in
/// `short_windows`. Rethrows what a scan or the sink throws (std::bad_alloc).
void run_sweep_units(const sweep_scanner& scanner, const sweep_plan& plan, int64_t first,
                     int64_t stride, sweep_sink& sink, short_rate_windows& short_windows);

}  // namespace engine
