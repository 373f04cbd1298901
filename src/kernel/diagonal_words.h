// The recurrences of consecutive pairs of one diagonal, 64 to a word, for the engine's passes
// over whole diagonals (border lines, the skeleton: engine/diagonal_lines.cpp).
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

template <int NORM>
void recurrence_words(const float* u, const float* v, const float* u2, const float* v2,
                      int64_t count, int64_t m, int64_t stride, int nc, float bound,
                      uint64_t* words) {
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
