// The units of a sweep, scanned on a series prepared once.
#include "engine/sweep_run.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "kernel/threshold_groups.h"

namespace engine {

// Rounds up: 10 thresholds in groups of 4 make 3 units.
int64_t sweep_plan::groups_per_window() const {
  const size_t g = std::max<size_t>(group, 1);
  return static_cast<int64_t>((per_window() + g - 1) / g);
}

// The last group of a window holds what is left: with 10 thresholds in groups of 4, unit 5 is the
// third of window 1, starts at threshold 8 and has 2 rows.
size_t sweep_plan::rows_of(int64_t u) const {
  const int64_t groups = groups_per_window();
  const size_t j0 = static_cast<size_t>(u % groups) * std::max<size_t>(group, 1);
  return std::min(std::max<size_t>(group, 1), per_window() - j0);
}

bool plan_sweep(int64_t nvec, const params& p, sweep_plan& plan) {
  plan = sweep_plan{};
  plan.width = p.window > 0 ? p.window : nvec;
  plan.step = p.step > 0 ? p.step : plan.width;
  if (plan.width < 1 || plan.width > nvec) return false;
  // Only whole windows count: 1000 vectors with width 300 and step 200 give 700 / 200 + 1 = 4
  // windows, and the last 100 vectors stay unread.
  plan.windows = (nvec - plan.width) / plan.step + 1;
  plan.rate = p.rate > 0 ? p.rate : 0;
  plan.thresholds = p.thresholds.empty() ? std::vector<float>{p.e} : p.thresholds;
  // (a unit holds no more thresholds than one pass takes: that also bounds the results a
  // worker holds at once, five histograms of nvec + 2 entries each)
  plan.group = std::min(plan.per_window(), static_cast<size_t>(kernel::kMaxThresholdGroup));
  plan.choose_only = p.choose_only;
  return true;
}

void spread_groups(sweep_plan& plan, int parts) {
  if (parts <= 1 || plan.windows >= parts || plan.per_window() <= 1) return;
  // (groups per window, so that all windows together make at least `parts` units)
  const int64_t groups = (parts + plan.windows - 1) / plan.windows;
  const size_t n = plan.per_window();
  // Two windows of 10 thresholds for 5 parts need 3 groups each, so groups of 4. The group never
  // grows past the size it had. The division by windows above relies on a plan that plan_sweep
  // accepted.
  plan.group = std::max<size_t>(1, std::min(plan.group, (n + groups - 1) / groups));
}

void run_sweep_units(const sweep_scanner& scanner, const sweep_plan& plan, int64_t first,
                     int64_t stride, sweep_sink& sink, short_rate_windows& short_windows) {
  const int64_t total = plan.units();
  if (stride < 1 || first < 0 || first >= total) return;
  // Of 10 units, first 1 and stride 4 leave three: 1, 5 and 9.
  const int64_t mine = (total - first + stride - 1) / stride;
  const int64_t groups = plan.groups_per_window();
  const size_t group = std::max<size_t>(plan.group, 1);
  const int workers = static_cast<int>(
      std::min<int64_t>(scanner.concurrent_scans(plan.width, group), mine));
  const sweep_scanner::worker_results results = scanner.make_results(workers, group);
  // The first unit that stopped: the units after it are not begun, those before it end.
  std::atomic<int64_t> stopped{std::numeric_limits<int64_t>::max()};
  // Keeps the lowest stopping unit whichever thread reports first; a failed exchange reloads seen,
  // so a higher index never replaces a lower one.
  const auto stop_at = [&](int64_t u) {
    int64_t seen = stopped.load();
    while (u < seen && !stopped.compare_exchange_weak(seen, u)) {
    }
  };
  scanner.run_each(mine, workers, [&](int64_t i, int worker) {
    sweep_unit unit;
    unit.index = first + i * stride;
    // Tested against the unit index, so earlier units still run after a later one has stopped.
    if (unit.index > stopped.load()) return;
    unit.window = unit.index / groups;
    unit.first = unit.window * plan.step;
    unit.width = plan.width;
    unit.j0 = static_cast<size_t>(unit.index % groups) * group;
    unit.count = plan.rows_of(unit.index);
    float chosen = 0;
    unit.e = plan.thresholds.data();
    if (plan.rate > 0) {
      rate_threshold r;
      threshold_for_rate(scanner.input(unit.first, unit.width, 0), plan.rate, r);
      if (r.counted < r.k) short_windows.note(unit.window, r);
      // The chosen threshold lives on this job's stack, so unit.e is valid only until the unit
      // ends. With a rate j0 is 0 and count is 1, so the scan below reads just this value.
      chosen = r.e;
      unit.e = &chosen;
    }
    if (!sink.start(unit)) return stop_at(unit.index);
    if (!plan.choose_only) {
      scanner.scan_thresholds(unit.first, unit.width, unit.e + unit.j0, unit.count,
                              results.views[static_cast<size_t>(worker)].data());
    }
    for (size_t j = 0; j < unit.count; ++j) {
      // The worker's next unit scans into the same objects, so a sink has to take what it needs
      // before row returns.
      const rp* result =
          plan.choose_only ? nullptr : results.owned[static_cast<size_t>(worker)][j].get();
      if (!sink.row(unit, unit.j0 + j, result)) return stop_at(unit.index);
    }
  });
}

}  // namespace engine
