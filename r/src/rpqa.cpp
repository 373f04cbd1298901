// The compiled part of the R package: numeric vectors in, lists of vectors out. Argument
// handling and documentation live in R/rpqa.R; this file runs one analysis on a thread of its
// own while R's thread watches for an interrupt, and hands back how it ended. R is called from
// R's thread only.
#include <Rcpp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/threshold_scale.h"
#include "engine/sweep_run.h"
#include "network/edge_list.h"
#include "network/network_run.h"
#include "python/analysis.h"
#include "python/sweep_analysis.h"
#include "python/watched_run.h"
#include "rp/rp.h"
#include "rqa/diagonal_profile.h"
#include "rqa/k2_d2.h"
#include "rqa/lacunarity.h"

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

Rcpp::List refusal(const std::string& status, const std::string& message) {
  return Rcpp::List::create(Rcpp::Named("status") = status, Rcpp::Named("message") = message);
}

const char* engine_status_name(engine::status code) {
  switch (code) {
    case engine::status::ok:
      return "ok";
    case engine::status::invalid_parameters:
      return "invalid";
    case engine::status::out_of_memory:
      return "out_of_memory";
    case engine::status::cancelled:
      return "cancelled";
    default:
      return "failed";
  }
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
                int threads, bool points, double max_points, int cross_lines, double fan,
                double local_rr, int border, bool skeleton, bool trend, double trend_border,
                Rcpp::Nullable<Rcpp::NumericVector> e2, int norm2, double m2, double t2) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.p.lines = cross_lines == 1 ? engine::cross_lines::mirrored : engine::cross_lines::every;
  req.p.fan = whole(fan);
  req.p.local_rr = local_rr;
  req.p.border = static_cast<engine::border_correction>(border);
  req.p.skeleton = skeleton;
  req.p.trend = trend;
  req.p.trend_border = whole(trend_border);
  // A joint plot's second series by settings of its own (unset: NULL, -1, 0 as in the engine).
  if (e2.isNotNull())  // narrowed as the command line's --e2
    req.p.e2 = static_cast<float>(Rcpp::NumericVector(e2.get())[0]);
  req.p.norm2 = norm2;
  req.p.m2 = whole(m2);
  req.p.t2 = whole(t2);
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
      Rcpp::Named("trend") = r.trend,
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
                 int cross_lines, int border, bool skeleton) {
  sweep_request req;
  std::vector<float> xs, ys;
  fill_request(req.base, xs, ys, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.base.p.border = static_cast<engine::border_correction>(border);
  req.base.p.skeleton = skeleton;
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

// The correlation-sum slopes, K2 and D2 of the plot's threshold scans: the command line's --k2.
// [[Rcpp::export(.k2_d2_engine)]]
Rcpp::List k2_d2(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y, int ncols, int kind,
                 int norm, double m, double t, double e, double w, int threads) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  std::string problem = check_request(req);
  if (problem.empty() && req.p.e < 0)
    problem = "k2_d2 needs a threshold, but a negative e asks for a distance plot, which has none";
  if (!problem.empty()) return refusal("invalid", problem);
  engine::threshold_estimates r;
  const bool out_of_memory = run_interruptible([&](const std::atomic<bool>*) {
    rp plot(xs, ys, static_cast<int>(req.ncols), static_cast<int>(req.p.m),
            static_cast<int>(req.p.t), req.p.e, static_cast<int>(req.p.w), req.p.kind, req.p.norm,
            1, 0);
    r = engine::estimate_k2_d2(plot, threads);
  });
  if (out_of_memory) return refusal("out_of_memory", "out of memory for the threshold scans");
  if (!r.ok()) return refusal(engine_status_name(r.code), r.message);
  return Rcpp::List::create(
      Rcpp::Named("status") = "ok", Rcpp::Named("text") = r.text,
      Rcpp::Named("thresholds") = Rcpp::NumericVector(r.thresholds.begin(), r.thresholds.end()),
      Rcpp::Named("slopes") = Rcpp::NumericVector(r.slopes.begin(), r.slopes.end()),
      Rcpp::Named("k2") = r.k2, Rcpp::Named("d2") = r.d2);
}

// Gliding-box lacunarity of the plot, or of each window: the rows of the command line's
// --lacunarity file. The exact sums come as their decimal digits (they pass 2^53).
// [[Rcpp::export(.lacunarity_engine)]]
Rcpp::List lacunarity(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y, int ncols,
                      int kind, int norm, double m, double t, double e, double w, int threads,
                      Rcpp::NumericVector box_sizes, double window, double step) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  const std::string problem = check_request(req);
  if (!problem.empty()) return refusal("invalid", problem);
  engine::params p = scan_settings(req);
  p.store_points = false;
  p.window = whole(window);
  p.step = whole(step);
  const int64_t nvec = req.nvalues / req.ncols - (p.m - 1) * p.t;
  engine::sweep_plan plan;
  if (p.window > 0 && !engine::plan_sweep(nvec, p, plan)) {
    return refusal("invalid", "window = " + std::to_string(p.window) + " is longer than the " +
                                  std::to_string(nvec) + " embedded vectors");
  }
  std::vector<int64_t> sizes;
  for (R_xlen_t i = 0; i < box_sizes.size(); ++i) sizes.push_back(whole(box_sizes[i]));
  const int64_t windows = p.window > 0 ? plan.windows : 1;
  std::vector<engine::lacunarity_result> curves(static_cast<size_t>(windows));
  const bool out_of_memory = run_interruptible([&](const std::atomic<bool>* cancel) {
    p.cancel = cancel;
    for (int64_t k = 0; k < windows; ++k) {
      curves[static_cast<size_t>(k)] = engine::lacunarity(
          p, req.x, static_cast<size_t>(req.nvalues), req.y,
          req.y != nullptr ? static_cast<size_t>(req.nvalues) : 0, sizes,
          p.window > 0 ? k * plan.step : 0, p.window > 0 ? plan.width : 0);
      if (!curves[static_cast<size_t>(k)].ok()) return;
    }
  });
  if (out_of_memory) return refusal("out_of_memory", "out of memory for the lacunarity");
  std::vector<int64_t> start, end, s, boxes;
  std::vector<std::string> sum_m, sum_m2;
  std::vector<double> mean, lac;
  for (int64_t k = 0; k < windows; ++k) {
    const engine::lacunarity_result& r = curves[static_cast<size_t>(k)];
    if (!r.ok()) return refusal(engine_status_name(r.code), r.message);
    for (const engine::lacunarity_row& row : r.rows) {
      // 1-based first and last vector, as the file's windowed rows have them.
      start.push_back(p.window > 0 ? k * plan.step + 1 : 1);
      end.push_back(p.window > 0 ? k * plan.step + plan.width : nvec);
      s.push_back(row.s);
      boxes.push_back(row.boxes);
      sum_m.push_back(engine::box_sum_text(row.sum_m));
      sum_m2.push_back(engine::box_sum_text(row.sum_m2));
      mean.push_back(row.mean());
      lac.push_back(row.lacunarity());
    }
  }
  return Rcpp::List::create(
      Rcpp::Named("status") = "ok", Rcpp::Named("warnings") = texts(curves[0].warnings),
      Rcpp::Named("start") = doubles(start), Rcpp::Named("end") = doubles(end),
      Rcpp::Named("s") = doubles(s), Rcpp::Named("boxes") = doubles(boxes),
      Rcpp::Named("sum_m") = texts(sum_m), Rcpp::Named("sum_m2") = texts(sum_m2),
      Rcpp::Named("mean_m") = Rcpp::NumericVector(mean.begin(), mean.end()),
      Rcpp::Named("lacunarity") = Rcpp::NumericVector(lac.begin(), lac.end()));
}

// The recurrence rate, DET, L and L_max of each diagonal lag of the plot, or of each window:
// the rows of the command line's --profile file (lags < 0: the default W).
// [[Rcpp::export(.profile_engine)]]
Rcpp::List diagonal_profile(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y,
                            int ncols, int kind, int norm, double m, double t, double e, double w,
                            double l_min, int threads, double lags, double window, double step) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, l_min, 2, threads);
  const std::string problem = check_request(req);
  if (!problem.empty()) return refusal("invalid", problem);
  engine::params p = scan_settings(req);
  p.store_points = false;
  p.window = whole(window);
  p.step = whole(step);
  const std::string invalid = engine::validate(p, req.nvalues, p.ncols);
  if (!invalid.empty()) return refusal("invalid", invalid);
  const int64_t nvec = req.nvalues / p.ncols - (p.m - 1) * p.t;
  engine::sweep_plan plan;
  if (p.window > 0 && !engine::plan_sweep(nvec, p, plan)) {
    return refusal("invalid", "window = " + std::to_string(p.window) + " is longer than the " +
                                  std::to_string(nvec) + " embedded vectors");
  }
  const int64_t windows = p.window > 0 ? plan.windows : 1;
  std::vector<engine::profile_result> profiles(static_cast<size_t>(windows));
  const bool out_of_memory = run_interruptible([&](const std::atomic<bool>* cancel) {
    p.cancel = cancel;
    for (int64_t k = 0; k < windows; ++k) {
      profiles[static_cast<size_t>(k)] = engine::diagonal_profile(
          p, req.x, static_cast<size_t>(req.nvalues), req.y,
          req.y != nullptr ? static_cast<size_t>(req.nvalues) : 0, whole(lags),
          p.window > 0 ? k * plan.step : 0, p.window > 0 ? plan.width : 0);
      if (!profiles[static_cast<size_t>(k)].ok()) return;
    }
  });
  if (out_of_memory) return refusal("out_of_memory", "out of memory for the diagonal profile");
  std::vector<int64_t> start, end, lag, pairs, l_max;
  std::vector<double> rr, det, l;
  for (int64_t k = 0; k < windows; ++k) {
    const engine::profile_result& r = profiles[static_cast<size_t>(k)];
    if (!r.ok()) return refusal(engine_status_name(r.code), r.message);
    for (const engine::profile_row& row : r.rows) {
      // 1-based first and last vector, as the file's windowed rows have them.
      start.push_back(p.window > 0 ? k * plan.step + 1 : 1);
      end.push_back(p.window > 0 ? k * plan.step + plan.width : nvec);
      lag.push_back(row.lag);
      pairs.push_back(row.pairs);
      rr.push_back(row.rr());
      det.push_back(row.det());
      l.push_back(row.l());
      l_max.push_back(row.l_max);
    }
  }
  return Rcpp::List::create(
      Rcpp::Named("status") = "ok", Rcpp::Named("warnings") = texts(profiles[0].warnings),
      Rcpp::Named("start") = doubles(start), Rcpp::Named("end") = doubles(end),
      Rcpp::Named("lag") = doubles(lag), Rcpp::Named("pairs") = doubles(pairs),
      Rcpp::Named("rr") = Rcpp::NumericVector(rr.begin(), rr.end()),
      Rcpp::Named("det") = Rcpp::NumericVector(det.begin(), det.end()),
      Rcpp::Named("l") = Rcpp::NumericVector(l.begin(), l.end()),
      Rcpp::Named("l_max") = doubles(l_max),
      Rcpp::Named("lags") = static_cast<double>(profiles.front().lags));
}

// The recurrence network of a plot (or the inter-system network of two series) and its
// measures: the command line's --network and --network-nodes rows.
// [[Rcpp::export(.network_engine)]]
Rcpp::List network_measures(Rcpp::NumericVector x, Rcpp::Nullable<Rcpp::NumericVector> y, int ncols,
                            int kind, int norm, double m, double t, double e, double w, int threads,
                            bool inter_system, bool paths, double max_matrix_bytes, bool edges) {
  analysis_request req;
  std::vector<float> xs, ys;
  fill_request(req, xs, ys, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  const std::string problem = check_request(req);
  if (!problem.empty()) return refusal("invalid", problem);
  const engine::params p = scan_settings(req);
  network::network_request nr;
  nr.kind = inter_system ? network::network_kind::inter_system : network::network_kind::recurrence;
  nr.paths = paths;
  nr.node_paths = paths;
  nr.limit_bytes = std::max<int64_t>(0, network::affordable_bytes());
  if (max_matrix_bytes > 0) {
    const int64_t limit = max_matrix_bytes >= 9.0e18 ? std::numeric_limits<int64_t>::max()
                                                     : static_cast<int64_t>(max_matrix_bytes);
    if (nr.limit_bytes == 0 || limit < nr.limit_bytes) nr.limit_bytes = limit;
  }
  network::bit_matrix g;
  if (edges) nr.keep = &g;
  network::network_outcome r;
  const bool out_of_memory = run_interruptible([&](const std::atomic<bool>*) {
    r = network::analyse_network(p, req.x, req.y, static_cast<size_t>(req.nvalues), nr);
  });
  if (out_of_memory) return refusal("out_of_memory", "out of memory for the network");
  if (!r.ok()) return refusal(engine_status_name(r.code), r.message);
  const network::network_summary& sm = r.summary;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The counts only the matrix gives are NaN without it, as the ratios are.
  const auto count = [&r, nan](int64_t v) { return r.matrix ? static_cast<double>(v) : nan; };
  Rcpp::List d = Rcpp::List::create(
      Rcpp::Named("status") = "ok", Rcpp::Named("matrix") = r.matrix,
      Rcpp::Named("matrix_message") = r.matrix ? std::string() : r.message,
      Rcpp::Named("nvec") = static_cast<double>(r.nvec),
      Rcpp::Named("nodes") = static_cast<double>(sm.nodes),
      Rcpp::Named("edges") = static_cast<double>(sm.edges),
      Rcpp::Named("edge_density") = sm.density, Rcpp::Named("mean_degree") = sm.mean_degree,
      Rcpp::Named("max_degree") = static_cast<double>(sm.max_degree),
      Rcpp::Named("assortativity") = sm.assortativity,
      Rcpp::Named("global_clustering") = sm.global_clustering,
      Rcpp::Named("transitivity") = sm.transitivity,
      Rcpp::Named("components") = count(sm.components),
      Rcpp::Named("largest_component") = count(sm.largest_component));
  d["average_path_length"] = r.paths.computed ? r.paths.average_path_length : nan;
  d["diameter"] = r.paths.computed ? static_cast<double>(r.paths.diameter) : nan;
  if (r.has_cross) {
    d["cross_edge_density"] = r.cross.density;
    d["cross_transitivity_xy"] = r.cross.transitivity_xy;
    d["cross_transitivity_yx"] = r.cross.transitivity_yx;
    d["cross_global_clustering_xy"] = r.cross.clustering_xy;
    d["cross_global_clustering_yx"] = r.cross.clustering_yx;
  }
  d["degree"] = doubles(r.nodes.degree);
  d["local_clustering"] = Rcpp::NumericVector(r.nodes.clustering.begin(), r.nodes.clustering.end());
  if (!r.nodes.closeness.empty()) {
    d["closeness"] = Rcpp::NumericVector(r.nodes.closeness.begin(), r.nodes.closeness.end());
    d["betweenness"] = Rcpp::NumericVector(r.nodes.betweenness.begin(), r.nodes.betweenness.end());
  }
  if (edges && r.matrix) {
    // Both ends of every edge, 1-based in the nodes' own numbers, the smaller first, sorted.
    std::vector<int64_t> node(r.position.size());  // node[k]: the node numbered k in g
    for (size_t i = 0; i < r.position.size(); ++i)
      node[static_cast<size_t>(r.position[i])] = static_cast<int64_t>(i);
    const std::vector<std::pair<int64_t, int64_t>> e2 = network::edge_list(g, node);
    const R_xlen_t count = static_cast<R_xlen_t>(e2.size());
    Rcpp::NumericVector from(count), to(count);
    for (size_t k = 0; k < e2.size(); ++k) {
      from[static_cast<R_xlen_t>(k)] = static_cast<double>(e2[k].first + 1);
      to[static_cast<R_xlen_t>(k)] = static_cast<double>(e2[k].second + 1);
    }
    d["edge_from"] = from;
    d["edge_to"] = to;
  }
  return d;
}

// Numbers read from their text as the C library reads it, correctly rounded (R's own reader
// can be a unit in the last place off for 16 or 17 digits): for comparing files' numbers.
// [[Rcpp::export(.read_numbers)]]
Rcpp::NumericVector read_numbers(Rcpp::CharacterVector text) {
  Rcpp::NumericVector v(text.size());
  for (R_xlen_t i = 0; i < text.size(); ++i)
    v[i] = std::strtod(Rcpp::as<std::string>(text[i]).c_str(), nullptr);
  return v;
}
