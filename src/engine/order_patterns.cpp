// Order patterns: each embedded vector is replaced by the number of the arrangement of its
// values that sorts them, counted in the swap enumeration order of `permute`.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "rp/rp.h"

namespace {

// Number of the first sorting arrangement in the swap enumeration, without enumerating.
// The enumeration fixes position k at level k by trying positions i = k, k + 1, ... in turn;
// every try before the one that brings the smallest remaining value to position k visits a
// whole subtree of (K - 1 - k)! arrangements without meeting a sorted one. So the number is
// 1 + sum over k of (i_k - k) * (K - 1 - k)!, where i_k is the first position >= k holding
// the minimum after the swaps of the earlier levels. A NaN makes every arrangement unsorted
// (each comparison with it is false), and the enumeration then visits all K! of them.
// Works on `buf` in place; the caller owns it as scratch.
float direct_pattern_number(float* buf, int64_t K) {
  bool has_nan = false;
  for (int64_t i = 0; i < K; ++i) has_nan = has_nan || std::isnan(buf[i]);

  // Up to 20! the count is exact in 64 bits; beyond that no enumeration would ever end,
  // and a double keeps the magnitude.
  if (K <= 20) {
    int64_t fact = 1;  // (K - 1 - k)!, built from the last level upwards
    std::vector<int64_t> facts(static_cast<size_t>(K));
    for (int64_t k = K - 1; k >= 0; --k) {
      facts[static_cast<size_t>(k)] = fact;
      fact *= (K - k);
    }
    if (has_nan) return static_cast<float>(fact);  // fact is K! now
    int64_t count = 1;
    for (int64_t k = 0; k + 1 < K; ++k) {
      int64_t imin = k;
      for (int64_t i = k + 1; i < K; ++i)
        if (buf[i] < buf[imin]) imin = i;
      count += (imin - k) * facts[static_cast<size_t>(k)];
      rp::swap(buf[k], buf[imin]);
    }
    return static_cast<float>(count);
  }
  double total = 1.0;
  for (int64_t k = 2; k <= K; ++k) total *= static_cast<double>(k);
  if (has_nan) return static_cast<float>(total);
  double count = 1.0;
  double fact = total / static_cast<double>(K);  // (K - 1)!
  for (int64_t k = 0; k + 1 < K; ++k) {
    int64_t imin = k;
    for (int64_t i = k + 1; i < K; ++i)
      if (buf[i] < buf[imin]) imin = i;
    count += static_cast<double>(imin - k) * fact;
    rp::swap(buf[k], buf[imin]);
    fact /= static_cast<double>(K - 1 - k);
  }
  return static_cast<float>(count);
}

}  // namespace

void rp::swap(float& a, float& b) {
  float tmp = a;
  a = b;
  b = tmp;
}

int rp::permute(int k, float* values, int& count) {
  const int K = static_cast<int>(m * ncols);
  if (k >= K) return 0;
  int result = 0;
  for (int i = k; i < K; ++i) {
    swap(values[k], values[i]);
    if (k == K - 1) {
      ++count;
      bool sorted = true;
      for (int j = 1; j < K && sorted; ++j) sorted = values[j] >= values[j - 1];
      if (sorted) result = count;
    } else {
      int found = permute(k + 1, values, count);
      // Leaving the buffer as it is ends the search: the caller only needs the count.
      if (found != 0) return found;
    }
    swap(values[k], values[i]);
  }
  return result;
}

namespace engine {

const char* order_patterns_warning() {
  return "Order patterns not created (dimension must be larger than one).";
}

bool to_order_patterns(std::vector<float>& series, int ncols, int64_t m, int64_t t, int64_t nvec,
                       std::vector<float>& scratch) {
  int64_t K = 0;
  if (m < 1 || ncols < 1 || __builtin_mul_overflow(m, static_cast<int64_t>(ncols), &K) || K < 2)
    return false;
  if (nvec < 1) return true;

  const int64_t size = static_cast<int64_t>(series.size());
  // Offset of the last component; a vector whose components lie outside the series (a second
  // series of another length, or a delay too large for it) is left unconverted.
  int64_t last = 0;
  if (__builtin_mul_overflow(m - 1, t, &last) || __builtin_mul_overflow(last, ncols, &last) ||
      K > size)
    return true;
  scratch.assign(static_cast<size_t>(K), 0.0f);
  const int64_t lo = last < 0 ? last : 0;
  const int64_t hi = (last > 0 ? last : 0) + ncols;
  for (int64_t v = 0; v < nvec; ++v) {
    const int64_t b = v * ncols;
    if (b + lo < 0 || b + hi > size) continue;
    for (int64_t d = 0; d < m; ++d)
      for (int64_t c = 0; c < ncols; ++c)
        scratch[static_cast<size_t>(d * ncols + c)] =
            series[static_cast<size_t>(b + d * t * ncols + c)];
    series[static_cast<size_t>(b)] = direct_pattern_number(scratch.data(), K);
  }
  return true;
}

}  // namespace engine

std::vector<float> rp::makeOP(std::vector<float> series) {
  if (!engine::to_order_patterns(series, ncols, m, t, nvec, opbuffer)) {
    if (!opwarned && console != nullptr && console->warning != nullptr)
      console->warning(engine::order_patterns_warning());
    opwarned = true;
  }
  return series;
}
