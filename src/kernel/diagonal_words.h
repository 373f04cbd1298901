// The recurrences of consecutive pairs of one diagonal, 64 to a word, for the engine's passes
// over whole diagonals (the skeleton: engine/diagonal_lines.cpp; the diagonal-wise profile:
// rqa/diagonal_profile.cpp).
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags, so that its lanes are as wide as the kernel's.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// out[j], j < count: the sum pair_distance makes for vectors u + j * nc and v + j * nc under
// NORM (the Euclidean norm's before its square root), in its steps and order, one lane a pair.
template <int NORM, bool ONE_COLUMN>
void pair_sums(const float* __restrict u, const float* __restrict v, int64_t count, int64_t m,
               int64_t stride, int columns, float* __restrict out) {
  const int nc = ONE_COLUMN ? 1 : columns;
  for (int64_t j = 0; j < count; ++j) out[j] = 0.0f;
  for (int64_t d = 0; d < m; ++d) {
    for (int c = 0; c < nc; ++c) {
      const float* pu = u + d * stride + c;
      const float* pv = v + d * stride + c;
      for (int64_t j = 0; j < count; ++j) {
        const float diff = pu[j * nc] - pv[j * nc];
        if (NORM == engine::EUCLIDEAN) {
          out[j] += diff * diff;
        } else if (NORM == engine::MAX) {
          const float a = std::fabs(diff);
          out[j] = a > out[j] ? a : out[j];  // a NaN difference never replaces the maximum
        } else {
          out[j] += std::fabs(diff);
        }
      }
    }
  }
}

// The same sums for kW consecutive pairs of a one-column series, one lane a pair.
template <int NORM>
inline vf lane_sums(const float* u, const float* v, int64_t m, int64_t stride) {
  vf acc = splat(0.0f);
  for (int64_t d = 0; d < m; ++d) {
    const vf diff = load(u + d * stride) - load(v + d * stride);
    if (NORM == engine::EUCLIDEAN) {
      acc += diff * diff;
    } else if (NORM == engine::MAX) {
      const vf a = vabs(diff);
      acc = a > acc ? a : acc;
    } else {
      acc += vabs(diff);
    }
  }
  return acc;
}

// The terms of a one-column diagonal: component d of pair j is the difference of u and v at
// j + d * stride, so that each difference, and its square (Euclidean) or absolute value, is
// computed once for the m pairs that share it: out[q] = the term of u[q] - v[q], q < span,
// and 0 from span to padded.
template <int NORM>
void diagonal_terms(const float* __restrict u, const float* __restrict v, int64_t span,
                    int64_t padded, float* __restrict out) {
  for (int64_t q = 0; q < span; ++q) {
    const float diff = u[q] - v[q];
    out[q] = NORM == engine::EUCLIDEAN ? diff * diff : std::fabs(diff);
  }
  for (int64_t q = span; q < padded; ++q) out[q] = 0.0f;
}

// The sum of pair_distance for kW consecutive pairs from their terms, in its order (M > 0:
// m known when compiled).
template <int NORM, int M>
inline vf term_sums(const float* terms, int64_t m, int64_t stride) {
  vf acc = splat(0.0f);
  const int64_t components = M > 0 ? M : m;
  for (int64_t d = 0; d < components; ++d) {
    const vf a = load(terms + d * stride);
    if (NORM == engine::MAX) {
      acc = a > acc ? a : acc;
    } else {
      acc += a;
    }
  }
  return acc;
}

// Pairs a block of shared terms, and the room of its terms.
constexpr int64_t kTermBlock = 512;
constexpr int64_t kTermRoom = 4096;

// recurrence_words for one-column series whose terms of a block fit the room: (m - 1) * stride
// <= kTermRoom - kTermBlock.
template <int NORM, int M>
void shared_term_words(const float* u, const float* v, const float* u2, const float* v2,
                       int64_t count, int64_t m, int64_t stride, float bound, uint64_t* words) {
  alignas(64) float a[kTermRoom], b[kTermRoom];
  const vf below = splat(bound);
  const int64_t reach = (m - 1) * stride;
  for (int64_t b0 = 0; b0 < count; b0 += kTermBlock) {
    const int64_t n = count - b0 < kTermBlock ? count - b0 : kTermBlock;
    const int64_t padded = (n + 63) / 64 * 64 + reach;
    diagonal_terms<NORM>(u + b0, v + b0, n + reach, padded, a);
    if (u2 != nullptr) diagonal_terms<NORM>(u2 + b0, v2 + b0, n + reach, padded, b);
    for (int64_t w0 = 0; w0 < n; w0 += 64) {
      uint64_t bits = 0;
      for (int g = 0; g < kU; ++g) {
        const int64_t j = w0 + g * kW;
        uint64_t lanes = lt_bits(term_sums<NORM, M>(a + j, m, stride), below);
        if (u2 != nullptr) lanes &= ~ge_bits(term_sums<NORM, M>(b + j, m, stride), below);
        bits |= lanes << (g * kW);
      }
      words[(b0 + w0) / 64] = bits & low_bits(n - w0);
    }
  }
}

template <int NORM>
void recurrence_words(const float* u, const float* v, const float* u2, const float* v2,
                      int64_t count, int64_t m, int64_t stride, int nc, float bound,
                      uint64_t* words) {
  if (nc == 1 && (m - 1) * stride <= kTermRoom - kTermBlock) {
    switch (m) {  // (the usual dimensions with their sums unrolled)
      case 1: return shared_term_words<NORM, 1>(u, v, u2, v2, count, m, stride, bound, words);
      case 2: return shared_term_words<NORM, 2>(u, v, u2, v2, count, m, stride, bound, words);
      case 3: return shared_term_words<NORM, 3>(u, v, u2, v2, count, m, stride, bound, words);
      case 4: return shared_term_words<NORM, 4>(u, v, u2, v2, count, m, stride, bound, words);
      case 5: return shared_term_words<NORM, 5>(u, v, u2, v2, count, m, stride, bound, words);
      default: return shared_term_words<NORM, 0>(u, v, u2, v2, count, m, stride, bound, words);
    }
  }
  float a[64], b[64];
  const vf below = splat(bound);
  for (int64_t w0 = 0; w0 < count; w0 += 64) {
    const int64_t n = count - w0 < 64 ? count - w0 : 64;
    uint64_t bits = 0;
    if (nc == 1 && n == 64) {
      for (int g = 0; g < kU; ++g) {
        const int64_t j = w0 + g * kW;
        uint64_t lanes = lt_bits(lane_sums<NORM>(u + j, v + j, m, stride), below);
        if (u2 != nullptr) lanes &= ~ge_bits(lane_sums<NORM>(u2 + j, v2 + j, m, stride), below);
        bits |= lanes << (g * kW);
      }
    } else {
      if (nc == 1) {
        pair_sums<NORM, true>(u + w0, v + w0, n, m, stride, 1, a);
      } else {
        pair_sums<NORM, false>(u + w0 * nc, v + w0 * nc, n, m, stride, nc, a);
      }
      if (u2 != nullptr) {
        if (nc == 1) {
          pair_sums<NORM, true>(u2 + w0, v2 + w0, n, m, stride, 1, b);
        } else {
          pair_sums<NORM, false>(u2 + w0 * nc, v2 + w0 * nc, n, m, stride, nc, b);
        }
      }
      for (int64_t j = 0; j < n; ++j) {
        const bool recurs = a[j] < bound && (u2 == nullptr || !(b[j] >= bound));
        bits |= static_cast<uint64_t>(recurs) << j;
      }
    }
    words[w0 / 64] = bits;
  }
}

}  // namespace

void diagonal_words(int norm, const float* u, const float* v, const float* u2, const float* v2,
                    int64_t count, int64_t m, int64_t stride, int nc, float bound,
                    uint64_t* words) {
  if (norm == engine::EUCLIDEAN)
    return recurrence_words<engine::EUCLIDEAN>(u, v, u2, v2, count, m, stride, nc, bound, words);
  if (norm == engine::MAX)
    return recurrence_words<engine::MAX>(u, v, u2, v2, count, m, stride, nc, bound, words);
  recurrence_words<engine::MIN>(u, v, u2, v2, count, m, stride, nc, bound, words);
}

}  // namespace RP_KERNEL_NS
}  // namespace kernel
