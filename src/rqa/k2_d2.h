// The threshold-scan estimates of a plot in one call: the slopes of ln cumhistL at the
// thresholds slopes_l steps through, K2 and D2, with the lines the rp methods print, for a
// driver to show. The temporary plots are scanned together, each distance once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

class rp;

namespace engine {

/// The thresholds slopes_l steps through at threshold e: from 0.1 e by tenths of 1.9 e in
/// float, while they do not exceed 2 e (11, or 10); none for an e of 0 or below.
std::vector<float> slope_thresholds(float e);

/// The threshold of d2's second plot, e - 0.4 e.
float d2_threshold(float e);

/// What the estimates of one plot print and give.
struct threshold_estimates {
  status code = status::ok;
  std::string message;  ///< why the status is not ok
  /// The lines, as slopes_l, show_slopesL, k2 and d2 print them in turn, with "K2=%12.9f" after
  /// k2's and "D2=%12.9f" after d2's.
  std::string text;
  std::vector<float> thresholds, slopes;  ///< the steps of slopes_l and their slopes
  float k2 = 0.0f, d2 = 0.0f;
  bool ok() const { return code == status::ok; }
};

/// The estimates from the cumulative diagonal histograms: `own`, the plot's (nvec, delay t);
/// steps[k], the temporary plot's at thresholds[k]; `second`, that at d2_threshold(e).
threshold_estimates estimate_from_scans(const std::vector<int64_t>& own, int64_t nvec, int64_t t,
                                        const std::vector<float>& thresholds,
                                        const std::vector<const std::vector<int64_t>*>& steps,
                                        const std::vector<int64_t>& second);

/// The estimates of `plot` as its methods compute them: the temporary plots are plain
/// recurrence plots of its first series (as stored) under the Euclidean norm, with its m, t and
/// w, here scanned at all thresholds together on `threads` threads (0: all available). The
/// console is not used. A refused plot (its `error` set) gives status invalid_parameters.
/// Never throws.
threshold_estimates estimate_k2_d2(const rp& plot, int threads = 0);

}  // namespace engine
