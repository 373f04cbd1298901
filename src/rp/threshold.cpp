// The k-th smallest distance of a plot without storing the distances.
//
// Non-negative floats sort as their bit patterns read as unsigned integers. A first pass
// counts the values by the upper 16 bits of their pattern; the bucket that holds the k-th
// value is then counted by its lower 16 bits in a second pass, which names the value exactly.
// Counts are integers merged by addition, so the result does not depend on the thread count.
#include "rp/threshold.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "rp/rp.h"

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
float pair_value(const scan_input& in, int64_t k, int64_t i) {
  const int64_t nc = in.ncols;
  switch (in.plottype) {
    case CRP:
      return pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.y + i * nc);
    case JRP: {
      const float dx =
          pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.x + i * nc);
      const float dy =
          pair_distance(in.normtype, in.m, in.t, in.ncols, in.y + k * nc, in.y + i * nc);
      return dy > dx ? dy : dx;
    }
    default:
      return pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.x + i * nc);
  }
}

// Adds every counted pair's value to `hist`: by its upper 16 bits when `bucket` < 0, else by
// its lower 16 bits if its upper ones equal `bucket`. Returns the number of counted pairs.
int64_t count_pass(const scan_input& in, int bucket, std::vector<int64_t>& hist) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  // The norms allowed here are symmetric in their two vectors, bit for bit (|a - b| and
  // (a - b)^2 do not depend on the order), so RP and JRP visit each pair once, weight 2.
  const bool symmetric = in.plottype != CRP;
  const int threads = in.threads > 0 ? in.threads : omp_get_max_threads();
  std::vector<std::vector<int64_t>> local(static_cast<size_t>(threads));
  std::vector<int64_t> counted(static_cast<size_t>(threads), 0);

#pragma omp parallel num_threads(threads)
  {
    const int id = omp_get_thread_num();
    std::vector<int64_t>& h = local[static_cast<size_t>(id)];
    h.assign(kBuckets, 0);
    int64_t c = 0;
#pragma omp for schedule(dynamic, 16)
    for (int64_t k = 0; k < n; ++k) {
      const int64_t first = symmetric ? k : 0;
      for (int64_t i = first; i < n; ++i) {
        const int64_t off = i - k;
        if (!(off >= w || -off >= w)) continue;  // inside the Theiler window
        const float v = pair_value(in, k, i);
        if (!std::isfinite(v)) continue;  // never below a finite e, or never below any e
        const uint32_t u = bits_of(v == 0.0f ? 0.0f : v);
        const int64_t weight = symmetric && i != k ? 2 : 1;
        if (bucket < 0) {
          h[u >> 16] += weight;
        } else if (static_cast<int>(u >> 16) == bucket) {
          h[u & 0xffffu] += weight;
        }
        c += weight;
      }
    }
    counted[static_cast<size_t>(id)] = c;
  }
  hist.assign(kBuckets, 0);
  int64_t total = 0;
  for (int id = 0; id < threads; ++id) {
    const std::vector<int64_t>& h = local[static_cast<size_t>(id)];
    for (size_t b = 0; b < h.size(); ++b) hist[b] += h[b];
    total += counted[static_cast<size_t>(id)];
  }
  return total;
}

// Index of the bucket holding the rank-th value (1-based) and the count before it.
int find_bucket(const std::vector<int64_t>& hist, int64_t rank, int64_t& before) {
  before = 0;
  for (int b = 0; b < kBuckets; ++b) {
    const int64_t c = hist[static_cast<size_t>(b)];
    if (before + c >= rank) return b;
    before += c;
  }
  return kBuckets - 1;  // not reached while rank <= the total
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

}  // namespace

bool rate_threshold_defined(const scan_input& in) {
  if (in.distplot) return false;
  if (in.plottype != RP && in.plottype != CRP && in.plottype != JRP) return false;
  return in.normtype == EUCLIDEAN || in.normtype == MAX || in.normtype == MIN;
}

bool threshold_for_rate(const scan_input& in, double rate, rate_threshold& out) {
  if (!rate_threshold_defined(in) || !(rate > 0.0 && rate < 1.0)) return false;
  rate_threshold r;
  const int64_t n = in.nvec > 0 ? in.nvec : 0;
  const double pairs = static_cast<double>(n) * static_cast<double>(n);
  r.k = points_for_rate(rate, pairs);
  if (n == 0 || in.x == nullptr || in.y == nullptr || in.m < 1 || in.t < 1 || in.ncols < 1) {
    out = r;
    return true;
  }
  std::vector<int64_t> hist;
  r.counted = count_pass(in, -1, hist);
  if (r.counted == 0) {
    out = r;
    return true;
  }
  const int64_t rank = r.k < r.counted ? r.k : r.counted;
  int64_t before = 0;
  const int upper = find_bucket(hist, rank, before);
  count_pass(in, upper, hist);
  int64_t before_low = 0;
  const int lower = find_bucket(hist, rank - before, before_low);
  r.kth = float_of(static_cast<uint32_t>(upper) << 16 | static_cast<uint32_t>(lower));
  r.e = std::nextafter(r.kth, INFINITY);
  out = r;
  return true;
}
