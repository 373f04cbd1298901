// The k-th smallest distance of a plot without storing the distances.
//
// Non-negative floats sort as their bit patterns read as unsigned integers. A first pass
// counts the values by the upper 16 bits of their pattern; the bucket that holds the k-th
// value is then counted by its lower 16 bits in a second pass, which names the value exactly.
// On large plots a sample of pairs usually brackets the k-th value closely enough that one
// pass, which counts the values below the bracket and those inside it by their patterns (at
// most 2^20), names it. The passes compute the values with the scan's vector kernels; counts
// are integers merged by addition, so the result does not depend on the thread count.
#include "engine/threshold.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "rp/rp.h"
#include "engine/thread_count.h"

namespace engine {

namespace {

constexpr int kBuckets = 1 << 16;

uint32_t bits_of(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

float float_of(uint32_t u) {
  float v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// The value the scan compares with e at column k, row i (see the reference scan).
float pair_value(const kernel::scan_input& in, int64_t k, int64_t i) {
  const int64_t nc = in.ncols;
  switch (in.plottype) {
    case CRP:
      return kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.y + i * nc);
    case JRP: {
      const float dx =
          kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.x + i * nc);
      const float dy =
          kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.y + k * nc, in.y + i * nc);
      return dy > dx ? dy : dx;
    }
    default:
      return kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.x + i * nc);
  }
}

// Adds every counted pair whose value has a bit pattern u in [lo, lo + (bins << shift)) to
// bin (u - lo) >> shift of `hist`. Returns the number of all counted pairs. One pair_distance
// call per pair: the pass of the reference scan.
int64_t count_pass(const kernel::scan_input& in, uint32_t lo, int shift, size_t bins,
                   std::vector<int64_t>& hist) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const uint64_t span = static_cast<uint64_t>(bins) << shift;
  // The norms allowed here are symmetric in their two vectors, bit for bit (|a - b| and
  // (a - b)^2 do not depend on the order), so RP and JRP visit each pair once, weight 2.
  const bool symmetric = in.plottype != CRP;
  const int threads = in.threads > 0 ? in.threads : runtime_threads();
  std::vector<std::vector<int64_t>> local(static_cast<size_t>(threads));
  std::vector<int64_t> counted(static_cast<size_t>(threads), 0);

#pragma omp parallel num_threads(threads)
  {
    const int id = omp_get_thread_num();
    std::vector<int64_t>& h = local[static_cast<size_t>(id)];
    h.assign(bins, 0);
    int64_t c = 0;
#pragma omp for schedule(dynamic, 16)
    for (int64_t k = 0; k < n; ++k) {
      if (in.cancel != nullptr && in.cancel->load(std::memory_order_relaxed)) continue;
      const int64_t first = symmetric ? k : 0;
      for (int64_t i = first; i < n; ++i) {
        const int64_t off = i - k;
        if (!(off >= w || -off >= w)) continue;  // inside the Theiler window
        const float v = pair_value(in, k, i);
        if (!std::isfinite(v)) continue;  // never below a finite e, or never below any e
        const uint32_t u = bits_of(v == 0.0f ? 0.0f : v);
        const int64_t weight = symmetric && i != k ? 2 : 1;
        const uint64_t rel = static_cast<uint64_t>(u) - lo;  // huge when u < lo
        if (u >= lo && rel < span) h[static_cast<size_t>(rel >> shift)] += weight;
        c += weight;
      }
    }
    counted[static_cast<size_t>(id)] = c;
  }
  hist.assign(bins, 0);
  int64_t total = 0;
  for (int id = 0; id < threads; ++id) {
    const std::vector<int64_t>& h = local[static_cast<size_t>(id)];
    for (size_t b = 0; b < h.size(); ++b) hist[b] += h[b];
    total += counted[static_cast<size_t>(id)];
  }
  return total;
}

// Index of the bin holding the rank-th value (1-based) and the count before it.
size_t find_bin(const std::vector<int64_t>& hist, int64_t rank, int64_t& before) {
  before = 0;
  for (size_t b = 0; b < hist.size(); ++b) {
    if (before + hist[b] >= rank) return b;
    before += hist[b];
  }
  return hist.size() - 1;  // not reached while rank <= the total
}

// ceil(rate * pairs), read with a tolerance of a millionth of a millionth: a rate typed in
// decimal, such as 0.07, is a double a little above or below the decimal, and 0.07 of 10^4
// pairs is meant to be 700 points, not 701.
int64_t points_for_rate(double rate, double pairs) {
  const double p = rate * pairs;
  double k = std::floor(p);
  if (p - k > p * 1e-12) k += 1;
  return static_cast<int64_t>(k);
}

// Counted pairs with a value below e, by the scan itself (its point count).
int64_t count_below(const kernel::scan_input& in, float e) {
  kernel::scan_input s = in;
  s.e = e;
  s.distplot = false;
  s.store_points = false;
  s.lines = engine::cross_lines::mirrored;  // its points alone are of use
  s.progress = nullptr;
  kernel::scan_output out;
  kernel::run_scan(s, out);
  return out.npoints;
}

// Pairs outside the Theiler window.
double pairs_outside(int64_t n, int64_t w) {
  if (w <= 0) return static_cast<double>(n) * static_cast<double>(n);
  const double d = static_cast<double>(w < n ? w : n);  // diagonals |i - k| < w that exist
  const double nn = static_cast<double>(n);
  return nn * nn - (nn + 2.0 * ((d - 1.0) * nn - (d - 1.0) * d / 2.0));
}

constexpr int kSamples = 1 << 18;
constexpr uint32_t kMaxBins = 1u << 20;

// The values with bit patterns in [lo, lo + (bins << shift)) counted into `hist` as count_pass
// does, by the kernel's pass where it can; `below` is the count of values under lo, or -1 when
// the scalar pass (the reference scan's) ran, which does not count them. Returns the count of
// all counted pairs.
int64_t histogram(const kernel::scan_input& in, uint32_t lo, int shift, size_t bins,
                  std::vector<int64_t>& hist, int64_t& below) {
  hist.assign(bins, 0);
  const uint64_t top = static_cast<uint64_t>(lo) + (static_cast<uint64_t>(bins) << shift);
  const float hi = top >= 0x7f800000u ? INFINITY : float_of(static_cast<uint32_t>(top));
  int64_t counted = 0;
  if (kernel::run_key_histogram(in, float_of(lo), hi, shift, bins, hist.data(), below, counted))
    return counted;
  below = -1;
  return count_pass(in, lo, shift, bins, hist);
}

// Brackets the k-th value by a sample of pairs, so that one pass over the pairs finds it
// instead of two: the sample's quantiles around k / pairs, widened by five standard errors,
// give the bit patterns [lo, lo + bins). False (use the two passes) for small plots and
// whenever the sample gives no narrow range; the pass itself then checks that the k-th value
// lies inside. The pairs come from a fixed seed: the run is repeatable.
bool bracket_by_sample(const kernel::scan_input& in, int64_t k, uint32_t& lo, size_t& bins) {
  const int64_t n = in.nvec;
  const double pairs = pairs_outside(n, in.w);
  // Large enough that one pass is worth saving, and most random pairs lie outside the
  // Theiler window, so that drawing the sample takes few tries.
  const double all = static_cast<double>(n) * static_cast<double>(n);
  if (pairs < 4.0 * kSamples || pairs < all / 4 || static_cast<double>(k) > pairs) return false;
  std::mt19937_64 gen(0x5eed);
  std::uniform_int_distribution<int64_t> pick(0, n - 1);
  std::vector<float> sample;
  sample.reserve(kSamples);
  for (int tries = 0; tries < kSamples; ++tries) {
    int64_t a, b;
    do {
      a = pick(gen);
      b = pick(gen);
    } while (!(b - a >= in.w || a - b >= in.w));
    const float v = pair_value(in, a, b);
    if (std::isfinite(v)) sample.push_back(v == 0.0f ? 0.0f : v);
  }
  const double f = static_cast<double>(sample.size());
  if (f < kSamples / 2) return false;
  std::sort(sample.begin(), sample.end());
  const double q = static_cast<double>(k) / pairs;
  const double margin = 5.0 * std::sqrt(q * (1.0 - q) / f) + 2.0 / f;
  const double lo_at = std::floor((q - margin) * f) - 1.0;
  const double hi_at = std::ceil((q + margin) * f);
  if (hi_at >= f) return false;
  const uint32_t ulo = lo_at < 0 ? 0u : bits_of(sample[static_cast<size_t>(lo_at)]);
  const uint32_t uhi = bits_of(sample[static_cast<size_t>(hi_at)]) + 1u;
  if (uhi <= ulo || uhi - ulo > kMaxBins) return false;
  lo = ulo;
  bins = uhi - ulo;
  return true;
}

}  // namespace

rate_norm rate_norm_of(engine::distance_norm normtype) {
  switch (normtype) {
    case EUCLIDEAN:
    case MAX:
    case MIN:
      return rate_norm::chosen;
    case OP:
      return rate_norm::fixed_threshold;
    case norm::RR:
      return rate_norm::constant_distance;
    case COR:
    case COS:
    case TAN:
      return rate_norm::grows_with_similarity;
    default:
      return rate_norm::no_norm;
  }
}

std::string short_rate_warning(const rate_threshold& r, const std::string& asked) {
  return "only " + std::to_string(r.counted) + " pairs can recur, fewer than the " +
         std::to_string(r.k) + " that " + asked + " asks for: all of them recur";
}

bool rate_threshold_defined(const kernel::scan_input& in) {
  if (in.distplot) return false;
  if (in.plottype != RP && in.plottype != CRP && in.plottype != JRP) return false;
  return rate_norm_of(in.normtype) == rate_norm::chosen;
}

bool threshold_for_rate(const kernel::scan_input& in, double rate, rate_threshold& out) {
  if (!rate_threshold_defined(in) || !is_rate(rate)) return false;
  rate_threshold r;
  const int64_t n = in.nvec > 0 ? in.nvec : 0;
  const double pairs = static_cast<double>(n) * static_cast<double>(n);
  r.k = points_for_rate(rate, pairs);
  if (n == 0 || in.x == nullptr || in.y == nullptr || in.m < 1 || in.t < 1 || in.ncols < 1) {
    out = r;
    return true;
  }
  std::vector<int64_t> hist;
  uint32_t lo = 0;
  size_t bins = 0;
  if (bracket_by_sample(in, r.k, lo, bins)) {
    // One pass over the pairs: those below the range counted, those inside it by pattern.
    int64_t below = 0;
    const int64_t counted = histogram(in, lo, 0, bins, hist, below);
    if (below < 0) below = lo == 0 ? 0 : count_below(in, float_of(lo));
    int64_t inside = 0;
    for (int64_t c : hist) inside += c;
    if (below < r.k && below + inside >= r.k) {
      r.counted = counted;
      int64_t before = 0;
      const size_t at = find_bin(hist, r.k - below, before);
      r.kth = float_of(lo + static_cast<uint32_t>(at));
      r.e = std::nextafter(r.kth, INFINITY);
      out = r;
      return true;
    }
  }
  // Two passes: the upper 16 bits of every pattern, then the lower 16 inside that bucket.
  int64_t unused = 0;
  r.counted = histogram(in, 0, 16, kBuckets, hist, unused);
  if (r.counted == 0) {
    out = r;
    return true;
  }
  const int64_t rank = r.k < r.counted ? r.k : r.counted;
  int64_t before = 0;
  const uint32_t upper = static_cast<uint32_t>(find_bin(hist, rank, before));
  histogram(in, upper << 16, 0, kBuckets, hist, unused);
  int64_t before_low = 0;
  const uint32_t lower = static_cast<uint32_t>(find_bin(hist, rank - before, before_low));
  r.kth = float_of(upper << 16 | lower);
  r.e = std::nextafter(r.kth, INFINITY);
  out = r;
  return true;
}

bool threshold_for_rate(const engine::params& p, const float* x, size_t nx, const float* y,
                        size_t ny, rate_threshold& out) {
  if (p.ncols < 1 || x == nullptr) return false;
  kernel::scan_input in;
  in.x = x;
  in.y = y != nullptr && ny == nx ? y : x;
  in.ncols = p.ncols;
  in.m = p.m;
  in.t = p.t;
  in.nvec = static_cast<int64_t>(nx / static_cast<size_t>(p.ncols)) - (p.m - 1) * p.t;
  in.w = p.w;
  in.plottype = p.kind;
  in.normtype = p.norm;
  in.distplot = p.e < 0;
  in.threads = p.threads;
  in.kernel = p.kernel;
  in.cancel = p.cancel;
  return threshold_for_rate(in, p.rate, out);
}

}  // namespace engine
