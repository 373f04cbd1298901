// The embedding estimate of each column: delays first, then dimensions at the chosen delay.
//
// Every sum runs in one fixed order on one thread (a delay's histogram, the sums over the
// vectors of a dimension once all neighbours are known), so no result depends on the thread
// count; the threads share out whole delays and the neighbour queries.
#include "rqa/embedding.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "kernel/scan_kernel.h"
#include "engine/nearest.h"
#include "rp/rp.h"

namespace engine {
namespace {

// Estimates a delay and an embedding dimension for each column of a series. estimate_embedding
// validates first, since the later steps divide by the variance and bin the values without
// checking that they are finite; it then copies out one column at a time and fills one
// embedding_column. The mutual information and the autocorrelation come first because choose_delay
// reads both, and the delay left in c.t spaces the vectors whose neighbours estimate_dimensions
// searches. choose_dimensions reads only the curves stored by that step. A cancel or a failed
// allocation drops the columns already finished.
constexpr int64_t kMaxDelayLimit = 100000;
constexpr int64_t kMaxDimLimit = 64;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Names a refused norm for the message of validate_embedding. The three accepted norms have no
// case here and would get the default text, so call it only after they are ruled out.
const char* norm_text(distance_norm n) {
  switch (n) {
    case distance_norm::op:
      return "the order patterns";
    case distance_norm::cor:
      return "the correlation distance";
    case distance_norm::cos:
      return "the cosine distance";
    case distance_norm::tan:
      return "the Tanimoto distance";
    default:
      return "the RR constant";
  }
}

// Sample i of column c sits at i * ncols + c: with 3 columns, column 1 is read from 1, 4, 7 and so
// on. The packed copy lets the later steps reach t samples on by adding t to an index.
std::vector<float> column_of(const float* x, int64_t samples, int ncols, int c) {
  std::vector<float> v(static_cast<size_t>(samples));
  for (int64_t i = 0; i < samples; ++i) v[static_cast<size_t>(i)] = x[i * ncols + c];
  return v;
}

double mean_of(const float* x, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i];
  return s / static_cast<double>(n);
}

// The first delay after which the mutual information rises (the delay 0, the entropy, is above
// every other value, so a minimum at t = 1 counts); else the first delay with an autocorrelation
// of zero or below; else the largest delay.
void choose_delay(embedding_column& c) {
  const int64_t n = static_cast<int64_t>(c.mi.size());
  // The comparison is strict, so a plateau is not a rise: 1.2, 0.9, 0.9, 1.0 first rises after
  // entry 2, which gives the delay 3. The last delay has no successor and cannot be a minimum.
  for (int64_t k = 0; k + 1 < n; ++k) {
    if (c.mi[static_cast<size_t>(k)] < c.mi[static_cast<size_t>(k + 1)]) {
      c.t = k + 1;
      c.rule = delay_rule::mi_minimum;
      return;
    }
  }
  for (int64_t k = 0; k < n; ++k) {
    if (c.acf[static_cast<size_t>(k)] <= 0.0) {
      c.t = k + 1;
      c.rule = delay_rule::acf_zero;
      return;
    }
  }
  c.t = n;
  c.rule = delay_rule::largest;
}

// The smallest m with fnn(m) below the limit, and the smallest m where E1 saturates.
void choose_dimensions(embedding_column& c) {
  const size_t n = c.fnn.size();
  for (size_t k = 0; k < n; ++k) {
    // A NaN entry fails this comparison and the ones for E1 below, so dimensions without
    // neighbours are passed over; m_fnn and m_e1 stay 0 when no entry qualifies.
    if (c.fnn[k] < kFnnLimit) {
      c.m_fnn = static_cast<int64_t>(k) + 1;
      break;
    }
  }
  for (size_t k = 0; k + 1 < n; ++k) {
    // With E1 = 0.3, 0.85, 0.92 the first entry is below the level and the second changes by only
    // 0.07, so m_e1 becomes 2. The test needs the next entry, so the largest dimension is never
    // chosen here.
    if (c.e1[k] >= kE1Level && std::fabs(c.e1[k + 1] - c.e1[k]) < kE1Step) {
      c.m_e1 = static_cast<int64_t>(k) + 1;
      break;
    }
  }
}

struct dimension_sums {
  double fnn = kNaN;  // fraction of false neighbours at this dimension
  double e = kNaN;    // Cao's E(d): mean of R_d+1 / R_d
  double e_star = kNaN;  // Cao's E*(d): mean of |x(i + d t) - x(j + d t)|
};

// The sums of one dimension d over the vectors that have a neighbour, in index order.
dimension_sums sums_at(const std::vector<float>& x, int64_t d, int64_t t, int norm,
                       const neighbours& nb, double spread, const embedding_options& o) {
  dimension_sums r;
  int64_t counted = 0, false_ones = 0;
  double e = 0.0, e_star = 0.0;
  for (size_t i = 0; i < nb.index.size(); ++i) {
    const int64_t j = nb.index[i];
    // A negative index marks a vector without a neighbour; it enters neither the sums nor the
    // count they are divided by.
    if (j < 0) continue;
    const float* xi = x.data() + i;
    const float* xj = x.data() + j;
    const double r_d = nb.distance[i];
    const double r_next = kernel::pair_distance(norm, d + 1, t, 1, xi, xj);
    // The coordinate that dimension d + 1 adds. The caller searches only vectors that start before
    // n - d * t, which keeps this read inside the series.
    const double step = std::fabs(static_cast<double>(xi[d * t]) - xj[d * t]);
    // Either criterion alone makes the neighbour false: the new coordinate is far away relative to
    // the old distance, or the extended distance is large against the spread of the whole column.
    if (step / r_d > o.rtol || r_next / spread > o.atol) ++false_ones;
    e += r_next / r_d;
    e_star += step;
    ++counted;
  }
  // Without a counted vector the three values keep their NaN, which marks the dimension as not
  // estimated.
  if (counted > 0) {
    r.fnn = static_cast<double>(false_ones) / static_cast<double>(counted);
    r.e = e / static_cast<double>(counted);
    r.e_star = e_star / static_cast<double>(counted);
  }
  return r;
}

// Dimensions 1 ... max_dim at the column's delay; the neighbours of dimension max_dim + 1 give
// the last E1 and E2. False when cancelled.
bool estimate_dimensions(const params& p, const embedding_options& o, const std::vector<float>& x,
                         embedding_column& c, long& done, long total) {
  const int64_t n = static_cast<int64_t>(x.size());
  const int norm = static_cast<int>(p.norm);
  const double mean = mean_of(x.data(), n);
  double var = 0.0;
  for (float v : x) var += (v - mean) * (v - mean);
  // Not zero here, because validate_embedding has refused constant columns; sums_at divides by it.
  const double spread = std::sqrt(var / static_cast<double>(n));  // Kennel's R_A

  // One entry more than the dimensions reported, since E1 and E2 at d are ratios of the sums at d
  // + 1 and d. Entries not filled below stay NaN and make the ratios that use them NaN.
  std::vector<dimension_sums> sums(static_cast<size_t>(o.max_dim + 1));
  neighbours nb;
  for (int64_t d = 1; d <= o.max_dim + 1; ++d) {
    // Vectors of d values that have a (d + 1)-th: their neighbours, and the next coordinate.
    const int64_t vectors = n - d * c.t;
    // A vector needs another one to be its neighbour. With 1000 samples and a delay of 300, d = 3
    // leaves 100 vectors and d = 4 leaves none, so the fourth entry stays NaN.
    if (vectors >= 2) {
      const delay_vectors v{x.data(), vectors, d, c.t, norm};
      if (!nearest_neighbours(v, p.w, p.threads, p.cancel, nb)) return false;
      sums[static_cast<size_t>(d - 1)] = sums_at(x, d, c.t, norm, nb, spread, o);
    }
    // The extra dimension is not reported, so that the count ends at the total of columns times
    // max_dim.
    if (d <= o.max_dim && p.progress != nullptr) p.progress(p.progress_context, ++done, total);
  }
  c.fnn.resize(static_cast<size_t>(o.max_dim));
  c.e1.resize(static_cast<size_t>(o.max_dim));
  c.e2.resize(static_cast<size_t>(o.max_dim));
  for (size_t k = 0; k < c.fnn.size(); ++k) {
    c.fnn[k] = sums[k].fnn;
    c.e1[k] = sums[k + 1].e / sums[k].e;
    c.e2[k] = sums[k + 1].e_star / sums[k].e_star;
  }
  return true;
}

}  // namespace

std::vector<double> mutual_information(const float* x, int64_t n, int64_t max_delay,
                                       int threads, int64_t& bins) {
  int64_t b = 1;
  while ((int64_t{1} << (b - 1)) < n) ++b;  // ceil(log2 n) + 1
  bins = b;
  const auto range = std::minmax_element(x, x + n);
  const double lo = *range.first, width = static_cast<double>(*range.second) - lo;
  std::vector<int> bin(static_cast<size_t>(n), 0);
  if (width > 0.0) {
    for (int64_t i = 0; i < n; ++i) {
      // Scales the value to 0 ... b. Only the maximum can land on b itself, and the clamp below
      // puts it into the last bin; without that it would index past the histograms.
      const double at = std::floor((static_cast<double>(x[i]) - lo) / width * static_cast<double>(b));
      bin[static_cast<size_t>(i)] = static_cast<int>(std::min(at, static_cast<double>(b - 1)));
    }
  }
  std::vector<double> mi(static_cast<size_t>(max_delay), 0.0);
  const int workers = threads > 0 ? threads : std::max(1, omp_get_max_threads());
#pragma omp parallel num_threads(workers)
  {
    // Each thread has its own histograms, cleared for every delay, and writes only the entry t - 1
    // of mi, so the delays need no locking.
    std::vector<int64_t> joint(static_cast<size_t>(b * b)), first(static_cast<size_t>(b)),
        second(static_cast<size_t>(b));
#pragma omp for schedule(dynamic, 1)
    for (int64_t t = 1; t <= max_delay; ++t) {
      std::fill(joint.begin(), joint.end(), 0);
      std::fill(first.begin(), first.end(), 0);
      std::fill(second.begin(), second.end(), 0);
      // Must be positive, as the counts are divided by it; estimate_embedding ensures this through
      // the sample check in validate_embedding.
      const int64_t pairs = n - t;
      for (int64_t i = 0; i < pairs; ++i) {
        const int a = bin[static_cast<size_t>(i)], c = bin[static_cast<size_t>(i + t)];
        ++joint[static_cast<size_t>(a * b + c)];
        ++first[static_cast<size_t>(a)];
        ++second[static_cast<size_t>(c)];
      }
      double s = 0.0;
      const double np = static_cast<double>(pairs);
      for (int64_t a = 0; a < b; ++a) {
        for (int64_t c = 0; c < b; ++c) {
          const int64_t k = joint[static_cast<size_t>(a * b + c)];
          // An empty cell adds nothing, while its logarithm would turn the sum into NaN. A filled
          // cell has filled marginals, so the division below is sound. Two bins that determine
          // each other, half the pairs in each, give 2 * 0.5 * ln(0.5 / 0.25) = ln 2.
          if (k == 0) continue;
          const double pab = static_cast<double>(k) / np;
          const double pa = static_cast<double>(first[static_cast<size_t>(a)]) / np;
          const double pc = static_cast<double>(second[static_cast<size_t>(c)]) / np;
          s += pab * std::log(pab / (pa * pc));
        }
      }
      mi[static_cast<size_t>(t - 1)] = s;
    }
  }
  return mi;
}

std::vector<double> autocorrelation(const float* x, int64_t n, int64_t max_delay) {
  const double mean = mean_of(x, n);
  std::vector<double> dev(static_cast<size_t>(n));
  double var = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    dev[static_cast<size_t>(i)] = x[i] - mean;
    var += dev[static_cast<size_t>(i)] * dev[static_cast<size_t>(i)];
  }
  std::vector<double> acf(static_cast<size_t>(max_delay));
  for (int64_t t = 1; t <= max_delay; ++t) {
    double s = 0.0;
    for (int64_t i = 0; i + t < n; ++i) s += dev[static_cast<size_t>(i)] * dev[static_cast<size_t>(i + t)];
    // The sum has n - t products but is divided by the sum of squares over all n values, so the
    // result stays within -1 ... 1 up to rounding and is damped at long delays. The series must
    // not be constant, or var is 0.
    acf[static_cast<size_t>(t - 1)] = s / var;
  }
  return acf;
}

std::string validate_embedding(const params& p, const embedding_options& o, const float* x,
                               int64_t nvalues) {
  const std::string base = validate(p);
  if (!base.empty()) return base;
  if (p.norm != distance_norm::euclidean && p.norm != distance_norm::max &&
      p.norm != distance_norm::min) {
    return std::string("the embedding estimate needs distances between vectors: the Euclidean, "
                       "maximum or minimum norm, not ") +
           norm_text(p.norm);
  }
  if (p.ncols < 1) return "the column count " + std::to_string(p.ncols) + " is not positive";
  if (o.max_delay < 1 || o.max_delay > kMaxDelayLimit)
    return "the largest delay " + std::to_string(o.max_delay) + " is not from 1 to " +
           std::to_string(kMaxDelayLimit);
  if (o.max_dim < 1 || o.max_dim > kMaxDimLimit)
    return "the largest dimension " + std::to_string(o.max_dim) + " is not from 1 to " +
           std::to_string(kMaxDimLimit);
  if (o.delay < 0) return "the delay " + std::to_string(o.delay) + " is negative";
  // Written as a negation so that NaN is refused too; isfinite then catches infinity.
  if (!(o.rtol > 0.0) || !std::isfinite(o.rtol))
    return "the distance ratio tolerance of the false neighbours is not a positive number";
  if (!(o.atol > 0.0) || !std::isfinite(o.atol))
    return "the attractor size tolerance of the false neighbours is not a positive number";
  if (x == nullptr && nvalues > 0) return "the series is missing";
  const int64_t samples = nvalues / p.ncols;
  // Leaves at least two pairs at the largest delay, and so two vectors of dimension 1 at whichever
  // delay choose_delay picks. It also refuses an empty series before anything is read.
  if (samples < o.max_delay + 2) {
    return "the series holds " + std::to_string(samples) + " samples; delays up to " +
           std::to_string(o.max_delay) + " need at least " + std::to_string(o.max_delay + 2);
  }
  // A NaN or an infinity has no histogram bin and no distance: refused (--missing skip reads
  // NaN into the series).
  for (int64_t i = 0; i < samples * p.ncols; ++i) {
    if (!std::isfinite(x[i])) {
      return std::string("the embedding estimate needs finite values, and the series holds ") +
             (std::isnan(x[i]) ? "NaN" : "an infinity") + " (sample " +
             std::to_string(i / p.ncols + 1) + ")";
    }
  }
  // Runs after the check for finite values: a NaN differs from itself, so a column of NaN would
  // not count as constant.
  for (int c = 0; c < p.ncols; ++c) {
    bool constant = true;
    for (int64_t i = 1; i < samples && constant; ++i) constant = x[i * p.ncols + c] == x[c];
    if (constant) {
      return "column " + std::to_string(c + 1) +
             " of the series is constant: it has no delay or dimension to estimate";
    }
  }
  return "";
}

embedding_result estimate_embedding(const params& p, const embedding_options& o, const float* x,
                                    int64_t nvalues) {
  embedding_result r;
  r.message = validate_embedding(p, o, x, nvalues);
  if (!r.message.empty()) {
    r.code = status::invalid_parameters;
    return r;
  }
  try {
    // Integer division: values after the last whole sample are left out of the estimate.
    r.samples = nvalues / p.ncols;
    long done = 0;
    const long total = static_cast<long>(p.ncols) * static_cast<long>(o.max_dim);
    for (int col = 0; col < p.ncols; ++col) {
      const std::vector<float> v = column_of(x, r.samples, p.ncols, col);
      embedding_column c;
      c.mi = mutual_information(v.data(), r.samples, o.max_delay, p.threads, c.bins);
      c.acf = autocorrelation(v.data(), r.samples, o.max_delay);
      // A given delay replaces only the choice; the mutual information and the autocorrelation are
      // still computed and returned.
      if (o.delay > 0) {
        c.t = o.delay;
        c.rule = delay_rule::given;
      } else {
        choose_delay(c);
      }
      if (!estimate_dimensions(p, o, v, c, done, total)) {
        r.columns.clear();
        r.code = status::cancelled;
        r.message = "cancelled";
        return r;
      }
      choose_dimensions(c);
      r.columns.push_back(std::move(c));
    }
  } catch (const std::bad_alloc&) {
    r.columns.clear();
    r.code = status::out_of_memory;
    r.message = "out of memory for the embedding estimate";
  }
  return r;
}

}  // namespace engine
