// The checks of a scan's settings: which one failed and with what values, so that each driver
// words the fault in its own terms.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace engine {

/// The first check that failed.
enum class fault {
  none,
  m_below_1,            ///< value: m
  t_below_1,            ///< value: t
  w_negative,           ///< value: w
  l_min_negative,       ///< value: l_min
  v_min_negative,       ///< value: v_min
  threads_negative,     ///< value: threads
  kind_unknown,         ///< value: the kind's number
  norm_unknown,         ///< value: the norm's number
  kernel_unknown,       ///< value: the kernel choice's number
  kernel_unavailable,   ///< kernel: the choice this build or CPU cannot run
  border_unknown,       ///< value: the border correction's number
  lines_of_distance_plot,  ///< a border correction or the skeleton of a distance plot
  ncols_below_1,        ///< value: ncols
  span_overflow,        ///< samples, m, t: (m - 1) * t does not fit 2^63 - 1
  too_few_samples,      ///< samples, m, t, value: the samples they need
  pattern_too_long,     ///< m, ncols, value: m * ncols (over 10 under order patterns)
  fan_below_1,          ///< value: the fixed amount of nearest neighbours K (negative)
  local_rr_range,       ///< rate: the local recurrence rate, outside [0, 1]
  fan_twice,            ///< both K and a local recurrence rate
  fan_norm,             ///< value: the norm's number (OP, RR, COR, COS, TAN)
  fan_distance_plot,    ///< neighbours asked of a distance plot (negative e)
  fan_threshold_given,  ///< neighbours with a fixed recurrence rate or thresholds
  fan_lines,            ///< neighbours with border corrections, the skeleton or TREND
  m2_below_1,           ///< value: m2 (negative; 0 is unset)
  t2_below_1,           ///< value: t2 (negative; 0 is unset)
  norm2_unknown,        ///< value: norm2's number
  second_not_joint,     ///< e2, norm2, m2 or t2 set for a plot that is not a joint one
  second_with_patterns, ///< e2, norm2, m2 or t2 set where either norm is order patterns
  second_with_sweep,    ///< e2, norm2, m2 or t2 set with a rate, windows or thresholds
  second_with_own_pass, ///< e2, norm2, m2 or t2 set with neighbours, border lines, skeleton, scale
  second_too_few,       ///< samples, m, t (the second series'), value: the samples they need
                        ///< (0: more than 2^63)
};

/// What the checks found.
struct problem {
  fault what = fault::none;
  int64_t value = 0;
  int64_t samples = 0, m = 0, t = 0;
  int ncols = 0;
  kernel_choice kernel = kernel_choice::automatic;
  double rate = 0;
  bool ok() const { return what == fault::none; }
};

/// Checks of the settings alone: m >= 1, t >= 1, w >= 0, l_min >= 0, v_min >= 0, threads >= 0,
/// a kind, norm, border correction and kernel that exist, no border correction or skeleton of
/// a distance plot (e < 0), a kernel this build and CPU can run.
problem check(const params& p);

/// check(p), then the checks that need the data: `nvalues` values of `ncols` columns hold
/// enough samples for the embedding (both series' under JRP), and under order patterns
/// m * ncols is at most 10.
problem check(const params& p, int64_t nvalues, int ncols);

/// The vectors of a plot over series of `samples` samples: samples - (m - 1) t, under JRP the
/// smaller of that and the second series' own (m2, t2; 0 when these reach no vector).
int64_t plot_vectors(const params& p, int64_t samples);

/// The fault in words that name no option of any driver ("embedding dimension m = 0 is below
/// 1"); empty for none.
std::string fault_text(const problem& pr);

}  // namespace engine
