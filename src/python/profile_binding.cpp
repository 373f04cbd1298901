/*
 * Computes a diagonal-wise recurrence profile for one plot or for a row of windows and returns its
 * columns to Python as NumPy arrays. The arguments are gathered into a request, checked, and
 * turned into engine settings while the interpreter lock is held. The engine then runs without the
 * lock on a worker thread, while the calling thread watches for signals. Each window's result goes
 * into its own slot and is read after the run has ended, when the lock is held again and failures
 * can be raised as Python exceptions.
 */
#include "python/profile_binding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/sweep_run.h"
#include "python/analysis.h"
#include "python/numpy_arrays.h"
#include "python/watched_run.h"
#include "rqa/diagonal_profile.h"

namespace py = pybind11;

namespace {

/// The profile of the plot, or of each window, as the command line's --profile file holds it:
/// the columns as arrays, start and end the vectors of each row's plot (a slice start:end).
py::dict diagonal_profile(const float_array& x, const std::optional<float_array>& y,
                          int64_t ncols, int kind, int norm, int64_t m, int64_t t, double e,
                          int64_t w, int64_t l_min, int64_t threads, int64_t lags,
                          int64_t window, int64_t step, bool skip_missing) {
  // The request borrows the arrays' memory. Both arrays outlive the call, so the pointers stay
  // valid while the lock is released.
  analysis_request req;
  req.x = x.data();
  req.nvalues = static_cast<int64_t>(x.size());
  if (y) {
    if (y->size() != x.size()) throw py::value_error("x and y differ in length");
    req.y = y->data();
  }
  req.ncols = ncols;
  req.threads = threads;
  req.p.kind = static_cast<engine::plot_kind>(kind);
  req.p.norm = static_cast<engine::distance_norm>(norm);
  req.p.m = m;
  req.p.t = t;
  req.p.e = static_cast<float>(e);  // narrowed as the command line narrows its -e
  req.p.w = w;
  req.p.l_min = l_min;
  req.p.skip_missing = skip_missing;
  const std::string problem = check_request(req);
  if (!problem.empty()) throw py::value_error(problem);
  engine::params p = scan_settings(req);
  p.store_points = false;
  p.window = window;
  p.step = step;
  const std::string invalid = engine::validate(p, req.nvalues, p.ncols);
  if (!invalid.empty()) throw py::value_error(invalid);
  // Embedding shortens the series: 1000 values in 2 columns with m = 3 and t = 5 give 500 - 2 * 5
  // = 490 vectors.
  const int64_t nvec = req.nvalues / p.ncols - (p.m - 1) * p.t;
  engine::sweep_plan plan;
  if (window > 0 && !engine::plan_sweep(nvec, p, plan)) {
    throw py::value_error("window = " + std::to_string(window) + " is longer than the " +
                          std::to_string(nvec) + " embedded vectors");
  }
  const int64_t windows = window > 0 ? plan.windows : 1;
  std::vector<engine::profile_result> profiles(static_cast<size_t>(windows));
  watched_end end;
  {
    // This scope must close before anything below touches Python objects or raises an exception.
    py::gil_scoped_release released;
    end = run_watched(
        [&](const std::atomic<bool>* cancel) {
          p.cancel = cancel;
          for (int64_t k = 0; k < windows; ++k) {
            profiles[static_cast<size_t>(k)] = engine::diagonal_profile(
                p, req.x, static_cast<size_t>(req.nvalues), req.y,
                req.y != nullptr ? static_cast<size_t>(req.nvalues) : 0, lags,
                window > 0 ? k * plan.step : 0, window > 0 ? plan.width : 0);
            // A failed window ends the run. The reading loop below goes in the same order, so it
            // meets this window before the slots that were never filled.
            if (!profiles[static_cast<size_t>(k)].ok()) return;
          }
        },
        [] {
          // The poll runs on the calling thread, which gave up the lock above and needs it back to
          // ask Python about signals.
          py::gil_scoped_acquire held;
          return PyErr_CheckSignals() != 0;  // (the error stays set until raised below)
        });
  }
  if (end == watched_end::interrupted) throw py::error_already_set();
  const char* const out_of_memory = "out of memory for the diagonal profile";
  if (end == watched_end::out_of_memory) {
    PyErr_SetString(PyExc_MemoryError, out_of_memory);
    throw py::error_already_set();
  }
  std::vector<int64_t> start, stop, lag, pairs, l_max;
  std::vector<double> rr, det, l;
  py::list warnings;
  for (int64_t k = 0; k < windows; ++k) {
    const engine::profile_result& r = profiles[static_cast<size_t>(k)];
    switch (r.code) {
      case engine::status::ok:
        break;
      case engine::status::invalid_parameters:
        throw py::value_error(r.message);
      case engine::status::out_of_memory:
        PyErr_SetString(PyExc_MemoryError, out_of_memory);
        throw py::error_already_set();
      default:
        throw std::runtime_error("the profile failed: " + r.message);
    }
    // Warnings are taken from the first window; those of later windows are not passed on.
    if (k == 0)
      for (const std::string& text : r.warnings) warnings.append(text);
    for (const engine::profile_row& row : r.rows) {
      // Uses the plan's step, not the argument. With a step of 50 and a width of 100, window 2 is
      // the slice 200:300; without windows each row gets 0:nvec.
      start.push_back(window > 0 ? k * plan.step : 0);
      stop.push_back(window > 0 ? k * plan.step + plan.width : nvec);
      lag.push_back(row.lag);
      pairs.push_back(row.pairs);
      rr.push_back(row.rr());
      det.push_back(row.det());
      l.push_back(row.l());
      l_max.push_back(row.l_max);
    }
  }
  py::dict d;
  d["start"] = to_numpy(std::move(start));
  d["end"] = to_numpy(std::move(stop));
  d["lag"] = to_numpy(std::move(lag));
  d["pairs"] = to_numpy(std::move(pairs));
  d["rr"] = to_numpy(std::move(rr));
  d["det"] = to_numpy(std::move(det));
  d["l"] = to_numpy(std::move(l));
  d["l_max"] = to_numpy(std::move(l_max));
  d["lags"] = profiles.empty() ? 0 : profiles.front().lags;
  d["warnings"] = warnings;
  return d;
}

}  // namespace

void bind_profile(py::module_& mod) {
  // No argument has a default, so the caller passes each of them, with None for y when there is no
  // second series.
  mod.def("diagonal_profile", &diagonal_profile, py::arg("x"), py::arg("y"), py::arg("ncols"),
          py::arg("kind"), py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"),
          py::arg("w"), py::arg("l_min"), py::arg("threads"), py::arg("lags"),
          py::arg("window"), py::arg("step"), py::arg("skip_missing"));
}
