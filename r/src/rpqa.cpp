// The compiled part of the R package: numeric vectors in, lists of vectors out. Argument
// handling and documentation live in R/rpqa.R; this file runs one analysis on a thread of its
// own while R's thread watches for an interrupt, and hands back how it ended. R is called from
// R's thread only.
#include <Rcpp.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/threshold_scale.h"
#include "python/analysis.h"
#include "python/sweep_analysis.h"
#include "python/watched_run.h"

namespace {

/// An integer parameter as the engine takes it; beyond +-2^62 it stays out of range for the
/// engine's checks instead of overflowing. R has checked that it is a whole number.
int64_t whole(double v) {
  constexpr double big = 4611686018427387904.0;  // 2^62
  if (!(v > -big)) return -static_cast<int64_t>(big);
  if (v > big) return static_cast<int64_t>(big);
  return static_cast<int64_t>(v);
}

std::vector<float> floats(const Rcpp::NumericVector& v) {
  std::vector<float> f(static_cast<size_t>(v.size()));
  for (R_xlen_t i = 0; i < v.size(); ++i) f[static_cast<size_t>(i)] = static_cast<float>(v[i]);
  return f;
}

Rcpp::NumericVector doubles(const std::vector<int64_t>& v) {
  return Rcpp::NumericVector(v.begin(), v.end());
}

/// Runs `work` (given the cancel flag) on a thread of its own while R's thread looks for an
/// interrupt every 50 ms; an interrupt sets the flag, waits for the work to stop and is then
/// raised in R. True when memory ran out.
template <typename Work>
bool run_interruptible(Work&& work) {
  const watched_end end = run_watched(work, [] {
    try {
      Rcpp::checkUserInterrupt();
      return false;
    } catch (const Rcpp::internal::InterruptedException&) {
      return true;
    }
  });
  if (end == watched_end::interrupted) throw Rcpp::internal::InterruptedException();
  return end == watched_end::out_of_memory;
}

const char* status_name(analysis_status status) {
  switch (status) {
    case analysis_status::ok:
      return "ok";
    case analysis_status::invalid_parameters:
      return "invalid";
    case analysis_status::out_of_memory:
      return "out_of_memory";
    case analysis_status::cancelled:
      return "cancelled";
    case analysis_status::failed:
      return "failed";
  }
  return "failed";
}

Rcpp::CharacterVector texts(const std::vector<std::string>& v) {
  return Rcpp::CharacterVector(v.begin(), v.end());
}

/// The measures of many rows, one vector per measure, in the results file's column order.
Rcpp::List measure_columns(const std::vector<rqa_measures>& rows) {
  const auto column = [&](auto rqa_measures::*field) {
    Rcpp::NumericVector v(static_cast<R_xlen_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
      v[static_cast<R_xlen_t>(i)] = static_cast<double>(rows[i].*field);
    return v;
  };
  return Rcpp::List::create(
      Rcpp::Named("rr") = column(&rqa_measures::RR), Rcpp::Named("det") = column(&rqa_measures::DET),
      Rcpp::Named("det_rr") = column(&rqa_measures::det_rr),
      Rcpp::Named("lam") = column(&rqa_measures::LAM),
      Rcpp::Named("lam_det") = column(&rqa_measures::lam_det),
      Rcpp::Named("l_max") = column(&rqa_measures::L_max), Rcpp::Named("l") = column(&rqa_measures::L),
      Rcpp::Named("l_entr") = column(&rqa_measures::L_entr),
      Rcpp::Named("div") = column(&rqa_measures::DIV),
      Rcpp::Named("v_max") = column(&rqa_measures::V_max),
      Rcpp::Named("tt") = column(&rqa_measures::TT),
      Rcpp::Named("v_entr") = column(&rqa_measures::V_entr),
      Rcpp::Named("t1") = column(&rqa_measures::T1), Rcpp::Named("t2") = column(&rqa_measures::T2),
      Rcpp::Named("w_max") = column(&rqa_measures::W_max),
      Rcpp::Named("w_mean") = column(&rqa_measures::W_mean),
      Rcpp::Named("w_entr") = column(&rqa_measures::W_entr),
      Rcpp::Named("w_prob") = column(&rqa_measures::W_prob),
      Rcpp::Named("f_min") = column(&rqa_measures::F_min));
}

/// The parameters that a scan and a sweep take alike. The series are copied into `xs`, `ys`.
void fill_request(analysis_request& req, std::vector<float>& xs, std::vector<float>& ys,
                  const Rcpp::NumericVector& x, const Rcpp::Nullable<Rcpp::NumericVector>& y,
                  int ncols, int kind, int norm, double m, double t, double e, double w,
                  double l_min, double v_min, int threads) {
  xs = floats(x);
  req.x = xs.data();
  req.nvalues = static_cast<int64_t>(xs.size());
  if (y.isNotNull()) {
    ys = floats(Rcpp::NumericVector(y.get()));
    req.y = ys.data();
  }
  req.ncols = ncols;
  req.threads = threads;
  req.p.kind = static_cast<engine::plot_kind>(kind);  // (validation names a kind out of range)
  req.p.norm = static_cast<engine::distance_norm>(norm);
  req.p.m = whole(m);
  req.p.t = whole(t);
  req.p.e = static_cast<float>(e);  // narrowed as the command line narrows its -e
  req.p.w = whole(w);
  req.p.l_min = whole(l_min);
  req.p.v_min = whole(v_min);
}

}  // namespace

// 1-based position of the first value that is no finite number in single precision (NaN, NA,
// an infinity, or beyond the float range), or 0 when there is none.
// [[Rcpp::export(.first_nonfinite)]]
double first_nonfinite(Rcpp::NumericVector x) {
  for (R_xlen_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(static_cast<float>(x[i]))) return static_cast<double>(i) + 1;
  return 0;
}

// One plot: the measures, histograms and (with points) the point list.
// [[Rcpp::export(.scan_engine)]]
Rcpp::List scan(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y, int ncols, int kind,
                int norm, double m, double t, double e, double w, double l_min, double v_min,
                int threads, bool points, double max_points, int cross_lines) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.p.lines = cross_lines == 1 ? engine::cross_lines::mirrored : engine::cross_lines::every;
  req.points = points;
  // The point list's limit, checked against an estimate before anything is collected.
  // (Inf and other values past int64: no limit that could be reached.)
  req.p.max_points = !points ? 0
                   : max_points >= 9.0e18 ? std::numeric_limits<int64_t>::max()
                                          : static_cast<int64_t>(max_points);
  const std::string problem = check_request(req);
  if (!problem.empty())
    return Rcpp::List::create(Rcpp::Named("status") = "invalid", Rcpp::Named("message") = problem);

  analysis_result r;
  const bool out_of_memory =
      run_interruptible([&](const std::atomic<bool>* cancel) { run_analysis(req, r, cancel); });
  if (out_of_memory) r.status = analysis_status::out_of_memory;
  if (r.status != analysis_status::ok) {
    return Rcpp::List::create(Rcpp::Named("status") = status_name(r.status),
                              Rcpp::Named("message") = r.message);
  }
  // Entry 0 (length 0) is always 0: the R vectors start at length 1, as the histogram files.
  const auto from_one = [](const std::vector<int64_t>& h) {
    return h.size() > 1 ? Rcpp::NumericVector(h.begin() + 1, h.end()) : Rcpp::NumericVector(0);
  };
  Rcpp::List d = Rcpp::List::create(
      Rcpp::Named("status") = "ok", Rcpp::Named("warnings") = texts(r.warnings),
      Rcpp::Named("measures") = measure_columns({r.rqa}),
      Rcpp::Named("distplot") = req.p.e < 0,  // after the narrowing: -1e-50 is no distance plot
      Rcpp::Named("nvec") = static_cast<double>(r.nvec),
      Rcpp::Named("npoints") = static_cast<double>(r.npoints),
      Rcpp::Named("hist_l") = from_one(r.hist_l), Rcpp::Named("hist_v") = from_one(r.hist_v),
      Rcpp::Named("hist_w") = from_one(r.hist_w), Rcpp::Named("hist_t1") = from_one(r.hist_t1),
      Rcpp::Named("hist_t2") = from_one(r.hist_t2),
      Rcpp::Named("cumhist_l") = from_one(r.cumhist_l),
      Rcpp::Named("cumhist_v") = from_one(r.cumhist_v));
  if (points) {
    // 1-based, as R indexes and as the command line's point list numbers them.
    Rcpp::NumericVector rows(static_cast<R_xlen_t>(r.rows.size()));
    Rcpp::NumericVector cols(static_cast<R_xlen_t>(r.cols.size()));
    for (size_t i = 0; i < r.rows.size(); ++i) {
      rows[static_cast<R_xlen_t>(i)] = static_cast<double>(r.rows[i] + 1);
      cols[static_cast<R_xlen_t>(i)] = static_cast<double>(r.cols[i] + 1);
    }
    d["row"] = rows;
    d["col"] = cols;
    d["value"] = Rcpp::NumericVector(r.values.begin(), r.values.end());
  }
  return d;
}

// Windows, thresholds and fixed rates: one row of measures per window and threshold.
// [[Rcpp::export(.sweep_engine)]]
Rcpp::List sweep(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y, int ncols,
                 int kind, int norm, double m, double t, double e, double w, double l_min,
                 double v_min, int threads, Rcpp::Nullable<Rcpp::NumericVector> rate,
                 Rcpp::NumericVector thresholds, double window, double step, bool choose_only,
                 int cross_lines) {
  sweep_request req;
  std::vector<float> xs, ys;
  fill_request(req.base, xs, ys, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.base.p.lines =
      cross_lines == 1 ? engine::cross_lines::mirrored : engine::cross_lines::every;
  req.has_rate = rate.isNotNull();
  if (req.has_rate) req.base.p.rate = Rcpp::NumericVector(rate.get())[0];
  for (R_xlen_t i = 0; i < thresholds.size(); ++i) {
    const double v = thresholds[i];
    // Beyond the float range is no threshold a scan could use.
    if (std::isfinite(v) && std::isinf(static_cast<float>(v))) {
      return Rcpp::List::create(
          Rcpp::Named("status") = "invalid",
          Rcpp::Named("message") = "threshold " + std::to_string(v) + " is beyond the float range");
    }
    req.base.p.thresholds.push_back(static_cast<float>(v));
  }
  req.base.p.window = whole(window);
  req.base.p.step = whole(step);
  req.base.p.choose_only = choose_only;
  const std::string problem = check_sweep_request(req);
  if (!problem.empty())
    return Rcpp::List::create(Rcpp::Named("status") = "invalid", Rcpp::Named("message") = problem);

  sweep_result r;
  const bool out_of_memory = run_interruptible(
      [&](const std::atomic<bool>* cancel) { run_sweep_analysis(req, r, cancel); });
  if (out_of_memory) r.status = analysis_status::out_of_memory;
  if (r.status != analysis_status::ok) {
    return Rcpp::List::create(Rcpp::Named("status") = status_name(r.status),
                              Rcpp::Named("message") = r.message);
  }
  // start and end as the command line's sweep rows have them: 1-based first and last vector.
  Rcpp::NumericVector start(static_cast<R_xlen_t>(r.start.size()));
  for (size_t i = 0; i < r.start.size(); ++i)
    start[static_cast<R_xlen_t>(i)] = static_cast<double>(r.start[i] + 1);
  return Rcpp::List::create(
      Rcpp::Named("status") = "ok", Rcpp::Named("warnings") = texts(r.warnings),
      Rcpp::Named("measures") = measure_columns(r.rows),
      Rcpp::Named("nvec") = static_cast<double>(r.nvec), Rcpp::Named("start") = start,
      Rcpp::Named("end") = doubles(r.end), Rcpp::Named("e") = Rcpp::NumericVector(r.e.begin(), r.e.end()));
}

// The threshold scale of a plot (std, max or mean) and the threshold and thresholds it gives,
// as the command line's --e-scale finds them.
// [[Rcpp::export(.scale_engine)]]
Rcpp::List threshold_scale(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y, int ncols,
                           int kind, int norm, double m, double t, double e, double w,
                           int threads, std::string scale, Rcpp::NumericVector thresholds) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  for (R_xlen_t i = 0; i < thresholds.size(); ++i)
    req.p.thresholds.push_back(static_cast<float>(thresholds[i]));
  if (!engine::threshold_scale_of(scale, req.p.e_scale)) {
    return Rcpp::List::create(
        Rcpp::Named("status") = "invalid",
        Rcpp::Named("message") = "e_scale must be one of \"std\", \"max\", \"mean\", not \"" +
                                 scale + "\"");
  }
  const std::string problem = check_request(req);
  if (!problem.empty())
    return Rcpp::List::create(Rcpp::Named("status") = "invalid", Rcpp::Named("message") = problem);
  scale_answer r;
  const bool out_of_memory = run_interruptible(
      [&](const std::atomic<bool>* cancel) { find_scale(req, r, cancel); });
  if (out_of_memory) {
    return Rcpp::List::create(Rcpp::Named("status") = "out_of_memory",
                              Rcpp::Named("message") = "out of memory");
  }
  if (!r.error.empty()) {
    return Rcpp::List::create(Rcpp::Named("status") = "invalid",
                              Rcpp::Named("message") = "e_scale = \"" + scale + "\": " + r.error);
  }
  return Rcpp::List::create(Rcpp::Named("status") = "ok", Rcpp::Named("factor") = r.factor,
                            Rcpp::Named("e") = static_cast<double>(r.e),
                            Rcpp::Named("thresholds") =
                                Rcpp::NumericVector(r.thresholds.begin(), r.thresholds.end()));
}

// The engine's largest thread count.
// [[Rcpp::export(.thread_limit)]]
int thread_limit() { return static_cast<int>(kThreadLimit); }

// Numbers narrowed to single precision, as the engine holds its thresholds.
// [[Rcpp::export(.to_float)]]
Rcpp::NumericVector to_float(Rcpp::NumericVector v) {
  Rcpp::NumericVector f(v.size());
  for (R_xlen_t i = 0; i < v.size(); ++i) f[i] = static_cast<double>(static_cast<float>(v[i]));
  return f;
}
