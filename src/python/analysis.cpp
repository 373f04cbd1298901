// The Python module's calls into the engine, and the checks made before them.
#include "python/analysis.h"

#include <omp.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "rp/rp.h"

namespace {

std::string too_large(const char* name, int64_t value, int64_t limit) {
  return name + (" = " + std::to_string(value)) + " is too large (at most " +
         std::to_string(limit) + ")";
}

std::string gigabytes(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
  return buf;
}

/// Undefined ratios of the results file ("NaN" there) become NaN here.
rqa_measures measure(const rp& plot, long l_min, long v_min) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  rqa_measures r;
  r.RR = plot.RR;
  r.DET = plot.det(l_min);
  r.LAM = plot.lam(v_min);
  r.L = plot.l_mean(l_min);
  r.L_entr = plot.l_entr(l_min);
  r.TT = plot.tt(v_min);
  r.V_entr = plot.v_entr(v_min);
  r.W_mean = plot.w_mean(0);
  r.W_entr = plot.w_entr(0);
  r.DIV = plot.DIV > 0 ? plot.DIV : nan;
  r.T1 = plot.T1;
  r.T2 = plot.T2;
  r.F_min = plot.F_min;
  r.L_max = plot.L_max;
  r.V_max = plot.V_max;
  r.W_max = plot.W_max;
  r.W_prob = plot.W_prob;
  r.det_rr = r.RR > 0 ? r.DET / r.RR : nan;
  // det(0) is 1 exactly when some point lies on a diagonal line: DET had a denominator.
  const bool lam_det_defined = plot.nvec >= 0 && plot.det(0) > 0 && r.DET > 0;
  r.lam_det = lam_det_defined ? r.LAM / r.DET : nan;
  return r;
}

/// Entries 0 ... nvec, without the end mark. A distance plot's counts mean nothing (the
/// command line writes no histogram for one): zeros then.
std::vector<int64_t> counts(const rp& plot, const std::vector<int64_t>& h) {
  const size_t n = std::min(static_cast<size_t>(plot.nvec + 1), h.size());
  if (plot.distplot) return std::vector<int64_t>(n, 0);
  return std::vector<int64_t>(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

std::string check_request(const analysis_request& req) {
  if (req.x == nullptr || req.nvalues < 1) return "the series is empty";
  if (req.ncols < 1) return "the series has no column";
  if (req.ncols > INT_MAX) return too_large("columns", req.ncols, INT_MAX);
  if (req.kind < 0 || req.kind > 2) return "unknown kind";
  if (req.kind != 0 && req.y == nullptr) return "a cross or joint recurrence plot needs y";
  if (req.norm < 0 || req.norm > 7) return "unknown norm";
  if (req.m < 1) return "m = " + std::to_string(req.m) + " is below 1; give m >= 1";
  if (req.m > INT_MAX) return too_large("m", req.m, INT_MAX);
  if (req.t < 1) return "t = " + std::to_string(req.t) + " is below 1; give t >= 1";
  if (req.t > INT_MAX) return too_large("t", req.t, INT_MAX);
  if (req.w < 0) return "w = " + std::to_string(req.w) + " is negative; give w >= 0";
  if (req.w > INT_MAX) return too_large("w", req.w, INT_MAX);
  if (req.l_min < 0) return "l_min = " + std::to_string(req.l_min) + " is negative; give l_min >= 0";
  if (req.v_min < 0) return "v_min = " + std::to_string(req.v_min) + " is negative; give v_min >= 0";
  if (std::isnan(req.e)) return "e is NaN; give a number (negative for a distance plot)";
  if (req.threads < 0) return "threads = " + std::to_string(req.threads) + " is negative";
  if (req.threads > kThreadLimit) return too_large("threads", req.threads, kThreadLimit);

  const int64_t ndata = req.nvalues / req.ncols;
  const int64_t span = (req.m - 1) * req.t;  // both below 2^31: no overflow
  if (ndata - span < 1) {
    return "the series holds " + std::to_string(ndata) + " samples, too few for m = " +
           std::to_string(req.m) + " and t = " + std::to_string(req.t) + ", which need at least " +
           std::to_string(span + 1);
  }
  const int64_t nvec = ndata - span;
  if (req.norm == OP && (req.m * req.ncols < 2 || req.m * req.ncols > 10)) {
    return "order patterns need 2 to 10 values per embedded vector, but m * columns = " +
           std::to_string(req.m) + " * " + std::to_string(req.ncols) + " = " +
           std::to_string(req.m * req.ncols);
  }
  // The engine's point list holds indices as float, exact up to 2^24.
  if (req.points && nvec > (int64_t{1} << 24)) {
    return "the point list allows at most 16777216 embedded vectors; these data give " +
           std::to_string(nvec);
  }
  if (req.dense && nvec > kDenseLimit) {
    const double pairs = static_cast<double>(nvec) * static_cast<double>(nvec);
    return "distance_matrix allows at most " + std::to_string(kDenseLimit) +
           " embedded vectors; these data give " + std::to_string(nvec) + ", whose matrix would take " +
           gigabytes(4 * pairs) + " (and about " + gigabytes(28 * pairs) +
           " while it is computed); use rqa() or recurrence_plot()";
  }
  return "";
}

bool run_analysis(const analysis_request& req, analysis_result& out,
                  const std::atomic<bool>* cancel) {
  // The object's scan takes no cancel flag: a cancel asked for is noticed only afterwards.
  (void)cancel;
  if (req.threads > 0) omp_set_num_threads(static_cast<int>(req.threads));

  const size_t n = static_cast<size_t>(req.nvalues);
  std::vector<float> x(req.x, req.x + n);
  // Under RP the object reads its first series twice; an empty second one spares a copy.
  std::vector<float> y;
  if (req.kind != 0) y.assign(req.y, req.y + n);
  const bool dense = req.dense;
  const rp plot(std::move(x), std::move(y), static_cast<int>(req.ncols), static_cast<int>(req.m),
                static_cast<int>(req.t), dense ? -1.0f : req.e, dense ? 0 : static_cast<int>(req.w),
                static_cast<rptype>(req.kind), static_cast<norm>(req.norm), 1,
                req.points || dense ? 1 : 0);

  out.nvec = plot.nvec;
  out.npoints = plot.npoints;
  out.rqa = measure(plot, static_cast<long>(req.l_min), static_cast<long>(req.v_min));
  out.hist_l = counts(plot, plot.histL);
  out.hist_v = counts(plot, plot.histV);
  out.hist_w = counts(plot, plot.histW);
  out.hist_t1 = counts(plot, plot.histT1);
  out.hist_t2 = counts(plot, plot.histT2);
  out.cumhist_l = counts(plot, plot.cumhistL);
  out.cumhist_v = counts(plot, plot.cumhistV);

  // Triples (column + 1, row + 1, value), the last one the -9999 terminator.
  const size_t ntriples = plot.points.size() / 3 > 0 ? plot.points.size() / 3 - 1 : 0;
  const float* p = plot.points.data();
  if (dense) {
    const size_t side = static_cast<size_t>(plot.nvec);
    out.matrix.assign(side * side, 0.0f);
    for (size_t i = 0; i < ntriples; ++i, p += 3) {
      const size_t col = static_cast<size_t>(p[0]) - 1, row = static_cast<size_t>(p[1]) - 1;
      if (col < side && row < side) out.matrix[row * side + col] = p[2];
    }
  } else if (req.points) {
    out.rows.resize(ntriples);
    out.cols.resize(ntriples);
    out.values.resize(ntriples);
    for (size_t i = 0; i < ntriples; ++i, p += 3) {
      out.cols[i] = static_cast<int64_t>(p[0]) - 1;
      out.rows[i] = static_cast<int64_t>(p[1]) - 1;
      out.values[i] = p[2];
    }
  }
  return true;
}
