// The settings of a scan and of a sweep: the kinds of plot, the norms, the kernel choice and
// the one parameter struct that every driver fills (the command line, the Python module, the
// MPI ranks, the rp object). Plain data; nothing here allocates or checks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernel {
struct scan_input;
struct scan_output;
}  // namespace kernel

namespace engine {

/// Kind of plot: recurrence, cross recurrence (x columns against y rows), joint recurrence.
/// Also known as `rptype` (rp.h, the command line).
enum plot_kind : int { RP = 0, CRP = 1, JRP = 2 };

/// Distance norm. Also known as `norm` (rp.h, the command line); inside the rp class the
/// enumerator RR is hidden by the member RR: write `norm::RR` there.
enum distance_norm : int {
  EUCLIDEAN = 0,
  MAX = 1,
  MIN = 2,
  OP = 3,
  COR = 4,
  COS = 5,
  TAN = 6,
  RR = 7
};

/// How a cross recurrence plot's diagonal lines are counted. `every`: on every diagonal of the
/// plot, each line once (a cross plot is not symmetric). `mirrored`: on the diagonals above the
/// main one and the main one only, each line twice (the whole main diagonal once), as if the
/// plot were symmetric; the counts of the recurrence and joint plots, which are. Recurrence and
/// joint plots count by `mirrored` whatever this says.
enum class cross_lines : int { every = 0, mirrored = 1 };

/// Which scan implementation runs. `automatic`: the fast kernel with the best instruction set
/// of this CPU (or what the process chose with set_scan_engine). The others force one; a fast
/// kernel the CPU cannot run, or that this build leaves out, is a parameter error.
enum class kernel_choice { automatic, reference, baseline, avx2, avx512, avx512vbmi2 };

/// Progress receiver: `done` of `total` columns, about a hundred calls per scan and a last one
/// with done == total. Called from one thread at a time.
using progress_fn = void (*)(void* context, long done, long total);

/// What the threshold is measured in. `none`: e is the threshold itself; else e (and every one
/// of a sweep's thresholds) is a multiple of the standard deviation of the series' values, or
/// of the largest or the mean distance among the pairs the plot counts (threshold_scale.h).
enum class threshold_scale : int { none = 0, std_dev = 1, max_distance = 2, mean_distance = 3 };

/// The correction of the diagonal lines cut by the edge of the plot (border lines; see
/// diagonal_lines.h): none, leave them all out, leave them out but the longest one, or leave out
/// those cut at both ends (our reading of the correction of Censi et al., README).
enum class border_correction : int { none = 0, discard = 1, longest = 2, censi = 3 };

struct params;
struct prepared_series;

/// A scan run in place of the kernels: fills `out` for the plot that `p` and `s` describe (as
/// scan_and_summarise takes them: p.e the threshold the scan applies) exactly as the kernel
/// would (a driver that spreads one plot over several processes). Must not throw.
using scan_fn = void (*)(void* context, const params& p, const prepared_series& s,
                         kernel::scan_output& out);

/// Everything a scan or a sweep depends on besides the series.
struct params {
  plot_kind kind = RP;
  distance_norm norm = EUCLIDEAN;
  int64_t m = 1;      ///< embedding dimension, >= 1
  int64_t t = 1;      ///< embedding delay, >= 1
  float e = 1.0f;     ///< threshold (recurrence when distance < e); negative: distance plot
  int64_t w = 1;      ///< Theiler window, >= 0: pairs with |i - k| < w are left out
  int ncols = 1;      ///< values per sample, >= 1
  int64_t l_min = 2;  ///< minimal diagonal line for the measures, >= 0
  int64_t v_min = 2;  ///< minimal vertical line for the measures, >= 0
  cross_lines lines = cross_lines::every;  ///< a cross plot's diagonal lines (see cross_lines)
  bool store_points = false;  ///< keep the point list
  /// With store_points: a plot estimated (estimate_points) to hold more recurrence points is
  /// refused before its list is allocated (status out_of_memory); 0: no limit.
  int64_t max_points = 0;
  int threads = 0;            ///< worker threads, >= 0; 0: as many as the runtime offers
  kernel_choice kernel = kernel_choice::automatic;
  progress_fn progress = nullptr;  ///< may be null
  void* progress_context = nullptr;
  /// Set from another thread (or a signal handler) to stop the scan; may be null.
  const std::atomic<bool>* cancel = nullptr;
  /// Missing values: a NaN no longer ends anything; every pair whose vector holds one is left
  /// out (no recurrence, not white, it ends the lines through it, and RR's denominator leaves it
  /// out; see docs/measures.md). False: NaN is an ordinary value, which never recurs (the
  /// drivers cut their series at the first one).
  bool skip_missing = false;
  /// TREND (result::trend): the scan counts the recurrence points of each diagonal, and the
  /// slope of their rates over the lags leaves out the trend_border outermost diagonals (a
  /// negative border counts as 0). False: trend is NaN and nothing of it is counted.
  bool trend = false;
  int64_t trend_border = 10;
  /// Runs the scan instead of `kernel`; may be null. Not called for a plot with pairs left out,
  /// nor for a joint plot whose second series has a setting of its own.
  scan_fn scanner = nullptr;
  void* scanner_context = nullptr;
  /// The diagonal histogram with this border correction (the other histograms unchanged).
  border_correction border = border_correction::none;
  /// The diagonal histogram of the skeletonised plot: every cluster of touching diagonal lines
  /// counted as its longest line (diagonal_lines.h). With `border`, corrected after that.
  bool skeleton = false;

  // A sweep (see plan_sweep): windows on the main diagonal, many thresholds, or the threshold
  // of a fixed recurrence rate. All unset: one plain scan at `e`.
  double rate = 0;         ///< > 0: the threshold is chosen for this recurrence rate in (0, 1)
  int64_t window = 0;      ///< vectors per window; 0: the whole plot
  int64_t step = 0;        ///< vectors from one window to the next; 0: the window
  std::vector<float> thresholds;  ///< every window at each of them; empty: `e` alone
  bool choose_only = false;       ///< with a rate: choose the thresholds, scan nothing

  // A fixed amount of nearest neighbours: each column has a threshold of its own, the float just
  // above the fan-th smallest distance among the pairs it counts (`e` is not read). At most one
  // of the two is set; both 0: one threshold `e` for the whole plot.
  int64_t fan = 0;      ///< >= 1: the neighbours K of each column
  double local_rr = 0;  ///< in (0, 1]: K = ceil(local_rr * nvec)

  /// e and the thresholds in units of this (see threshold_scale.h). The scan entry applies it;
  /// the rp object and the sweep scanner take the thresholds as they are, so a driver that
  /// calls them applies it first (scale_thresholds).
  threshold_scale e_scale = threshold_scale::none;

  // A joint plot's second series compared by settings of its own: a pair recurs when x's
  // vectors are within e under `norm` (m, t) and y's within e2 under norm2 (m2, t2). Each left
  // unset (NaN, -1, 0) takes the first series' value; two embeddings of their own give two
  // numbers of vectors, and the plot takes the first of the smaller. Other kinds of plot leave
  // all four unset.
  float e2 = __builtin_nanf("");  ///< threshold of the second series; NaN: e
  int norm2 = -1;                 ///< a distance_norm; -1: norm
  int64_t m2 = 0;                 ///< embedding dimension of the second series; 0: m
  int64_t t2 = 0;                 ///< embedding delay of the second series; 0: t
};

/// The settings one series of a plot is compared by.
struct series_settings {
  distance_norm norm = EUCLIDEAN;
  int64_t m = 1, t = 1;
  float e = 1.0f;
};

/// The first series' settings.
inline series_settings first_series(const params& p) { return {p.norm, p.m, p.t, p.e}; }

/// The settings of a joint plot's second series: its own where set, the first series' elsewhere
/// (for every other kind of plot, the first series').
inline series_settings second_series(const params& p) {
  series_settings s = first_series(p);
  if (p.kind != JRP) return s;
  if (!__builtin_isnan(p.e2)) s.e = p.e2;
  if (p.norm2 != -1) s.norm = static_cast<distance_norm>(p.norm2);
  if (p.m2 != 0) s.m = p.m2;
  if (p.t2 != 0) s.t = p.t2;
  return s;
}

/// Whether any of e2, norm2, m2, t2 is set (whatever its value).
inline bool second_series_set(const params& p) {
  return !__builtin_isnan(p.e2) || p.norm2 != -1 || p.m2 != 0 || p.t2 != 0;
}

/// Whether a joint plot's second series is compared by an embedding or a norm other than the
/// first series' (a threshold of its own alone does not count: the fast kernels take it).
inline bool second_embedding_differs(const params& p) {
  const series_settings a = first_series(p), b = second_series(p);
  return b.norm != a.norm || b.m != a.m || b.t != a.t;
}

/// Whether a joint plot's second series is compared by any setting other than the first's.
inline bool second_series_differs(const params& p) {
  return second_embedding_differs(p) || !(second_series(p).e == p.e);
}

}  // namespace engine
