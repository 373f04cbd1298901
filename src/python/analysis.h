// The Python module's one way into the engine: plain inputs in, plain results out. Knows
// nothing of Python, so that the bindings stay a translation layer and the engine calls sit in
// one place.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/settings.h"
#include "rqa/rqa_values.h"

/// One analysis as the module asks for it. The series are flat float32, row after row.
struct analysis_request {
  const float* x = nullptr;  ///< first series, nvalues values; not owned
  const float* y = nullptr;  ///< second series of the same size (CRP, JRP) or null (RP)
  int64_t nvalues = 0;       ///< values per series
  /// The scan's settings (kind, norm, m, t, e (negative: a distance plot), w, l_min, v_min,
  /// max_points, skip_missing; a sweep's rate, thresholds, window, step, choose_only). Its
  /// ncols and threads are taken from the two below once check_request has bounded them.
  engine::params p;
  int64_t ncols = 1;         ///< values per sample, as the caller gave it
  int64_t threads = 0;       ///< worker threads, as the caller gave it; 0 means all cores
  bool points = false;       ///< return the point list (p.max_points bounds it; 0: no limit)
  bool dense = false;        ///< return the n x n value matrix (distance matrix use; implies w = 0)
};

/// The settings of the scan `req` asks for: its p with ncols and threads (bounded), the point
/// list it needs, and under `dense` a distance plot without a Theiler window.
engine::params scan_settings(const analysis_request& req);

/// Largest number of embedded vectors `dense` accepts.
constexpr int64_t kDenseLimit = 10000;
/// Largest number of worker threads accepted.
constexpr int64_t kThreadLimit = 256;

/// The 19 measures of the results file, in its column order. Undefined ratios are NaN.
using rqa_measures = rqa_values;

/// How an analysis ended: the scan layer's status.
using analysis_status = engine::status;

/// Everything one analysis returns.
struct analysis_result {
  analysis_status status = analysis_status::ok;
  std::string message;                ///< why the status is not ok
  std::vector<std::string> warnings;  ///< the engine's notes, in order
  int64_t nvec = 0;     ///< embedded vectors; the plot is nvec x nvec
  int64_t npoints = 0;  ///< recurrence points outside the Theiler window
  /// TREND when the request's params ask for it (engine::params::trend), else NaN.
  double trend = std::numeric_limits<double>::quiet_NaN();
  rqa_measures rqa{};
  /// Histograms indexed by length (or time) 0 ... nvec, without the end mark.
  std::vector<int64_t> hist_l, hist_v, hist_w, hist_t1, hist_t2, cumhist_l, cumhist_v;
  /// Point list (when asked): 0-based row and column of each point, and its value (1, or the
  /// distance in a distance plot), in scan order.
  std::vector<int64_t> rows, cols;
  std::vector<float> values;
  /// nvec x nvec values, row after row (when `dense` was asked).
  std::vector<float> matrix;
};

class rp;

/// The 19 measures of a scanned plot object, as the results file forms them.
inline rqa_measures measures_of(const rp& plot, long l_min, long v_min) {
  return rqa_measure(plot, l_min, v_min);
}

/// The module's own checks before any work (limits of its outputs; the engine checks the
/// parameters): the text of the first problem, or empty when fine.
std::string check_request(const analysis_request& req);

/// What find_scale found: the scale and the thresholds it gives, or why there is none.
struct scale_answer {
  std::string error;  ///< the refusal or the fault of the data, in the engine's words
  double factor = 0;
  float e = 0;                  ///< req.p.e scaled
  std::vector<float> thresholds;  ///< req.p.thresholds scaled
};

/// The threshold scale req.p.e_scale asks for over the request's series (its plot as
/// req.p describes it, the threads bounded as for a scan), as the command line finds it.
void find_scale(const analysis_request& req, scale_answer& out, const std::atomic<bool>* cancel);

/// Runs a request; `out.status` tells how it ended. Stops early, with the status cancelled,
/// when `cancel` is set from another thread. Throws std::bad_alloc when memory runs out while
/// the results are arranged.
void run_analysis(const analysis_request& req, analysis_result& out,
                  const std::atomic<bool>* cancel);
