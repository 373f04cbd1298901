// The Python module's calls into the engine, and the checks of its own outputs' limits.
#include "python/analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/engine.h"
#include "engine/threshold_scale.h"

namespace {

// Decimal gigabytes with one digit: 1600000000 bytes become "1.6 GB".
std::string gigabytes(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
  return buf;
}

/// Entries 0 ... nvec, without the end mark. A distance plot's counts mean nothing (the
/// command line writes no histogram for one): zeros then.
std::vector<int64_t> counts(const engine::result& r, const std::vector<int64_t>& h) {
  // The smaller of nvec + 1 and the histogram's own size, so the copy below cannot run past its
  // end; a negative nvec gives an empty result.
  const size_t n = std::min(static_cast<size_t>(std::max<int64_t>(r.nvec + 1, 0)), h.size());
  if (r.distplot) return std::vector<int64_t>(n, 0);
  return std::vector<int64_t>(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

// check_request, run_analysis and find_scale all take their settings from here, so what is checked
// is what is scanned. The request itself is not changed.
engine::params scan_settings(const analysis_request& req) {
  engine::params p = req.p;
  // Clamped before narrowing, so that a 64-bit value outside the range of int cannot wrap into a
  // plausible column count.
  p.ncols = static_cast<int>(std::min<int64_t>(std::max<int64_t>(req.ncols, 0), INT_MAX));
  p.threads = static_cast<int>(std::min<int64_t>(std::max<int64_t>(req.threads, 0), kThreadLimit));
  if (req.dense) {
    p.e = -1.0f;
    p.w = 0;
  }
  p.store_points = req.points || req.dense;
  // The caller's limit belongs to the point list alone. A matrix asked for without the list needs
  // all its points, so the limit is lifted.
  if (!req.points) p.max_points = 0;
  return p;
}

std::string check_request(const analysis_request& req) {
  if (req.x == nullptr || req.nvalues < 1) return "the series is empty";
  // Must come before the narrowing to int and the division by ncols further down.
  if (req.ncols < 1 || req.ncols > INT_MAX) return "the series must have 1 to 2^31 - 1 columns";
  if (req.threads < 0) return "threads = " + std::to_string(req.threads) + " is negative";
  if (req.threads > kThreadLimit) {
    return "threads = " + std::to_string(req.threads) + " is too large (at most " +
           std::to_string(kThreadLimit) + ")";
  }
  // (the engine's checks in the module's words: the command line's advice is left out)
  const engine::problem problem = engine::check(scan_settings(req), req.nvalues,
                                                static_cast<int>(req.ncols));
  if (!problem.ok()) return engine::fault_text(problem);

  const int64_t nvec = engine::plot_vectors(req.p, req.nvalues / req.ncols);  // validated above
  // The engine's point list holds indices as float, exact up to 2^24.
  if (req.points && nvec > (int64_t{1} << 24)) {
    return "the point list allows at most 16777216 embedded vectors; these data give " +
           std::to_string(nvec);
  }
  if (req.dense && nvec > kDenseLimit) {
    // Computed as double for the message: 20000 vectors make 4e8 pairs, reported as 1.6 GB for the
    // matrix and 11.2 GB during the computation.
    const double pairs = static_cast<double>(nvec) * static_cast<double>(nvec);
    return "distance_matrix allows at most " + std::to_string(kDenseLimit) +
           " embedded vectors; these data give " + std::to_string(nvec) +
           ", whose matrix would take " + gigabytes(4 * pairs) + " (and about " +
           gigabytes(28 * pairs) + " while it is computed); use rqa() or recurrence_plot()";
  }
  return "";
}

// Expects a request that check_request has passed. When the scan does not end ok, only the
// warnings, status and message are filled in, and the other results keep the values they had.
void run_analysis(const analysis_request& req, analysis_result& out,
                  const std::atomic<bool>* cancel) {
  engine::params p = scan_settings(req);
  p.cancel = cancel;
  engine::result r = engine::scan(p, req.x, static_cast<size_t>(req.nvalues), req.y,
                                  req.y != nullptr ? static_cast<size_t>(req.nvalues) : 0);
  // Moved out ahead of the early return, so that a failed or cancelled scan still hands over its
  // notes.
  out.warnings = std::move(r.warnings);
  out.status = r.code;
  out.message = r.fault.ok() ? r.message : engine::fault_text(r.fault);
  if (!r.ok()) return;

  out.nvec = r.nvec;
  out.npoints = r.npoints;
  out.trend = r.trend;
  out.rqa = rqa_measure(r, static_cast<long>(req.p.l_min), static_cast<long>(req.p.v_min));
  out.hist_l = counts(r, r.histL);
  out.hist_v = counts(r, r.histV);
  out.hist_w = counts(r, r.histW);
  out.hist_t1 = counts(r, r.histT1);
  out.hist_t2 = counts(r, r.histT2);
  out.cumhist_l = counts(r, r.cumhistL);
  out.cumhist_v = counts(r, r.cumhistV);

  // Triples (column + 1, row + 1, value).
  const size_t ntriples = r.points.size() / 3;
  // Advanced three floats per point by whichever branch runs. A request for both forms gets the
  // matrix, and the list stays empty.
  const float* pt = r.points.data();
  if (req.dense) {
    const size_t side = static_cast<size_t>(r.nvec);
    // Cells for which the scan delivers no triple keep this fill: NaN when missing values are
    // skipped, so that they differ from a distance of 0.
    out.matrix.assign(side * side, req.p.skip_missing ? std::numeric_limits<float>::quiet_NaN() : 0.0f);
    for (size_t i = 0; i < ntriples; ++i, pt += 3) {
      // From 1-based to 0-based: with side 100, the triple (3, 2, 0.5) goes to row 1, column 2,
      // which is index 102. An index of 0 wraps to a huge number and fails the bounds test below.
      const size_t col = static_cast<size_t>(pt[0]) - 1, row = static_cast<size_t>(pt[1]) - 1;
      if (col < side && row < side) out.matrix[row * side + col] = pt[2];
    }
  } else if (req.points) {
    out.rows.resize(ntriples);
    out.cols.resize(ntriples);
    out.values.resize(ntriples);
    for (size_t i = 0; i < ntriples; ++i, pt += 3) {
      out.cols[i] = static_cast<int64_t>(pt[0]) - 1;
      out.rows[i] = static_cast<int64_t>(pt[1]) - 1;
      out.values[i] = pt[2];
    }
  }
}

// Three stages can end this with only the error set: settings that allow no scale, a search that
// returns false, and a fault found in the data. An empty error therefore means that the other
// fields hold the answer.
void find_scale(const analysis_request& req, scale_answer& out, const std::atomic<bool>* cancel) {
  engine::params p = scan_settings(req);
  p.cancel = cancel;
  const engine::scale_refusal refusal = engine::scale_refusal_of(p);
  if (refusal != engine::scale_refusal::none) {
    out.error = engine::scale_refusal_text(refusal);
    return;
  }
  engine::scale_found found;
  if (!engine::find_threshold_scale(p, req.x, static_cast<size_t>(req.nvalues), req.y,
                                    req.y != nullptr ? static_cast<size_t>(req.nvalues) : 0,
                                    found)) {
    out.error = "the threshold cannot be scaled";
    return;
  }
  if (found.what != engine::scale_found::fault::none) {
    out.error = engine::scale_fault_text(found.what);
    return;
  }
  // Scales the local copy in place, so the thresholds read below are the scaled ones while the
  // request keeps its own.
  engine::scale_thresholds(p, found.factor);
  out.factor = found.factor;
  out.e = p.e;
  out.thresholds = p.thresholds;
}
