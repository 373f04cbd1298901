// The embedding estimate: which delay t and which dimension m suit a series, from the auto
// mutual information (Fraser & Swinney 1986), the autocorrelation, the false nearest
// neighbours (Kennel, Brown & Abarbanel 1992) and Cao's E1 and E2 (Cao 1997). Each column of
// the series is estimated on its own, as a scalar series. Prints nothing, never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

/// The settings of the estimate besides those of engine::params (norm, w, ncols, threads,
/// progress, cancel).
struct embedding_options {
  int64_t max_delay = 100;  ///< delays t = 1 ... max_delay, >= 1
  int64_t max_dim = 10;     ///< dimensions m = 1 ... max_dim, >= 1
  double rtol = 10.0;       ///< Kennel's first criterion: |x(i+mt) - x(j+mt)| / R_m > rtol
  double atol = 2.0;        ///< Kennel's second criterion: R_m+1 / R_A > atol (R_A: std. dev.)
  int64_t delay = 0;        ///< delay for the dimensions, >= 0; 0: the delay the rule chooses
};

/// How the delay was chosen.
enum class delay_rule { mi_minimum, acf_zero, largest, given };

/// The estimate of one column. Entry k of mi and acf is the delay k + 1; entry k of fnn, e1, e2
/// the dimension k + 1. NaN where too few vectors are left to have a neighbour.
struct embedding_column {
  int64_t bins = 0;          ///< histogram bins per axis of the mutual information
  std::vector<double> mi;    ///< mutual information in nats
  std::vector<double> acf;   ///< autocorrelation
  int64_t t = 1;             ///< the delay chosen, at which the dimensions are estimated
  delay_rule rule = delay_rule::largest;
  std::vector<double> fnn;   ///< fraction of false nearest neighbours
  std::vector<double> e1, e2;
  int64_t m_fnn = 0;         ///< smallest m with fnn < 0.01; 0: none
  int64_t m_e1 = 0;          ///< smallest m where E1 saturates (kE1Level, kE1Step); 0: none
};

struct embedding_result {
  status code = status::ok;
  std::string message;  ///< why the status is not ok
  int64_t samples = 0;  ///< values per column
  std::vector<embedding_column> columns;
  bool ok() const { return code == status::ok; }
};

/// The fraction of false neighbours under which a dimension is taken (1 %).
constexpr double kFnnLimit = 0.01;
/// E1 has saturated at the smallest m with E1(m) >= kE1Level and |E1(m + 1) - E1(m)| < kE1Step:
/// it stops changing from there on (Cao 1997).
constexpr double kE1Level = 0.5;
constexpr double kE1Step = 0.1;

/// The checks of the estimate: the norm is Euclidean, maximum or minimum, w >= 0, ncols >= 1,
/// threads >= 0, the options in range, and each column holds more than max_delay + 1 samples
/// and is not constant. Empty when all hold, else the sentence for the first that fails.
std::string validate_embedding(const params& p, const embedding_options& o, const float* x,
                               int64_t nvalues);

/// Validates and estimates every column of x (nvalues values, p.ncols per sample, row after
/// row). Progress counts dimensions done over all columns.
embedding_result estimate_embedding(const params& p, const embedding_options& o, const float* x,
                                    int64_t nvalues);

/// The mutual information of x(i) and x(i + t) for t = 1 ... max_delay: equal-width bins over
/// [min, max] of the series, ceil(log2 n) + 1 of them per axis (Sturges' rule), the marginals
/// counted over the same pairs. `bins` receives the count.
std::vector<double> mutual_information(const float* x, int64_t n, int64_t max_delay,
                                       int threads, int64_t& bins);

/// The autocorrelation sum (x(i) - mean)(x(i + t) - mean) over i < n - t, divided by the sum
/// of (x(i) - mean)^2 over all i, for t = 1 ... max_delay.
std::vector<double> autocorrelation(const float* x, int64_t n, int64_t max_delay);

}  // namespace engine
