// The module's surrogates and surrogate tests: plain inputs in, series or rows of measures and
// the tests out. Knows nothing of Python.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "python/analysis.h"
#include "rqa/surrogate_test.h"

/// One request: the series and parameters of `base` (its points and dense are not read), and
/// the method (surrogate::method in its numbering), the number of surrogates and the seed.
struct surrogate_analysis_request {
  analysis_request base;
  int method = 3;  ///< shuffle 0, ft 1, aaft 2, iaaft 3, twin 4
  int64_t n = 0;
  uint64_t seed = 1;
};

/// The engine's request for `req` (validated by the engine when it runs).
surrogate::request engine_surrogate_request(const surrogate_analysis_request& req);

/// The test: `rows[k]` the measures of series k (0: the data), `out` the tests and notes.
/// `out.code` tells how it ended. Throws std::bad_alloc when memory runs out.
void run_surrogate_analysis(const surrogate_analysis_request& req, std::vector<rqa_measures>& rows,
                            surrogate::outcome& out, const std::atomic<bool>* cancel);

/// The surrogate series alone into out.series.
void run_surrogate_series(const surrogate_analysis_request& req, surrogate::outcome& out,
                          const std::atomic<bool>* cancel);
