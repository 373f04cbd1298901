// The compiled part of the Python module: array arguments in, NumPy arrays and a dict out.
// Argument handling, documentation and the result class live in rp/__init__.py; this file only
// runs one analysis with the interpreter released and turns failures into exceptions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "python/analysis.h"
#include "python/network_binding.h"
#include "python/numpy_arrays.h"
#include "python/profile_binding.h"
#include "python/surrogate_analysis.h"
#include "python/sweep_analysis.h"
#include "python/watched_run.h"
#include "engine/engine.h"
#include "engine/threshold_scale.h"
#include "engine/sweep_run.h"
#include "engine/thread_count.h"
#include "rp/rp.h"
#include "rqa/embedding.h"
#include "rqa/k2_d2.h"
#include "rqa/lacunarity.h"

namespace py = pybind11;

namespace {

/// Raises `type` with `message` as a Python exception.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
  // Sets the error first, then throws, because error_already_set picks up whatever is pending on
  // this thread. Both steps need the interpreter lock, so raise must not be called from the work
  // handed to run_interruptible.
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

/// Runs `work` (given the cancel flag) on a thread of its own while this thread, without the
/// interpreter lock, waits for it and looks for signals every 50 ms. Python runs signal handlers
/// only on the main thread, between bytecodes: a scan run here directly could not be interrupted
/// at all. A handler that raises (Ctrl-C: KeyboardInterrupt) sets the cancel flag, and its
/// exception is raised once the work has stopped. Out of memory raises MemoryError with
/// `out_of_memory`.
template <typename Work>
void run_interruptible(Work&& work, const char* out_of_memory) {
  // Declared outside the braces so that it can be read once the lock is held again; both throws
  // below need the lock.
  watched_end end;
  {
    // The work runs without the lock, so it may touch only plain C++ data: raw pointers into the
    // arrays, requests and results, but no py:: object.
    py::gil_scoped_release released;
    end = run_watched(work, [] {
      // The lock is taken just for this check and given back on return, so other Python threads
      // can run between two checks.
      py::gil_scoped_acquire held;
      // The error stays set on this thread until it is raised below.
      return PyErr_CheckSignals() != 0;
    });
  }
  // Nothing is set here: the signal handler's exception is still pending from the check. Since
  // this throws, callers never go on to read a result that an interrupt left half made.
  if (end == watched_end::interrupted) throw py::error_already_set();
  if (end == watched_end::out_of_memory) raise(PyExc_MemoryError, out_of_memory);
}

/// Raises the exception that a status other than ok stands for.
void raise_for(analysis_status status, const std::string& message, const char* out_of_memory) {
  // raise does not return, so no case runs into the next although none has a break. Callers use
  // this after run_interruptible and before they read the result.
  switch (status) {
    case analysis_status::ok:
      return;
    case analysis_status::invalid_parameters:
      raise(PyExc_ValueError, message);
    case analysis_status::out_of_memory:  // (refused before the scan: the engine's words)
      // An empty message or the bare "out of memory" is replaced by the caller's text, which names
      // the task; a longer message is more specific and is kept.
      raise(PyExc_MemoryError, message.empty() || message == "out of memory" ? out_of_memory
                                                                              : message);
    case analysis_status::cancelled:  // only this module cancels, and only after a signal
    case analysis_status::failed:
      raise(PyExc_RuntimeError, "the analysis failed: " + message);
  }
}

// The scan's form of the template above. It takes a request that check_request has accepted, and
// it returns only if the status is ok, so the caller may read `out` without a test of its own.
// Both objects are captured by reference and must outlive the run.
void run_interruptible(const analysis_request& req, analysis_result& out) {
  // At 40 bytes a point, 10 million recurrence points take about 400 MB, so a request for points
  // or the dense matrix gets a message that says where the memory went.
  const char* const out_of_memory =
      req.points || req.dense ? "out of memory: the point list takes about 40 bytes per "
                                "recurrence point while it is made (rqa() needs none)"
                              : "out of memory for the analysis";
  run_interruptible([&](const std::atomic<bool>* cancel) { run_analysis(req, out, cancel); },
                    out_of_memory);
  raise_for(out.status, out.message, out_of_memory);
}

/// The measures of many rows as one NumPy array per measure, under the attribute names.
py::dict measure_arrays(const std::vector<rqa_measures>& rows) {
  py::dict d;
  // Turns rows into columns: a pointer to member picks the field, and element i of each array
  // belongs to rows[i]. Without rows the arrays are empty, but their keys are still there.
  const auto floats = [&](const char* name, float rqa_measures::*field) {
    std::vector<float> v(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i].*field;
    d[name] = to_numpy(std::move(v));
  };
  // Line lengths and counts stay int64 instead of joining the floats, since a float32 holds whole
  // numbers exactly only up to 16777216.
  const auto ints = [&](const char* name, int64_t rqa_measures::*field) {
    std::vector<int64_t> v(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) v[i] = rows[i].*field;
    d[name] = to_numpy(std::move(v));
  };
  // The keys here are the same as those scan() writes for its single row. A measure added or
  // renamed here has to change there too, or the two dicts drift apart.
  floats("rr", &rqa_measures::RR);
  floats("det", &rqa_measures::DET);
  floats("det_rr", &rqa_measures::det_rr);
  floats("lam", &rqa_measures::LAM);
  floats("lam_det", &rqa_measures::lam_det);
  ints("l_max", &rqa_measures::L_max);
  floats("l", &rqa_measures::L);
  floats("l_entr", &rqa_measures::L_entr);
  floats("div", &rqa_measures::DIV);
  ints("v_max", &rqa_measures::V_max);
  floats("tt", &rqa_measures::TT);
  floats("v_entr", &rqa_measures::V_entr);
  floats("t1", &rqa_measures::T1);
  floats("t2", &rqa_measures::T2);
  ints("w_max", &rqa_measures::W_max);
  floats("w_mean", &rqa_measures::W_mean);
  floats("w_entr", &rqa_measures::W_entr);
  ints("w_prob", &rqa_measures::W_prob);
  floats("f_min", &rqa_measures::F_min);
  return d;
}

/// The parameters that a scan and a sweep take alike; the series are borrowed, not copied.
void fill_request(analysis_request& req, const float_array& x,
                  const std::optional<float_array>& y, int64_t ncols, int kind, int norm,
                  int64_t m, int64_t t, double e, int64_t w, int64_t l_min, int64_t v_min,
                  int64_t threads) {
  // The pointer leads into the NumPy buffer, so the array must stay alive until the run has ended.
  // The callers hold it as an argument for the whole call.
  req.x = x.data();
  // Counts single values, not rows: 1000 values with ncols = 2 are 500 rows.
  req.nvalues = static_cast<int64_t>(x.size());
  if (y) {
    // The request has one nvalues for both series, so a shorter y would be read past its end.
    // Without y the pointer keeps its default, and later code tests it against nullptr.
    if (y->size() != x.size()) throw py::value_error("x and y differ in length");
    req.y = y->data();
  }
  req.ncols = ncols;
  req.threads = threads;
  req.p.kind = static_cast<engine::plot_kind>(kind);  // (validation names a kind out of range)
  req.p.norm = static_cast<engine::distance_norm>(norm);
  req.p.m = m;
  req.p.t = t;
  req.p.e = static_cast<float>(e);  // narrowed as the command line narrows its -e
  req.p.w = w;
  req.p.l_min = l_min;
  req.p.v_min = v_min;
}

/// A cross plot's diagonal lines: 0 every, 1 mirrored (the wrapper passes no other).
engine::cross_lines cross_lines_of(int code) {
  // Tested before the cast, so that no other number becomes an enum value and reaches the engine.
  if (code != 0 && code != 1) throw py::value_error("cross_lines code " + std::to_string(code));
  return static_cast<engine::cross_lines>(code);
}

py::dict sweep(const float_array& x, const std::optional<float_array>& y, int64_t ncols, int kind,
               int norm, int64_t m, int64_t t, double e, int64_t w, int64_t l_min, int64_t v_min,
               int64_t threads, std::optional<double> rate, const std::vector<double>& thresholds,
               int64_t window, int64_t step, bool choose_only, int border, bool skeleton,
               int cross_lines) {
  // Follows the pattern of the other analyses here: fill the request, check it while the lock is
  // held, run it without the lock, turn the status into an exception, and only then build Python
  // objects.
  sweep_request req;
  fill_request(req.base, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.base.p.border = static_cast<engine::border_correction>(border);
  req.base.p.skeleton = skeleton;
  req.base.p.lines = cross_lines_of(cross_lines);
  // Kept beside the value because the 0.0 stored for an absent rate could not be told from a rate
  // of 0 that was really given.
  req.has_rate = rate.has_value();
  req.base.p.rate = rate.value_or(0.0);
  // Only finite numbers that overflow are refused here: 1e39 is finite as a double but infinite as
  // a float32. An infinity or NaN given as such passes on to check_sweep_request.
  for (double v : thresholds) {
    // Beyond the float range is no threshold a scan could use.
    if (std::isfinite(v) && std::isinf(static_cast<float>(v)))
      throw py::value_error("threshold " + std::to_string(v) + " is beyond the float32 range");
    req.base.p.thresholds.push_back(static_cast<float>(v));
  }
  req.base.p.window = window;
  req.base.p.step = step;
  req.base.p.choose_only = choose_only;
  // Has to come after the last field is set, since it judges the request as a whole. An empty
  // string means that nothing is wrong.
  const std::string problem = check_sweep_request(req);
  if (!problem.empty()) throw py::value_error(problem);

  const char* const out_of_memory = "out of memory for the sweep";
  sweep_result r;
  run_interruptible(
      [&](const std::atomic<bool>* cancel) { run_sweep_analysis(req, r, cancel); },
      out_of_memory);
  // Must stand before the first use of r, whose fields are only meant to be read when the run
  // ended with ok.
  raise_for(r.status, r.message, out_of_memory);

  py::dict d;
  d["measures"] = measure_arrays(r.rows);
  d["nvec"] = r.nvec;
  // The vectors are moved out, so r.start, r.end and r.e must not be read after this.
  d["start"] = to_numpy(std::move(r.start));
  d["end"] = to_numpy(std::move(r.end));
  d["e"] = to_numpy(std::move(r.e));
  py::list warnings;
  for (const std::string& text : r.warnings) warnings.append(text);
  d["warnings"] = warnings;
  return d;
}

py::dict scan(const float_array& x, const std::optional<float_array>& y, int64_t ncols, int kind,
              int norm, int64_t m, int64_t t, double e, int64_t w, int64_t l_min, int64_t v_min,
              int64_t threads, bool points, bool dense, int64_t max_points, bool skip_missing,
              int64_t fan, double local_rr, int border, bool skeleton,
              bool trend, int64_t trend_border, int cross_lines,
              std::optional<double> e2, int norm2, int64_t m2, int64_t t2) {
  // Same steps as sweep(), but for one plot: the measures come back as plain numbers and the
  // histograms, points and matrix as arrays.
  analysis_request req;
  fill_request(req, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.p.fan = fan;
  req.p.local_rr = local_rr;
  req.p.border = static_cast<engine::border_correction>(border);
  req.p.skeleton = skeleton;
  req.p.lines = cross_lines_of(cross_lines);
  // A joint plot's second series by settings of its own (unset: NaN, -1, 0 as in the engine).
  if (e2) req.p.e2 = static_cast<float>(*e2);  // narrowed as the command line's --e2
  req.p.norm2 = norm2;
  req.p.m2 = m2;
  req.p.t2 = t2;
  req.points = points;
  req.p.max_points = max_points;
  req.dense = dense;
  req.p.skip_missing = skip_missing;
  req.p.trend = trend;
  req.p.trend_border = trend_border;
  // Runs after every setting is in place and before any work starts, so a bad argument costs no
  // scan and raises ValueError.
  const std::string problem = check_request(req);
  if (!problem.empty()) throw py::value_error(problem);

  analysis_result r;
  run_interruptible(req, r);

  const rqa_measures& q = r.rqa;
  py::dict measures;
  // These keys repeat those of measure_arrays, with one number where a sweep has an array; keep
  // the two lists in step.
  measures["rr"] = q.RR;
  measures["det"] = q.DET;
  measures["det_rr"] = q.det_rr;
  measures["lam"] = q.LAM;
  measures["lam_det"] = q.lam_det;
  measures["l_max"] = q.L_max;
  measures["l"] = q.L;
  measures["l_entr"] = q.L_entr;
  measures["div"] = q.DIV;
  measures["v_max"] = q.V_max;
  measures["tt"] = q.TT;
  measures["v_entr"] = q.V_entr;
  measures["t1"] = q.T1;
  measures["t2"] = q.T2;
  measures["w_max"] = q.W_max;
  measures["w_mean"] = q.W_mean;
  measures["w_entr"] = q.W_entr;
  measures["w_prob"] = q.W_prob;
  measures["f_min"] = q.F_min;

  py::dict d;
  d["measures"] = measures;
  // Taken from the narrowed value in the request, not from the argument: -1e-50 becomes -0.0 as a
  // float32, and -0.0 < 0 is false.
  d["distplot"] = req.p.e < 0;  // after the narrowing: -1e-50 is no distance plot
  d["nvec"] = r.nvec;
  d["npoints"] = r.npoints;
  d["trend"] = r.trend;
  d["hist_l"] = to_numpy(std::move(r.hist_l));
  d["hist_v"] = to_numpy(std::move(r.hist_v));
  d["hist_w"] = to_numpy(std::move(r.hist_w));
  d["hist_t1"] = to_numpy(std::move(r.hist_t1));
  d["hist_t2"] = to_numpy(std::move(r.hist_t2));
  d["cumhist_l"] = to_numpy(std::move(r.cumhist_l));
  d["cumhist_v"] = to_numpy(std::move(r.cumhist_v));
  py::list warnings;
  for (const std::string& w : r.warnings) warnings.append(w);
  d["warnings"] = warnings;
  // These keys exist only when points was asked for; a call with dense alone gets the matrix but
  // not the list. The caller has to go by its own flags.
  if (points) {
    d["rows"] = to_numpy(std::move(r.rows));
    d["cols"] = to_numpy(std::move(r.cols));
    d["values"] = to_numpy(std::move(r.values));
  }
  if (dense) {
    // reshape needs exactly side * side elements, so nvec = 1000 calls for a matrix of 1,000,000.
    // It throws if the count differs.
    const py::ssize_t side = static_cast<py::ssize_t>(r.nvec);
    d["matrix"] = to_numpy(std::move(r.matrix)).reshape({side, side});
  }
  return d;
}

/// The threshold scale of a plot (std, max or mean) and the threshold and thresholds it gives.
py::dict threshold_scale(const float_array& x, const std::optional<float_array>& y, int64_t ncols,
                         int kind, int norm, int64_t m, int64_t t, double e, int64_t w,
                         int64_t threads, const std::string& scale, bool skip_missing,
                         const std::vector<double>& thresholds) {
  analysis_request req;
  // The caller gives no shortest line lengths here, so a fixed 2 and 2 fill these places of the
  // shared request.
  fill_request(req, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  req.p.skip_missing = skip_missing;
  for (double v : thresholds) req.p.thresholds.push_back(static_cast<float>(v));
  // Looks up the name and stores its value in the request in one step; false means an unknown
  // name. It comes before check_request so that the check sees the chosen scale.
  if (!engine::threshold_scale_of(scale, req.p.e_scale))
    throw py::value_error("e_scale must be one of 'std', 'max', 'mean', not '" + scale + "'");
  const std::string problem = check_request(req);
  if (!problem.empty()) throw py::value_error(problem);
  scale_answer r;
  const char* const out_of_memory = "out of memory for the threshold scale";
  run_interruptible([&](const std::atomic<bool>* cancel) { find_scale(req, r, cancel); },
                    out_of_memory);
  // find_scale reports through a text instead of a status, so what it cannot answer becomes a
  // ValueError that names the scale asked for.
  if (!r.error.empty()) throw py::value_error("e_scale='" + scale + "': " + r.error);
  py::dict d;
  d["factor"] = r.factor;
  d["e"] = r.e;
  d["thresholds"] = to_numpy(std::move(r.thresholds));
  return d;
}

// The threads of one call: `threads` (0: the default) within the processors this process may
// run on and the threads it could start (tried once, at the first call, without starting the
// runtime's own: they would hold their address space in an interpreter that may need it
// elsewhere), and the warnings that say what was cut.
py::tuple call_threads(int64_t threads) {
  // The team that fits, and how many threads could be started at all.
  static const std::pair<int, int> fits = [] {
    // This block runs once per process and its answer is kept. With an OpenMP default of 16 on 8
    // usable processors, want is 8; it is never below 1 as far as OpenMP's figure goes.
    const int want = std::min(std::max(1, omp_get_max_threads()), engine::usable_processors());
    // Starts at want, so that it reads as no cut unless fitting_team writes a smaller number.
    int could = want;
    const int team = engine::fitting_team(want, &could);
    // Lowers OpenMP's default on the calling thread, so that a later parallel region without a
    // count of its own does not ask for more threads than fit.
    if (team < want) omp_set_num_threads(team);
    return std::make_pair(team, could);
  }();
  const int startable = fits.first;
  py::list warnings;
  // Asked again on each call, unlike the numbers kept above, because the processors a process may
  // run on can change while it lives.
  const int usable = engine::usable_processors();
  const std::string processors =
      std::to_string(usable) + (usable == 1 ? " processor" : " processors");
  // Stays 0 when the caller left the choice open; a 0 is returned as it came and still means the
  // default.
  int64_t use = threads;
  if (threads > 0) {
    // With 8 usable processors, threads = 16 gives a warning and 8, while threads = 6 passes
    // unchanged.
    if (threads > usable) {
      warnings.append("threads = " + std::to_string(threads) + " is more than the " + processors +
                      " this process may run on; using " + std::to_string(usable));
      use = usable;
    }
  } else {
    const char* env = std::getenv("OMP_NUM_THREADS");
    // strtol stops at the first character that is no digit, so "4,2" reads as 4 and a text without
    // a leading number as 0. An unset variable counts as 0 too, which brings no warning.
    const long asked = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
    if (asked > usable)
      warnings.append(engine::environment_cut_warning(env, asked, usable, std::min(startable, usable)));
  }
  // The count the call would really use. For threads = 0 it is at most startable, so the cut below
  // concerns only counts that were asked for.
  const int64_t bounded = use > 0 ? use : std::min(startable, usable);
  // With 8 usable processors but a team of 4 that fits, threads = 6 passes the first test, is
  // bounded at 6 and then cut to 4 with a second kind of warning.
  if (startable < bounded) {
    warnings.append(engine::start_cut_warning(std::min(fits.second, static_cast<int>(bounded)),
                                      static_cast<int>(bounded), startable));
    if (use > 0) use = startable;
  }
  return py::make_tuple(use, warnings);
}

py::list estimate_embedding(const float_array& x, int64_t ncols, int norm, int64_t w,
                           int64_t max_delay, int64_t max_dim, double rtol, double atol,
                           int64_t delay, int64_t threads) {
  // Fills engine parameters directly instead of using fill_request: there is no second series,
  // threshold or line length here, and validate_embedding is the check that goes with these
  // options.
  engine::params p;
  p.norm = static_cast<engine::distance_norm>(norm);
  p.w = w;
  // Clamped before the cast, since int cannot hold every int64: 5,000,000,000 would turn into
  // 705,032,704 and might look like a real column count. The clamped 1048576 is left to the
  // validation.
  p.ncols = static_cast<int>(std::min<int64_t>(ncols, 1 << 20));
  p.threads = static_cast<int>(std::min<int64_t>(threads, kThreadLimit));
  engine::embedding_options o;
  o.max_delay = max_delay;
  o.max_dim = max_dim;
  o.rtol = rtol;
  o.atol = atol;
  o.delay = delay;
  const int64_t nvalues = static_cast<int64_t>(x.size());
  // Receives the data as well as the settings, so it must see the same pointer and count as the
  // estimate below.
  const std::string problem = engine::validate_embedding(p, o, x.data(), nvalues);
  if (!problem.empty()) throw py::value_error(problem);

  const char* const out_of_memory = "out of memory for the embedding estimate";
  engine::embedding_result r;
  run_interruptible(
      [&](const std::atomic<bool>* cancel) {
        // The flag belongs to this one run, so it goes into a copy and p keeps no pointer to it
        // afterwards.
        engine::params q = p;
        q.cancel = cancel;
        r = engine::estimate_embedding(q, o, x.data(), nvalues);
      },
      out_of_memory);
  // A shortage that the engine noted in its own result; one that ended the watched run has been
  // raised already. Other failures become RuntimeError, as the arguments have passed their check.
  if (r.code == engine::status::out_of_memory) raise(PyExc_MemoryError, out_of_memory);
  if (!r.ok()) raise(PyExc_RuntimeError, "the estimate failed: " + r.message);

  py::list columns;
  // One dict per column, in the order of r.columns. The reference is not const because the vectors
  // are moved out of c.
  for (engine::embedding_column& c : r.columns) {
    py::dict d;
    d["bins"] = c.bins;
    d["mi"] = to_numpy(std::move(c.mi));
    d["acf"] = to_numpy(std::move(c.acf));
    d["t"] = c.t;
    // Handed over as the enum's number, so the Python side depends on the order of its values.
    d["rule"] = static_cast<int>(c.rule);
    d["fnn"] = to_numpy(std::move(c.fnn));
    d["e1"] = to_numpy(std::move(c.e1));
    d["e2"] = to_numpy(std::move(c.e2));
    d["m_fnn"] = c.m_fnn;
    d["m_e1"] = c.m_e1;
    columns.append(d);
  }
  return columns;
}

/// The notes of a surrogate run the caller may want to see, and its warnings.
void add_notes(py::dict& d, const surrogate::outcome& r) {
  // Used by both surrogate functions, so that their dicts share these keys. Call it after
  // raise_for, when r is known to be complete.
  d["nvec"] = r.nvec;
  d["iaaft_iterations"] = r.iaaft_iterations;
  d["iaaft_unsettled"] = r.iaaft_unsettled;
  d["twins"] = r.twins;
  d["twin_restarts"] = r.twin_restarts;
  py::list warnings;
  for (const std::string& text : r.warnings) warnings.append(text);
  d["warnings"] = warnings;
}

py::dict surrogate_test(const float_array& x, const std::optional<float_array>& y, int64_t ncols,
                        int kind, int norm, int64_t m, int64_t t, double e, int64_t w,
                        int64_t l_min, int64_t v_min, int64_t threads, int method, int64_t n,
                        uint64_t seed) {
  surrogate_analysis_request req;
  fill_request(req.base, x, y, ncols, kind, norm, m, t, e, w, l_min, v_min, threads);
  req.method = method;
  req.n = n;
  req.seed = seed;
  // Looks only at the shared part of the request. The method, n and seed lie outside it, so a
  // complaint about them has to come back in r.code, which raise_for turns into ValueError.
  const std::string problem = check_request(req.base);
  if (!problem.empty()) throw py::value_error(problem);
  const char* const out_of_memory = "out of memory for the surrogate test";
  std::vector<rqa_measures> rows;
  surrogate::outcome r;
  run_interruptible(
      [&](const std::atomic<bool>* cancel) { run_surrogate_analysis(req, rows, r, cancel); },
      out_of_memory);
  raise_for(r.code, r.message, out_of_memory);
  py::dict d;
  d["measures"] = measure_arrays(rows);
  py::list tests;
  // The tuples carry no field names, so the order of their eight entries is the interface: a new
  // entry must not shift the others without a change in the reader.
  for (const surrogate::measure_test& q : r.tests)
    tests.append(py::make_tuple(q.name, q.data, q.count, q.mean, q.sd, q.p_greater, q.p_less,
                                q.p_two));
  d["tests"] = tests;
  add_notes(d, r);
  return d;
}

py::dict surrogate_series(const float_array& x, int64_t ncols, int norm, int64_t m, int64_t t,
                          double e, int64_t threads, int method, int64_t n, uint64_t seed) {
  surrogate_analysis_request req;
  // Surrogates of one series need no second series or line settings, so kind 0, w = 1 and line
  // lengths of 2 are fixed to complete the shared request.
  fill_request(req.base, x, std::nullopt, ncols, 0, norm, m, t, e, 1, 2, 2, threads);
  req.method = method;
  req.n = n;
  req.seed = seed;
  const std::string problem = check_request(req.base);
  if (!problem.empty()) throw py::value_error(problem);
  const char* const out_of_memory = "out of memory for the surrogates";
  surrogate::outcome r;
  run_interruptible(
      [&](const std::atomic<bool>* cancel) { run_surrogate_series(req, r, cancel); },
      out_of_memory);
  raise_for(r.code, r.message, out_of_memory);
  // The first series stands for all: the reshape below fits only if the run gave n series of this
  // same length. No series at all counts as 0 samples.
  const size_t samples = r.series.empty() ? 0 : r.series[0].size();
  std::vector<float> all;
  // Room for everything at once, so that the inserts never move the block: 1000 series of 10,000
  // float32 samples are 40 MB, and growing would hold two such blocks for a while.
  all.reserve(samples * r.series.size());
  for (std::vector<float>& s : r.series) {
    all.insert(all.end(), s.begin(), s.end());
    // Swapping with an empty vector gives the memory back at once, where clear() would keep it.
    // The source shrinks while the joined copy fills.
    std::vector<float>().swap(s);
  }
  py::dict d;
  // The joined values are row after row, so row i of the array is surrogate i.
  d["series"] = to_numpy(std::move(all))
                    .reshape({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(samples)});
  add_notes(d, r);
  return d;
}

/// The slopes, K2 and D2 of the plot's threshold scans, as the command line's --k2 prints them.
py::dict k2_d2(const float_array& x, const std::optional<float_array>& y, int64_t ncols, int kind,
               int norm, int64_t m, int64_t t, double e, int64_t w, int64_t threads) {
  analysis_request req;
  fill_request(req, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  std::string problem = check_request(req);
  // Asked only if the general check found nothing, so its message is not overwritten. A negative e
  // is valid for scan(), which is why check_request alone does not settle this.
  if (problem.empty() && req.p.e < 0)
    problem = "k2_d2 needs a threshold, but a negative e asks for a distance plot, which has none";
  if (!problem.empty()) throw py::value_error(problem);
  const char* const out_of_memory = "out of memory for the threshold scans";
  engine::threshold_estimates r;
  run_interruptible(
      [&](const std::atomic<bool>*) {
        // rp takes vectors, not pointers, so the values are copied. This happens inside the work,
        // so that a long copy does not hold the interpreter lock.
        const std::vector<float> xs(req.x, req.x + req.nvalues);
        // An empty vector stands for no second series.
        const std::vector<float> ys = req.y != nullptr
                                          ? std::vector<float>(req.y, req.y + req.nvalues)
                                          : std::vector<float>();
        rp plot(xs, ys, static_cast<int>(req.ncols), static_cast<int>(req.p.m),
                static_cast<int>(req.p.t), req.p.e, static_cast<int>(req.p.w), req.p.kind,
                req.p.norm, 1, 0);
        r = engine::estimate_k2_d2(plot, static_cast<int>(req.threads));
      },
      out_of_memory);
  if (r.code == engine::status::out_of_memory) raise(PyExc_MemoryError, out_of_memory);
  if (!r.ok()) raise(PyExc_RuntimeError, "the estimates failed: " + r.message);
  py::dict d;
  d["text"] = r.text;
  d["thresholds"] = to_numpy(std::move(r.thresholds));
  d["slopes"] = to_numpy(std::move(r.slopes));
  d["k2"] = r.k2;
  d["d2"] = r.d2;
  return d;
}

/// The gliding-box lacunarity of the plot, or of each window, as the command line's
/// --lacunarity file holds it.
py::dict lacunarity(const float_array& x, const std::optional<float_array>& y, int64_t ncols,
                    int kind, int norm, int64_t m, int64_t t, double e, int64_t w,
                    int64_t threads, const std::vector<int64_t>& box_sizes, int64_t window,
                    int64_t step) {
  analysis_request req;
  fill_request(req, x, y, ncols, kind, norm, m, t, e, w, 2, 2, threads);
  const std::string problem = check_request(req);
  if (!problem.empty()) throw py::value_error(problem);
  // Made after the check, because the window arithmetic and the engine calls below build on these
  // settings.
  engine::params p = scan_settings(req);
  // The answer consists of sums over boxes, so no list of points has to be kept.
  p.store_points = false;
  p.window = window;
  p.step = step;
  // The number of embedded vectors: 1000 values in one column with m = 3 and t = 5 give 1000 - 2 *
  // 5 = 990.
  const int64_t nvec = req.nvalues / req.ncols - (p.m - 1) * p.t;  // checked above
  engine::sweep_plan plan;
  // A window of 0 means the whole plot; plan_sweep is then not called and plan must not be read,
  // hence the repeated tests of window > 0 below.
  if (window > 0 && !engine::plan_sweep(nvec, p, plan)) {
    throw py::value_error("window = " + std::to_string(window) + " is longer than the " +
                          std::to_string(nvec) + " embedded vectors");
  }
  const int64_t windows = window > 0 ? plan.windows : 1;
  const char* const out_of_memory = "out of memory for the lacunarity";
  // One slot per window, made before the run, so the work only assigns to slots that exist.
  std::vector<engine::lacunarity_result> curves(static_cast<size_t>(windows));
  run_interruptible(
      [&](const std::atomic<bool>* cancel) {
        // Set before the loop so that each window's scan sees the flag, and p is not used again
        // once the run has ended.
        p.cancel = cancel;
        // With a step of 50 and a width of 200, window 3 starts at vector 150 and ends before 350.
        // The whole plot is passed as start 0 and width 0.
        for (int64_t k = 0; k < windows; ++k) {
          curves[k] = engine::lacunarity(p, req.x, static_cast<size_t>(req.nvalues), req.y,
                                         req.y != nullptr ? static_cast<size_t>(req.nvalues) : 0,
                                         box_sizes, window > 0 ? k * plan.step : 0,
                                         window > 0 ? plan.width : 0);
          // Stops at the first window that fails and leaves the later slots untouched. The loop
          // after the run meets the failed slot first and raises there, so it never reads an
          // unfilled one.
          if (!curves[k].ok()) return;
        }
      },
      out_of_memory);
  // A long table: one entry per window and box size, with all these columns growing together, so
  // that index i means the same row in each.
  std::vector<int64_t> start, end, s, boxes;
  std::vector<double> mean, lac;
  py::list sum_m, sum_m2;
  py::list warnings;
  for (int64_t k = 0; k < windows; ++k) {
    const engine::lacunarity_result& r = curves[static_cast<size_t>(k)];
    raise_for(r.code, r.message, out_of_memory);
    // Warnings are taken from the first window alone, so a text that comes with each window is not
    // repeated.
    if (k == 0)
      for (const std::string& text : r.warnings) warnings.append(text);
    for (const engine::lacunarity_row& row : r.rows) {
      // Start and end repeat for each box size of a window. The end is exclusive: the whole plot
      // of 990 vectors gives 0 and 990.
      start.push_back(window > 0 ? k * plan.step : 0);
      end.push_back(window > 0 ? k * plan.step + plan.width : nvec);
      s.push_back(row.s);
      boxes.push_back(row.boxes);
      // The sums pass through decimal text into Python's int, which has no upper bound, so they
      // arrive exact even where an int64 would not hold them. That is also why they are lists, not
      // arrays.
      sum_m.append(py::int_(py::str(engine::box_sum_text(row.sum_m))));
      sum_m2.append(py::int_(py::str(engine::box_sum_text(row.sum_m2))));
      mean.push_back(row.mean());
      lac.push_back(row.lacunarity());
    }
  }
  py::dict d;
  d["start"] = to_numpy(std::move(start));
  d["end"] = to_numpy(std::move(end));
  d["s"] = to_numpy(std::move(s));
  d["boxes"] = to_numpy(std::move(boxes));
  d["sum_m"] = sum_m;
  d["sum_m2"] = sum_m2;
  d["mean_m"] = to_numpy(std::move(mean));
  d["lacunarity"] = to_numpy(std::move(lac));
  d["warnings"] = warnings;
  return d;
}

}  // namespace

// pybind11 pairs each py::arg with a parameter by position alone. The names have to follow the C++
// signature exactly, since two swapped integers would compile and quietly trade values.
PYBIND11_MODULE(_rp, mod) {
  mod.doc() = "Compiled core of the rp module; use the functions of rp instead.";
  // The arguments from skip_missing on may be left out. y has no default and must be passed, with
  // None for no second series.
  mod.def("scan", &scan, py::arg("x"), py::arg("y"), py::arg("ncols"), py::arg("kind"),
          py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"), py::arg("w"),
          py::arg("l_min"), py::arg("v_min"), py::arg("threads"), py::arg("points"),
          py::arg("dense"), py::arg("max_points"), py::arg("skip_missing") = false,
          py::arg("fan") = 0, py::arg("local_rr") = 0.0, py::arg("border") = 0,
          py::arg("skeleton") = false, py::arg("trend") = false,
          py::arg("trend_border") = 10, py::arg("cross_lines") = 0,
          py::arg("e2") = py::none(), py::arg("norm2") = -1, py::arg("m2") = 0, py::arg("t2") = 0);
  mod.def("sweep", &sweep, py::arg("x"), py::arg("y"), py::arg("ncols"), py::arg("kind"),
          py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"), py::arg("w"),
          py::arg("l_min"), py::arg("v_min"), py::arg("threads"), py::arg("rate"),
          py::arg("thresholds"), py::arg("window"), py::arg("step"), py::arg("choose_only"),
          py::arg("border") = 0, py::arg("skeleton") = false, py::arg("cross_lines") = 0);
  // None of the functions above calls this one, so its count takes effect only when the caller
  // passes it on as `threads`.
  mod.def("call_threads", &call_threads, py::arg("threads"));
  mod.def("threshold_scale", &threshold_scale, py::arg("x"), py::arg("y"), py::arg("ncols"),
          py::arg("kind"), py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"), py::arg("w"),
          py::arg("threads"), py::arg("scale"), py::arg("skip_missing"), py::arg("thresholds"));
  mod.def("estimate_embedding", &estimate_embedding, py::arg("x"), py::arg("ncols"),
          py::arg("norm"), py::arg("w"), py::arg("max_delay"), py::arg("max_dim"),
          py::arg("rtol"), py::arg("atol"), py::arg("delay"), py::arg("threads"));
  mod.def("surrogate_test", &surrogate_test, py::arg("x"), py::arg("y"), py::arg("ncols"),
          py::arg("kind"), py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"), py::arg("w"),
          py::arg("l_min"), py::arg("v_min"), py::arg("threads"), py::arg("method"), py::arg("n"),
          py::arg("seed"));
  mod.def("surrogate_series", &surrogate_series, py::arg("x"), py::arg("ncols"), py::arg("norm"),
          py::arg("m"), py::arg("t"), py::arg("e"), py::arg("threads"), py::arg("method"),
          py::arg("n"), py::arg("seed"));
  // These two add their own functions to the same module, so their names must not clash with the
  // ones defined here.
  bind_network(mod);
  bind_profile(mod);
  mod.def("k2_d2", &k2_d2, py::arg("x"), py::arg("y"), py::arg("ncols"), py::arg("kind"),
          py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"), py::arg("w"),
          py::arg("threads"));
  mod.def("lacunarity", &lacunarity, py::arg("x"), py::arg("y"), py::arg("ncols"),
          py::arg("kind"), py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"),
          py::arg("w"), py::arg("threads"), py::arg("box_sizes"), py::arg("window"),
          py::arg("step"));
  // Asked once, at import, and fixed from then on as a plain attribute.
  mod.attr("have_fft") = surrogate::have_fft();
  mod.attr("version") = RP_VERSION;
  // Exported so that the Python side can use the same limits as the compiled code instead of
  // holding copies of the numbers.
  mod.attr("dense_limit") = kDenseLimit;
  mod.attr("default_max_points") = engine::kDefaultMaxPoints;
  mod.attr("thread_limit") = kThreadLimit;
  // Ctrl-C stops the scan itself (the scan reads its cancel flag between pieces of work).
  mod.attr("cancel_stops_scan") = true;
}
