// A test of significance against surrogates: the analysis of the data and of n surrogates of
// one of its series, and per measure the rank of the data among them. Prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "rqa/surrogates.h"

class rp;

namespace surrogate {

/// Most surrogates of one run.
constexpr int64_t kMaxSurrogates = 1000000;

/// Most bytes of surrogate series a run keeps for its caller (keep_series).
constexpr int64_t kMaxKeptBytes = int64_t{1} << 30;

/// One test. The plot's kind decides which series is replaced: the first of a recurrence plot
/// (which then is both), the second of a cross or joint plot (which tests the coupling).
struct request {
  /// Kind, norm, m, t, e (>= 0), w, ncols, l_min, v_min, threads and cancel are read.
  engine::params p;
  method how = method::iaaft;
  int64_t n = 0;      ///< surrogates, 1 ... kMaxSurrogates
  uint64_t seed = 1;  ///< surrogate k (1 ... n) draws from random_stream(seed, k)
  bool keep_series = false;  ///< return the surrogate series
};

/// The data against the surrogates for one measure. The surrogates whose value is NaN are
/// left out of everything; with a NaN data value all is NaN.
struct measure_test {
  std::string name;
  double data = 0;
  int64_t count = 0;  ///< surrogates with a value
  double mean = 0;    ///< their mean
  double sd = 0;      ///< their standard deviation (denominator count - 1; NaN for count < 2)
  double p_greater = 0;  ///< (1 + #{surrogate >= data}) / (count + 1)
  double p_less = 0;     ///< (1 + #{surrogate <= data}) / (count + 1)
  double p_two = 0;      ///< min(1, 2 min(p_greater, p_less))
};

/// Everything a test returns.
struct outcome {
  engine::status code = engine::status::ok;
  std::string message;                ///< why the status is not ok
  std::vector<std::string> warnings;  ///< notes for the caller, in order, no line end
  int64_t nvec = 0;                   ///< embedded vectors of the data's plot
  /// The measures (rqa_measure_values) of the data (row 0) and of surrogate k (row k).
  std::vector<std::vector<double>> values;
  std::vector<measure_test> tests;  ///< one per measure, in the results row's order
  /// With keep_series: surrogate k in series[k - 1], samples of ncols values row after row
  /// (a twin surrogate: the first sample of each vector of its walk, nvec samples).
  std::vector<std::vector<float>> series;
  int64_t iaaft_unsettled = 0;  ///< IAAFT surrogates stopped at kIaaftMaxIterations
  int iaaft_iterations = 0;     ///< most iterations any IAAFT surrogate took
  int64_t twins = 0;            ///< vectors with a twin (twin method)
  int64_t twin_restarts = 0;    ///< restarts of all twin walks together
  bool ok() const { return code == engine::status::ok; }
};

/// Receives the plot of series k (0: the data) once it is scanned, from any worker thread,
/// each k once; the plot is reused after the call returns.
using plot_fn = std::function<void(int64_t k, const rp& plot)>;

/// The checks before any work, given the values of each series: the text of the first
/// problem (one sentence), or empty when the request can run.
std::string validate(const request& req, const float* x, size_t nx, const float* y, size_t ny);

/// Runs a test: x of nx values, y (a cross or joint plot) of ny values or null. The same
/// request gives the same values, series and tests at any thread count. Series are scanned
/// several at once, each on one thread, as far as their scan state fits the scan's budget.
/// Throws std::bad_alloc when memory runs out.
void run(const request& req, const float* x, size_t nx, const float* y, size_t ny,
         const plot_fn& each, outcome& out);

/// The surrogates alone: series (surrogate k in series[k - 1]) and notes of surrogates of x
/// as `run` makes them for a recurrence plot (req.p.kind is not read; m, t, e and the norm
/// only for twins). Throws std::bad_alloc when memory runs out.
void generate(const request& req, const float* x, size_t nx, outcome& out);

/// The tests of `values` (row 0 the data, the others the surrogates) under `names`.
std::vector<measure_test> test_measures(const std::vector<std::vector<double>>& values,
                                        const std::vector<std::string>& names);

}  // namespace surrogate
