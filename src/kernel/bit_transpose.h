// Transposes of 64 x 64 bit matrices: the band sweep gives its own columns the rows below the
// band this way.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "kernel/isa_namespace.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// Transposes a 64 x 64 bit matrix: bit c of a[r] goes to bit r of a[c].
#if defined(__GFNI__) && defined(__AVX512VBMI__)
// With GFNI (the VBMI2 kernel): the matrix is an 8 x 8 grid of 8 x 8 blocks, block (R, V) the
// bytes V of the rows 8R ... 8R + 7, one vector per R. A byte shuffle gathers each block in one
// lane (lane V of vector R); an 8 x 8 transpose of the lanes across the vectors takes block
// (R, V) to lane R of vector V; the affine instruction transposes the bits inside each block; a
// last byte shuffle makes the rows of the result whole. 48 shuffles and affines in all, where
// the six rounds below take about 230 instructions.
//
// The affine step: result bit i of byte j of a lane is the parity of (byte 7 - i of the
// matrix operand) & (byte j of the data operand). With the blocks as the matrix and byte j of
// the data 1 << j, it is bit j of byte 7 - i of the block: a transpose that also reverses the
// bytes, which the first shuffle undoes by putting the rows of a block in reverse order.
// The steps on the rows in eight vectors, in place.
inline void transpose64_vectors(__m512i x[8]) {
  // byte 8V + 7 - l from byte 8l + V (row l of the vector's eight, byte V), and its inverse
  // without the reversal
  alignas(64) static const uint8_t kBlocks[64] = {
      56, 48, 40, 32, 24, 16, 8, 0, 57, 49, 41, 33, 25, 17, 9, 1,
      58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3,
      60, 52, 44, 36, 28, 20, 12, 4, 61, 53, 45, 37, 29, 21, 13, 5,
      62, 54, 46, 38, 30, 22, 14, 6, 63, 55, 47, 39, 31, 23, 15, 7};
  alignas(64) static const uint8_t kRows[64] = {
      0, 8, 16, 24, 32, 40, 48, 56, 1, 9, 17, 25, 33, 41, 49, 57,
      2, 10, 18, 26, 34, 42, 50, 58, 3, 11, 19, 27, 35, 43, 51, 59,
      4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29, 37, 45, 53, 61,
      6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};
  // (the masked forms: the plain ones warn in GCC 12)
  const __m512i blocks = _mm512_load_si512(kBlocks);
  for (int i = 0; i < 8; ++i) x[i] = _mm512_maskz_permutexvar_epi8(~0ULL, blocks, x[i]);
  // lanes: swap bit 2, then bit 1, then bit 0 of the lane with that of the vector
  const __m512i lo4 = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
  const __m512i hi4 = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  const __m512i lo2 = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i hi2 = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  for (int i = 0; i < 4; ++i) {
    const __m512i p = x[i], q = x[i + 4];
    x[i] = _mm512_permutex2var_epi64(p, lo4, q);
    x[i + 4] = _mm512_permutex2var_epi64(p, hi4, q);
  }
  for (int i : {0, 1, 4, 5}) {
    const __m512i p = x[i], q = x[i + 2];
    x[i] = _mm512_permutex2var_epi64(p, lo2, q);
    x[i + 2] = _mm512_permutex2var_epi64(p, hi2, q);
  }
  for (int i : {0, 2, 4, 6}) {
    const __m512i p = x[i], q = x[i + 1];
    x[i] = _mm512_maskz_unpacklo_epi64(0xFF, p, q);
    x[i + 1] = _mm512_maskz_unpackhi_epi64(0xFF, p, q);
  }
  const __m512i bits = _mm512_set1_epi64(0x8040201008040201LL);  // byte j: 1 << j
  const __m512i rows = _mm512_load_si512(kRows);
  for (int i = 0; i < 8; ++i)
    x[i] = _mm512_maskz_permutexvar_epi8(~0ULL, rows,
                                         _mm512_gf2p8affine_epi64_epi8(bits, x[i], 0));
}

inline void transpose64(uint64_t a[64]) {
  __m512i x[8];
  for (int i = 0; i < 8; ++i) x[i] = _mm512_loadu_si512(a + 8 * i);
  transpose64_vectors(x);
  for (int i = 0; i < 8; ++i) _mm512_storeu_si512(a + 8 * i, x[i]);
}

// The same from rows src[c * stride] (c < 64) to words dst[(r >> 3) * line + (r & 7)] (r < 64):
// the rows gathered straight into the vectors, the result stored eight words at once, where
// a copy through memory costs more than the transpose (and its eight-word loads of words just
// stored one by one wait for the stores).
inline void transpose64_lines(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line) {
  const long long s = stride;
  const __m512i at = _mm512_set_epi64(7 * s, 6 * s, 5 * s, 4 * s, 3 * s, 2 * s, s, 0);
  __m512i x[8];
  __m512i any = _mm512_setzero_si512();
  for (int i = 0; i < 8; ++i) {
    x[i] = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xFF, at, src + 8 * i * stride, 8);
    any = _mm512_or_si512(any, x[i]);
  }
  if (_mm512_test_epi64_mask(any, any) != 0) transpose64_vectors(x);  // (empty: its own)
  for (int i = 0; i < 8; ++i) _mm512_storeu_si512(dst + i * line, x[i]);
}
#else
// Elsewhere six rounds swap ever smaller blocks; eight words a vector, the first three rounds
// pair whole vectors and the last three pair lanes.
typedef uint64_t v8u __attribute__((vector_size(64)));

// Lanes l ^ J of x. GCC has __builtin_shuffle (its __builtin_shufflevector came in GCC 12);
// clang has only the latter.
// (Through references: a 64-byte vector passed by value has an ABI of its own in kernels
// without AVX-512, and GCC says so.)
template <int J>
inline void partner_lanes(const v8u& x, v8u& out) {
#if defined(__clang__)
  out = __builtin_shufflevector(x, x, 0 ^ J, 1 ^ J, 2 ^ J, 3 ^ J, 4 ^ J, 5 ^ J, 6 ^ J, 7 ^ J);
#else
  const v8u order = {0 ^ J, 1 ^ J, 2 ^ J, 3 ^ J, 4 ^ J, 5 ^ J, 6 ^ J, 7 ^ J};
  out = __builtin_shuffle(x, order);
#endif
}

inline void swap_blocks(v8u& x, v8u& y, int j, uint64_t m) {
  const v8u t = ((x >> j) ^ y) & m;
  x ^= t << j;
  y ^= t;
}

template <int J>
inline void swap_lanes(v8u& x, uint64_t m) {
  // lane l pairs with lane l ^ J; the lower lane of each pair keeps the block swap's t
  const v8u lower = {(0 & J) ? 0 : m, (1 & J) ? 0 : m, (2 & J) ? 0 : m, (3 & J) ? 0 : m,
                     (4 & J) ? 0 : m, (5 & J) ? 0 : m, (6 & J) ? 0 : m, (7 & J) ? 0 : m};
  v8u partner, back;
  partner_lanes<J>(x, partner);
  const v8u t = ((x >> J) ^ partner) & lower;
  partner_lanes<J>(t, back);
  x ^= (t << J) ^ back;
}

inline void transpose64(uint64_t a[64]) {
  v8u v[8];
  std::memcpy(v, a, sizeof v);
  for (int i = 0; i < 4; ++i) swap_blocks(v[i], v[i + 4], 32, 0x00000000FFFFFFFFULL);
  for (int i : {0, 1, 4, 5}) swap_blocks(v[i], v[i + 2], 16, 0x0000FFFF0000FFFFULL);
  for (int i : {0, 2, 4, 6}) swap_blocks(v[i], v[i + 1], 8, 0x00FF00FF00FF00FFULL);
  for (int i = 0; i < 8; ++i) {
    swap_lanes<4>(v[i], 0x0F0F0F0F0F0F0F0FULL);
    swap_lanes<2>(v[i], 0x3333333333333333ULL);
    swap_lanes<1>(v[i], 0x5555555555555555ULL);
  }
  std::memcpy(a, v, sizeof v);
}

// The same from rows src[c * stride] (c < 64) to words dst[(r >> 3) * line + (r & 7)] (r < 64).
inline void transpose64_lines(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line) {
  uint64_t tile[64];
  uint64_t any = 0;
  for (int64_t c = 0; c < 64; ++c) {
    tile[c] = src[c * stride];
    any |= tile[c];
  }
  if (any) transpose64(tile);  // (an empty tile is its own transpose)
  for (int64_t r = 0; r < 64; ++r) dst[(r >> 3) * line + (r & 7)] = tile[r];
}
#endif

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
