// The scan layer: what a driver (the command line, a Python module, an MPI rank) calls to get
// a recurrence plot's histograms and summary values without the command line. One parameter
// struct (settings.h), one validation function, one scan entry, results as plain data. Nothing here
// prints, exits or throws; nothing here changes process-wide state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "engine/validation.h"

namespace engine {

/// How a scan ended.
enum class status { ok, invalid_parameters, out_of_memory, cancelled, failed };

/// What a scan produces. Count arrays hold nvec + 2 entries, the last one the end mark -1
/// (for nvec < 1 they hold {0, -1}); they are empty when the status is not ok.
struct result {
  status code = status::ok;
  std::string message;                ///< why the status is not ok; empty when ok
  /// With invalid_parameters: the check that failed, for a driver's own words (none: the
  /// series themselves were refused, as `message` says).
  problem fault;
  std::vector<std::string> warnings;  ///< notes for the caller to show, in order, no line end
  int64_t ndata = 0;                  ///< samples per series
  int64_t nvec = 0;                   ///< embedded vectors; the plot is nvec x nvec
  bool distplot = false;              ///< the threshold was negative: distances, no histograms
  float e = 0.0f;                     ///< threshold the scan used (0.001 under order patterns)
  std::vector<int64_t> histL, histV, histW, histT1, histT2;
  std::vector<int64_t> cumhistL, cumhistV;  ///< entry i = sum over l >= i of (l - i + 1) h[l]
  int64_t npoints = 0;                      ///< recurrence points outside the Theiler window
  /// Triples (column + 1, row + 1, value) in scan order, no terminator; empty unless asked for.
  std::vector<float> points;
  int64_t L_max = 0, V_max = 0, W_max = 0;  ///< longest line with a nonzero count, or 0
  int64_t W_prob = 0;                       ///< most frequent white line (shortest wins), or 0
  float RR = 0.0f;     ///< npoints / nvec^2; 0 for a distance plot
  float DIV = 0.0f;    ///< 1 / L_max, or -1
  float F_min = 0.0f;  ///< 1 / W_max, or -1
  float T1 = 0.0f, T2 = 0.0f;  ///< mean recurrence times of the first and second kind
  /// With a fixed amount of nearest neighbours: the columns that count fewer pairs than K.
  int64_t fan_short_columns = 0;
  /// With params::trend, TREND (see trend_slope); NaN otherwise, and for a distance plot.
  double trend = std::numeric_limits<double>::quiet_NaN();
  bool ok() const { return code == status::ok; }
};

/// The limit of recurrence points a driver keeps in memory unless its caller raises it:
/// 1.2 GB as a point list of three floats a point.
constexpr int64_t kDefaultMaxPoints = 100000000;

/// About how many recurrence points the plot of `in` holds (the Theiler window left out):
/// for a distance plot every pair outside the window; else the points of 64 columns spread
/// evenly over the plot (all of a smaller one: then the count is exact), counted by block
/// scans, for all columns. Takes memory in proportion to nvec. Throws std::bad_alloc.
double estimate_points(const kernel::scan_input& in);

/// "the plot holds about P recurrence points (G GB as a point list), more than the limit of L
/// points"
std::string too_many_points(double points, int64_t limit);

/// The checks of validation.h (check) in the words the command line prints after "ERROR: "
/// (its options named: "embedding dimension m = 0 is below 1; give -m 1 or more"), as the
/// command line, the R package and the scan entry's results give them. Empty when all hold.
std::string validate(const params& p);
std::string validate(const params& p, int64_t nvalues, int ncols);

/// The neighbours of each column that `p` asks for in a plot of nvec vectors (fan, or
/// ceil(local_rr * nvec), at least 1); 0 when the plot has one threshold.
int64_t fan_neighbours(const params& p, int64_t nvec);

/// "K of the N columns count fewer than K pairs (the Theiler window and missing values left
/// out); each of them holds all of its pairs" for a scan of nvec vectors at k neighbours.
std::string fan_short_warning(int64_t columns, int64_t k, int64_t nvec);

/// The scan entry. x holds nx values (p.ncols per sample, row after row); y, the second series
/// of a cross or joint plot, ny values (ignored for a plain plot; may be null then). Validates,
/// converts to order patterns under that norm, scans and summarises. Never throws.
result scan(const params& p, const float* x, size_t nx, const float* y = nullptr, size_t ny = 0);

/// Replaces the first value of each of the nvec embedded vectors of `series` by the number of
/// its order pattern; `scratch` is resized to m * ncols. False, and `series` unchanged, when a
/// vector holds fewer than two values (the caller may warn with order_patterns_warning()).
/// Vectors that would read past the end of `series` are left as they are.
bool to_order_patterns(std::vector<float>& series, int ncols, int64_t m, int64_t t, int64_t nvec,
                       std::vector<float>& scratch);

/// For each sample of `series` (n values, ncols per sample), 1 when one of its values is NaN;
/// empty when none is (or ncols < 1).
std::vector<unsigned char> missing_samples(const float* series, size_t n, int ncols);

/// For each of the nvec embedded vectors (dimension m, delay t) over the sample flags
/// `samples`, 1 when one of its samples is flagged. Empty when `samples` is, or when the
/// samples cannot hold nvec vectors.
std::vector<unsigned char> missing_vectors(const std::vector<unsigned char>& samples, int64_t m,
                                           int64_t t, int64_t nvec);

/// "Order patterns not created (dimension must be larger than one)."
const char* order_patterns_warning();

/// RQA measures over a histogram of nvec + 2 entries (entries past nvec and the end mark are
/// never read; a negative minimal length counts as 0). A distance plot gives 0 (-0 for the
/// entropies). The float arithmetic is the one the reports print.
float det(const std::vector<int64_t>& histL, int64_t nvec, bool distplot, long l_min);
float l_mean(const std::vector<int64_t>& histL, int64_t nvec, bool distplot, long l_min);
float l_entr(const std::vector<int64_t>& histL, int64_t nvec, bool distplot, long l_min);
float lam(const std::vector<int64_t>& histV, int64_t nvec, bool distplot, long v_min);
float tt(const std::vector<int64_t>& histV, int64_t nvec, bool distplot, long v_min);
float v_entr(const std::vector<int64_t>& histV, int64_t nvec, bool distplot, long v_min);
float w_mean(const std::vector<int64_t>& histW, int64_t nvec, bool distplot, long w_min);
float w_entr(const std::vector<int64_t>& histW, int64_t nvec, bool distplot, long w_min);

/// TREND: the least-squares slope of the recurrence rates RR_tau = diag_points[tau] / pairs(tau)
/// of the diagonals tau = max(w, 0) ... nvec - 1 - border against tau (per unit of lag), where
/// pairs(tau) counts the pairs of diagonal tau that no missing value leaves out (missing_col,
/// missing_row as in prepared_series; both null: nvec - tau) and a diagonal without such pairs
/// is left out. NaN with fewer than two diagonals, or no recurrence point on them, or
/// diag_points shorter than nvec. A negative border counts as 0.
double trend_slope(const std::vector<int64_t>& diag_points, int64_t nvec, int64_t w,
                   int64_t border, const unsigned char* missing_col = nullptr,
                   const unsigned char* missing_row = nullptr);

/// The scaling range of a cumulative diagonal histogram C (threshold-scan estimates): where
/// ln C falls at a steady rate, searched over entries nvec / 10 ... nvec * 9 / 10.
struct scaling_fit {
  float smallest_dx = 0.0f;  ///< steepest step of ln C in the searched entries (<= 0)
  int start = 0;             ///< first entry flatter than a fifth of it, or the fallback
  float start_value = 0.0f;  ///< ln C[start], or the fallback
  bool start_found = false;
  int end = 0;               ///< the entry before the next steeper step (may be -1)
  float end_value = 0.0f;    ///< ln C[end], 0 when end < 0
  bool end_found = false;    ///< false: end and end_value are the fallbacks
};

/// Fits C; when no start (end) is found the given fallbacks are returned in its place, and
/// the end search starts from whichever start is returned.
scaling_fit fit_scaling_range(const std::vector<int64_t>& C, int64_t nvec, int start_fallback,
                              float start_value_fallback, int end_fallback,
                              float end_value_fallback);

/// (end_value - start_value) / (end - start), or 0 when end <= start.
float scaling_slope(int start, float start_value, int end, float end_value);

}  // namespace engine
