// The vector layer: lane count per instruction set, loads, broadcasts, square roots and
// ordered comparisons to bit masks.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>  // the x86 kernels only: the baseline is portable code
#endif

#include <cstdint>
#include <cstring>

#include "kernel/isa_namespace.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

#if defined(__AVX512F__)
constexpr int kW = 16;
#elif defined(__AVX2__)
constexpr int kW = 8;
#else
constexpr int kW = 4;
#endif
constexpr int kU = 64 / kW;  // vectors per 64-pair word

typedef float vf __attribute__((vector_size(kW * 4)));
typedef int32_t vi __attribute__((vector_size(kW * 4)));

// Padding after every per-sample array, so that a 64-pair word may read past the end.
// The columns of a series share one: a read past a column's end finds the next column,
// whose values the word masks as it masks the padding.
constexpr int64_t kPad = 128;

inline vf load(const float* p) {
  vf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A broadcast without arithmetic, so that -0.0 stays -0.0.
inline vf splat(float x) {
#if defined(__AVX512F__)
  return (vf)_mm512_set1_ps(x);
#elif defined(__AVX2__)
  return (vf)_mm256_set1_ps(x);
#else
  vf v;
  for (int l = 0; l < kW; ++l) v[l] = x;
  return v;
#endif
}

inline vf vabs(vf d) { return (vf)((vi)d & 0x7fffffff); }

inline vf vsqrt(vf v) {
#if defined(__AVX512F__)
  return (vf)_mm512_maskz_sqrt_ps(0xFFFF, (__m512)v);  // the plain form warns in GCC 12
#elif defined(__AVX2__)
  return (vf)_mm256_sqrt_ps((__m256)v);
#else
  vf r;
  for (int l = 0; l < kW; ++l) r[l] = __builtin_sqrtf(v[l]);  // correctly rounded, as sqrtps
  return r;
#endif
}

#if !defined(__AVX2__) && !defined(__AVX512F__)
// Bit l set where lane l of a comparison result is true (all ones).
inline uint64_t lane_bits(vi c) {
  uint64_t m = 0;
  for (int l = 0; l < kW; ++l) m |= static_cast<uint64_t>(c[l] & 1) << l;
  return m;
}
#endif

// Ordered comparisons: false whenever an operand is NaN, like the scalar < and >=.
inline uint64_t lt_bits(vf a, vf b) {
#if defined(__AVX512F__)
  return _mm512_cmp_ps_mask((__m512)a, (__m512)b, _CMP_LT_OQ);
#elif defined(__AVX2__)
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps((__m256)a, (__m256)b, _CMP_LT_OQ)));
#else
  return lane_bits(a < b);
#endif
}

inline uint64_t ge_bits(vf a, vf b) {
#if defined(__AVX512F__)
  return _mm512_cmp_ps_mask((__m512)a, (__m512)b, _CMP_GE_OQ);
#elif defined(__AVX2__)
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps((__m256)a, (__m256)b, _CMP_GE_OQ)));
#else
  return lane_bits(a >= b);
#endif
}

inline uint64_t low_bits(int64_t count) { return count >= 64 ? ~0ULL : (1ULL << count) - 1; }

// Bits lo ... hi of a word (clamped to 0 ... 63; none when hi < lo).
inline uint64_t bit_range(int64_t lo, int64_t hi) {
  lo = lo < 0 ? 0 : lo;
  hi = hi > 63 ? 63 : hi;
  if (hi < lo) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
