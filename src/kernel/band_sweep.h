// The band sweep of recurrence and joint recurrence plots without a point list.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <omp.h>

#include <cstdint>
#include <cstring>

#include "engine/row_summary.h"
#include "kernel/column_walk.h"
#include "kernel/diagonal_runs.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// ---- The symmetric scan ----------------------------------------------------------------
//
// Recurrence and joint recurrence plots are symmetric: every norm gives the same value for
// (a, b) as for (b, a), operation for operation (sums and products of the same terms, a
// difference and its negation have the same magnitude). So each pair is computed once. The
// plot is swept in bands of kBand rows; band B computes the rows [r0, r0 + kBand) of every
// column from r0 on. Columns past the band walk these rows at once, keeping their state until
// the next band. The band's own columns take their rows below the band from the same words,
// transposed 64 x 64, and are finished. The diagonal lines are read off the band's words, each
// diagonal owned by one thread within a band. Without a point list only: a column's points
// would come out band by band, not in column order.

constexpr int kBandWords = 16;
constexpr int64_t kBand = 64 * kBandWords;
constexpr int64_t kDiagChunk = 32;  // columns whose diagonal events are gathered at once
constexpr int64_t kOwnGroup = 8;    // the band's own columns walked as one work item
constexpr int64_t kDiagPieces = 8;  // diagonal ranges per thread in a band, at most
constexpr int64_t kDiagWidth = 4 * kBand;  // diagonals of a range, at least, where it can
constexpr int64_t kTileProbe = 8;   // every kTileProbe-th band tests its tiles in any case
constexpr int64_t kTileWorth = 32;  // tiles tested per tile settled below which it stops
// Words of the band's own columns held at once (64 rows each): the own columns take the rows of
// a stripe of this many column chunks once they are computed, so that their transposed words
// take kBand x kStripeWords words (8 MB), not kBand x n / 64 (128 MB at 10^6 vectors).
constexpr int64_t kStripeWords = 1024;
static_assert(kStripeWords >= kBandWords, "the band's own words lie in its first stripe");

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

// Ends a column's band words of rows r0 ... (hn words computed): rows past n - 1 cleared in the
// last word, the words past hn zero.
inline void end_band_words(uint64_t* wd, int64_t hn, int64_t r0, int64_t n) {
  wd[hn - 1] &= low_bits(n - (r0 + 64 * (hn - 1)));
  for (int64_t hh = hn; hh < kBandWords; ++hh) wd[hh] = 0;
}

// Events of the diagonals through one band word of column j (bit b: row i0 + b, diagonal
// j - i0 - b), given the recurrence of each point (cur) and of the point before it on the
// same diagonal (pred). A run starts where cur & ~pred, ends where pred & ~cur. Each event is
// (column << 32) | (diagonal << 1) | ends; at most one per diagonal and column.
[[maybe_unused]]  // (the VBMI2 kernel has its own)
inline int64_t gather_diag_events(uint64_t cur, uint64_t pred, int64_t j, int64_t i0,
                                  uint64_t* ev, int64_t cnt) {
  const uint64_t base = (static_cast<uint64_t>(j) << 32) | (static_cast<uint64_t>(j - i0) << 1);
  const uint64_t ends = pred & ~cur;
  uint64_t m = cur ^ pred;
  const int c = __builtin_popcountll(m);
  for (int q = 0; q < kSlots / 2; ++q) {
    const int b = __builtin_ctzll(m | (1ULL << 63));
    ev[cnt + q] = (base - (static_cast<uint64_t>(b) << 1)) | ((ends >> b) & 1);
    m &= m - 1;
  }
  for (int q = kSlots / 2; m; ++q) {
    const int b = __builtin_ctzll(m);
    ev[cnt + q] = (base - (static_cast<uint64_t>(b) << 1)) | ((ends >> b) & 1);
    m &= m - 1;
  }
  return cnt + c;
}

#if defined(__AVX512VBMI2__)
// The same with the byte compress: each event's byte is 2b | ends, packed in order, then eight
// events a vector. Writes up to seven entries past the events (room: kSlots + 8). (GCC 12's
// headers give the cast and extract intrinsics a deliberately unset operand, and then warn
// about it, as "maybe" or, where this function is compiled on its own, as certain.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
inline int64_t gather_diag_events_vbmi2(uint64_t cur, uint64_t pred, int64_t j, int64_t i0,
                                        uint64_t* ev, int64_t cnt) {
  alignas(64) static const uint8_t kTwice[64] = {
      0,   2,   4,   6,   8,   10,  12,  14,  16,  18,  20,  22,  24,  26,  28,  30,
      32,  34,  36,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,
      64,  66,  68,  70,  72,  74,  76,  78,  80,  82,  84,  86,  88,  90,  92,  94,
      96,  98,  100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};
  const uint64_t m = cur ^ pred, ends = pred & ~cur;
  const __m512i code = _mm512_or_si512(_mm512_load_si512(kTwice), _mm512_maskz_set1_epi8(ends, 1));
  const __m512i packed = _mm512_maskz_compress_epi8(m, code);
  const __m512i base = _mm512_set1_epi64(static_cast<long long>(
      (static_cast<uint64_t>(j) << 32) | (static_cast<uint64_t>(j - i0) << 1)));
  const __m512i one = _mm512_set1_epi64(1);
  const int c = __builtin_popcountll(m);
  auto put = [&](__m128i bytes, int64_t at) {
    const __m512i x = _mm512_cvtepu8_epi64(bytes);
    _mm512_storeu_si512(ev + at, _mm512_or_si512(_mm512_sub_epi64(base, _mm512_andnot_si512(one, x)),
                                                 _mm512_and_si512(x, one)));
  };
  const __m128i first = _mm512_castsi512_si128(packed);
  put(first, cnt);
  if (c > 8) {
    put(_mm_srli_si128(first, 8), cnt + 8);
    if (c > 16) {
      alignas(64) uint8_t bytes[64];
      _mm512_store_si512(bytes, packed);
      for (int k = 16; k < c; k += 8)
        put(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k)), cnt + k);
    }
  }
  return cnt + c;
}

// The events of all kBandWords words of column j (rows r0 ... ; pw: the words of column j - 1,
// carry: the point before row r0 on its diagonal), in the order of the word by word gathering.
// Where events are few (a flow's plot), four words whose events lie in at most eight bytes take
// four byte compresses instead of four whole ones and their 8-event stores: the nonzero bytes,
// their ends and offsets are packed, each spread over eight lanes, and the lanes of the set bits
// packed. Writes up to seven entries past the events, as above.
inline int64_t gather_band_diag_events_vbmi2(const uint64_t* cw, const uint64_t* pw,
                                             uint64_t carry, int64_t j, int64_t r0, uint64_t* ev,
                                             int64_t cnt) {
  const __m512i bit = _mm512_load_si512(kBitOfLane);
  const __m256i eights = _mm256_load_si256(reinterpret_cast<const __m256i*>(kEightTimes));
  const __m512i low3 = _mm512_set1_epi8(7);
  const __m512i lane = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
      39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i one = _mm512_set1_epi64(1);
  static_assert(kBandWords % 4 == 0, "whole groups of four words");
  for (int64_t g = 0; g < kBandWords; g += 4) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pw + g));
    const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cw + g));
    const __m256i before = _mm256_srli_epi64(
        _mm256_alignr_epi64(p, _mm256_set1_epi64x(static_cast<long long>(carry << 63)), 3), 63);
    const __m256i pred = _mm256_or_si256(_mm256_slli_epi64(p, 1), before);
    carry = pw[g + 3] >> 63;
    const __m256i m = _mm256_xor_si256(cur, pred);
    const __mmask32 nonzero = _mm256_test_epi8_mask(m, m);
    const int64_t i0 = r0 + 64 * g;
    if (__builtin_popcount(nonzero) > 8) {
      alignas(32) uint64_t pr[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(pr), pred);
      for (int64_t k = 0; k < 4; ++k)
        cnt = gather_diag_events_vbmi2(cw[g + k], pr[k], j, i0 + 64 * k, ev, cnt);
      continue;
    }
    const __m256i ends = _mm256_andnot_si256(cur, pred);
    const __m256i bytes = _mm256_maskz_compress_epi8(nonzero, m);
    const __m256i end_bytes = _mm256_maskz_compress_epi8(nonzero, ends);
    const __m256i offsets = _mm256_maskz_compress_epi8(nonzero, eights);
    const uint64_t set = _mm512_test_epi8_mask(spread_bytes(bytes), bit);
    const uint64_t ended = _mm512_test_epi8_mask(spread_bytes(end_bytes), bit);
    // offsets 8 k + b from row i0, in order, and bit q of ends: whether the q-th event ends a run
    const __m512i rows = _mm512_maskz_compress_epi8(
        set, _mm512_or_si512(spread_bytes(offsets), _mm512_and_si512(lane, low3)));
    const uint64_t end_bits = _pext_u64(ended, set);
    const int c = __builtin_popcountll(set);
    const __m512i base = _mm512_set1_epi64(static_cast<long long>(
        (static_cast<uint64_t>(j) << 32) | (static_cast<uint64_t>(j - i0) << 1)));
    auto put = [&](__m128i eight, int k) {
      const __m512i x = _mm512_sub_epi64(base, _mm512_slli_epi64(_mm512_cvtepu8_epi64(eight), 1));
      _mm512_storeu_si512(ev + cnt + k, _mm512_mask_or_epi64(x, static_cast<__mmask8>(end_bits >> k), x, one));
    };
    const __m128i first = _mm512_castsi512_si128(rows);
    put(first, 0);
    if (c > 8) {
      put(_mm_srli_si128(first, 8), 8);
      if (c > 16) {
        alignas(64) uint8_t packed[64];
        _mm512_store_si512(packed, rows);
        for (int k = 16; k < c; k += 8)
          put(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + k)), k);
      }
    }
    cnt += c;
  }
  return cnt;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The edges of a row-range scan of rows [R0, R1): the column walks packed, and per diagonal
// the run through the range's first row (its head, found along the diagonal; the sweep counted
// it as a line when it ended inside the range, which is taken back) and the run open at the
// diagonal's last row in the range (its tail; kept open even where the diagonal ends).
template <int NORM, int PLOT>
void ranged_edges(const scan_ctx& s, int64_t n, int64_t kmin, int64_t R0, int64_t R1,
                  int col_const, int threads, const int64_t* start, const column_rows* sums,
                  const scan_histograms& total, scan_output& out) {
  const scan_rows rows = reset_scan_rows(out, n, R0, R1);
  for (int64_t j = R0; j < n; ++j)
    pack_column_rows(sums[j - R0], rows.columns + (j - R0) * column_rows::kFields);
  const int64_t dend = n - R0;  // diagonals with rows in the range: d < n - R0
#pragma omp parallel for num_threads(threads) schedule(dynamic, 256)
  for (int64_t d = kmin; d < dend; ++d) {
    const int64_t rows_d = min64(R1, n - d) - R0;
    if (rows_d <= 0) continue;
    if (start[d] >= 0) {
      rows.tail[d] = min64(R1, n - d) + d - start[d];
      rows.full[d] = start[d] == R0 + d;
    }
    if (rows.full[d]) {
      rows.head[d] = rows_d;
      continue;
    }
    if (R0 == 0) continue;  // (nothing above it to join)
    int64_t len = 0;
    if (col_const >= 0) {
      len = col_const ? rows_d : 0;
    } else {
      for (int64_t i = 0; i < rows_d; i += 64) {
        const int64_t cnt = min64(64, rows_d - i);
        const uint64_t bits = rec_bits<NORM, PLOT, false>(s, R0 + d + i, R0 + i) & low_bits(cnt);
        const int64_t ones = bits == ~0ULL ? 64 : __builtin_ctzll(~bits);
        len += ones;
        if (ones < cnt) break;
      }
    }
    rows.head[d] = len;
  }
  for (int64_t d = kmin; d < dend; ++d)  // heads that ended inside the range: not lines here
    if (!rows.full[d] && rows.head[d] > 0) total.L[rows.head[d]] -= 2;
}

template <int NORM, int PLOT>
void scan_bands(const scan_input& in, const scan_ctx& s, scan_output& out) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = max64(w, 0);
  const int64_t nw = (n + 63) / 64;  // words of a column
  const int64_t nbands = (n + kBand - 1) / kBand;
  // A row-range scan sweeps the bands [b0, b1) only (rows [R0, R1)): the columns start there
  // from the neutral state of column_rows, and their walks and the diagonals' runs at the
  // range's edges are kept for merge_scan_rows.
  static_assert(kBand == kScanRowStep, "a row range is made of whole bands");
  const bool ranged = in.rows_begin != 0 || in.rows_end >= 0;
  auto band_of = [&](int64_t r) { return (min64(max64(r, 0), n) + kBand - 1) / kBand; };
  const int64_t b0 = ranged ? band_of(in.rows_begin) : 0;
  const int64_t b1 = ranged && in.rows_end >= 0 ? max64(b0, band_of(in.rows_end)) : nbands;
  const int64_t R0 = min64(b0 * kBand, n), R1 = min64(b1 * kBand, n);

  // Constant bits where no distance is needed: -1 none, 0 nothing recurs, 1 all recur.
  const int col_const = constant_bits<NORM>(in.e);

  const double rest0 = static_cast<double>(n - R0), rest1 = static_cast<double>(n - R1);
  progress prog(in, n, rest0 * rest0 - rest1 * rest1);
  cancel_watch cancel(in.cancel);
  const int threads = scan_threads(in);
  const scan_histograms total = reset_scan_output(out, n);

  // All buffers are taken here, outside the parallel region, zeroed.
  open_column* cols = nullptr;  // the state of every column between bands
  uint64_t* band = nullptr;     // band[j * kBandWords + h]: the band's words of column j
  uint64_t* own = nullptr;      // the band's own columns, the rows of one stripe, eight
                                // columns side by side: see own_at
  uint8_t* top[2] = {};         // the last row of a band, per column (two bands in turn)
  int64_t* start = nullptr;     // column where diagonal d's open run began, -1 when none
  column_rows* sums = nullptr;  // a row range: the walk of column R0 + i over it
  buffer<counts> hists(static_cast<size_t>(threads));
  buffer<int32_t*> positions(static_cast<size_t>(threads));
  buffer<uint64_t*> events(static_cast<size_t>(threads));
  buffer<uint64_t*> column_words(static_cast<size_t>(threads));
  auto carve = [&](arena& a) {
    cols = a.take<open_column>(static_cast<size_t>(n));
    band = a.take<uint64_t>(static_cast<size_t>(n * kBandWords));
    own = a.take<uint64_t>(static_cast<size_t>(kBand * min64(nw, kStripeWords)));
    for (auto& row_bits : top) row_bits = a.take<uint8_t>(static_cast<size_t>(n));
    start = a.take<int64_t>(static_cast<size_t>(n));
    if (ranged) sums = a.take<column_rows>(static_cast<size_t>(n - R0));
    for (int worker = 0; worker < threads; ++worker) {
      hists[worker].take(a, n, total);
      positions[worker] = a.take<int32_t>(static_cast<size_t>(64 * kWalkWords + kPosRoom));
      events[worker] = a.take<uint64_t>(static_cast<size_t>(kDiagChunk * kBand + kSlots + 8));
      column_words[worker] = a.take<uint64_t>(static_cast<size_t>(kWalkWords));
    }
  };
  arena sizing;
  carve(sizing);
  arena mem(sizing.used());
  carve(mem);
  for (int64_t d = 0; d < n; ++d) start[d] = -1;
  for (int64_t j = R0; ranged && j < n; ++j) {
    begin_column_rows(sums[j - R0], R0);
    cols[j].lastgap = static_cast<int32_t>(sums[j - R0].lastgap);
    cols[j].a = static_cast<int32_t>(R0);
  }
  // Landmarks of column j's rows from `from` (a row range from R0 > 0 only), until settled.
  auto note = [&](int64_t j, const uint64_t* words, int64_t count, int64_t from) {
    if (!ranged || R0 == 0 || column_rows_settled(sums[j - R0])) return;
    int64_t lo = n, hi = n - 1;  // the window, as column_walk sets it
    if (w > 0) {
      lo = j - w + 1 < 0 ? 0 : j - w + 1;
      hi = w >= n ? n - 1 : min64(n - 1, j + w - 1);
    }
    note_column_rows(sums[j - R0], words, count, from, n, lo, hi);
  };
  // The state a column's walk leaves after rows [R0, end), into its summary.
  auto keep = [&](int64_t j, const column_state& st, int64_t end, bool finished) {
    column_rows& sm = sums[j - R0];
    sm.b = end;
    sm.vlen = st.vlen;
    sm.wlen = st.wlen;
    sm.lastrec = st.lastrec;
    sm.lastline = st.lastline;
    sm.lastgap = st.lastgap;
    if (st.seen) sm.flags |= column_rows::kSeen;
    if (finished) sm.flags |= column_rows::kFinished;
  };

  // The band's words of column j: rows r0 ... r0 + 64 hn - 1, none past n - 1 (only the last
  // word holds such rows). The usual embedding dimensions take the column's terms held in
  // registers.
  constexpr bool held = NORM == kEuclid || NORM == kMax || NORM == kMin;
  const int qc = col_const >= 0 || !held ? 0 : s.p.q_count;
  // Tiles of 16 x 16 pairs proved empty or full by the boxes of their vectors (both series'
  // under JRP), for the columns whose terms are held; thr > 0 there.
  const bool tiled = qc >= 1 && qc <= 4;
  vector_boxes boxes_x, boxes_y;
  if (tiled) {
    build_boxes(*s.x, qc, n, boxes_x);
    if (PLOT == kJrp) build_boxes(*s.y, qc, n, boxes_y);
  }
  const tile_limits limits = tile_limits_of(s.p.thr);
  // The tiles of column group cg (columns 16 cg ... 16 cg + 15) in the band's words from row
  // r0 (hn words): bit g of far (near) for rows r0 + 16 g ...
  auto band_tiles = [&](int64_t cg, int64_t r0, int64_t hn, uint64_t& far, uint64_t& near) {
    far = 0;
    near = 0;
    if (!tiled) return;
    auto one = [&](const vector_boxes& b, uint64_t& f, uint64_t& a, bool nan_recurs) {
      classify_tiles_of<NORM>(qc, b, b, cg, r0 / kBoxRows, 4 * hn, limits, f, a, nan_recurs);
    };
    one(boxes_x, far, near, false);
    if (PLOT == kJrp) {  // a pair recurs when both do (a NaN second key does not stop it)
      uint64_t far_y, near_y;
      one(boxes_y, far_y, near_y, true);
      far |= far_y;
      near &= near_y & ~far;
    }
  };
  // The band's words of the columns j ... jn - 1 of one column group whose tiles settled some
  // rows (near: the full ones); open, nopen: the row groups left.
  auto group_words = [&](int64_t j, int64_t jn, int64_t r0, int64_t hn, uint64_t near,
                         const uint8_t* open, int nopen) {
    uint64_t* wd = &band[static_cast<size_t>(j * kBandWords)];
    const int nc = static_cast<int>(jn - j);
    switch (qc) {
      case 1: group_bits_tiled<NORM, PLOT, 1>(s, j, nc, r0, hn, near, open, nopen, wd, kBandWords); break;
      case 2: group_bits_tiled<NORM, PLOT, 2>(s, j, nc, r0, hn, near, open, nopen, wd, kBandWords); break;
      case 3: group_bits_tiled<NORM, PLOT, 3>(s, j, nc, r0, hn, near, open, nopen, wd, kBandWords); break;
      default: group_bits_tiled<NORM, PLOT, 4>(s, j, nc, r0, hn, near, open, nopen, wd, kBandWords); break;
    }
    for (int c = 0; c < nc; ++c) end_band_words(wd + c * kBandWords, hn, r0, n);
  };
  // The band's words of column j, every row computed.
  auto band_words = [&](int64_t j, int64_t r0, int64_t hn, uint64_t* wd) {
    switch (qc) {
      case 1: column_bits_held<NORM, PLOT, 1>(s, j, r0, hn, wd); break;
      case 2: column_bits_held<NORM, PLOT, 2>(s, j, r0, hn, wd); break;
      case 3: column_bits_held<NORM, PLOT, 3>(s, j, r0, hn, wd); break;
      case 4: column_bits_held<NORM, PLOT, 4>(s, j, r0, hn, wd); break;
      default:
        for (int64_t hh = 0; hh < hn; ++hh)
          wd[hh] = col_const >= 0 ? (col_const ? ~0ULL : 0)
                                  : rec_bits<NORM, PLOT, true>(s, j, r0 + 64 * hh);
    }
    end_band_words(wd, hn, r0, n);
  };

  // Each worker's share of a loop's work items: its own part of the band's columns first, then
  // what is left of the others' (each share a work_left, a cache line apart). Workers 2p and
  // 2p + 1 take their parts from the two ends of their common range (the first from the front,
  // the second from the back), and the others' from the end their owner does not work at: a
  // worker keeps to the same columns from band to band, so that the band words, column states
  // and diagonal runs it wrote stay in its cache (items taken in turn moved half of them between
  // the workers' caches at every band: 40 % more processor time on two workers than on one).
  constexpr int kShareStride = 16;  // words: each share in cache lines of its own
  buffer<uint64_t> chunk_shares(static_cast<size_t>(threads) * kShareStride);
  buffer<uint64_t> item_shares(static_cast<size_t>(threads) * kShareStride);
  buffer<int64_t> item_starts(static_cast<size_t>(threads) + 1);
  // Items [begin, end) shared out: worker t's part [begin + (end - begin) t / nt, ...).
  auto share_out = [](buffer<uint64_t>& shares, int nt, int64_t begin, int64_t end) {
    for (int t = 0; t < nt; ++t) {
      const int64_t lo = begin + (end - begin) * t / nt, hi = begin + (end - begin) * (t + 1) / nt;
      shares[static_cast<size_t>(t) * kShareStride] = work_left(lo, hi);
    }
  };
  auto take_share = [&](buffer<uint64_t>& shares, int t, int nt, int64_t& item) {
    int64_t one = 0;
    if (take_work(shares[static_cast<size_t>(t) * kShareStride], (t & 1) != 0, 1, item, one)) return true;
    for (int v = 0; v < nt; ++v) {
      const int u = v == 0 ? (t ^ 1) : (t + v) % nt;  // the partner first
      if (u >= nt || u == t || (v > 0 && u == (t ^ 1))) continue;
      if (take_work(shares[static_cast<size_t>(u) * kShareStride], (u & 1) == 0, 1, item, one)) return true;
    }
    return false;
  };

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    counts& h = hists[tid];
    uint64_t tile[64];
    int32_t* pos = positions[static_cast<size_t>(tid)];
    uint64_t* colbuf = column_words[static_cast<size_t>(tid)];
    uint64_t* ev = events[static_cast<size_t>(tid)];
    // Tiles this worker tested in the band before, and how many of them the test settled.
    // Where it settles almost none (noise, a random walk), the test is left out until the next
    // probe band, so that it costs next to nothing where it cannot help.
    int64_t tested = 0, settled = 0;
    if (tid == 0) prog.draw(false);
    for (int64_t B = b0; B < b1; ++B) {
      const int64_t r0 = B * kBand;
      const int64_t c0 = r0 / 64;  // first word (and column chunk) of the band
      const int64_t hn = min64(kBandWords, nw - c0);  // words of the band
      const bool test_tiles = tiled && (B % kTileProbe == 0 || settled * kTileWorth >= tested);
      tested = 0;
      settled = 0;
      uint8_t* top_now = top[B & 1];
      const uint8_t* top_before = top[(B + 1) & 1];
      // The rows below the band in stripes of kStripeWords column chunks: the own columns take
      // a stripe's rows as soon as it is computed, so that their words are held for one stripe.
      for (int64_t s0 = c0; s0 < nw; s0 += kStripeWords) {
        const int64_t sw = min64(kStripeWords, nw - s0);  // words of the stripe
        const bool last = s0 + sw == nw;
        // Word s0 + k of own column r0 + jj. A group of eight columns is one piece, each word of
        // the eight one cache line: a transposed tile fills whole lines, a group is read in order.
        auto own_at = [&](int64_t jj, int64_t k) -> uint64_t& {
          return own[static_cast<size_t>((((jj >> 3) * sw + k) << 3) + (jj & 7))];
        };

        const int64_t own_cols = min64(kBand, n - r0);
        const int64_t own_items = (own_cols + kOwnGroup - 1) / kOwnGroup;
        const int64_t dcount = max64(n - r0 - kmin, 0);
        // Ranges of diagonals: up to kDiagPieces a worker, but none narrower than kDiagWidth
        // unless each worker would have none. A range's columns reach kBand - 1 past its last
        // diagonal, and those edge columns (masked, word by word) cost about as much as the
        // range's own columns again where ranges are narrower than a band: eight ranges a
        // worker made the diagonals' work at 10^5 vectors twice that of one worker from 15
        // workers on.
        const int64_t diag_items =
            last ? min64(dcount, max64(nt, min64(kDiagPieces * nt, dcount / kDiagWidth))) : 0;
        // The second loop's items in shares: worker t's own items [own_items t / nt, ...) and
        // diagonal ranges [diag_items t / nt, ...) (beside its columns in the first loop), as
        // items [item_starts[t], item_starts[t + 1]), the ranges at the end its worker takes
        // first: the others take the small own items from the other end, so that no worker is
        // left with a whole range while the others wait.
        auto item_of = [&](int64_t v) {
          int t = 0;
          while (v >= item_starts[static_cast<size_t>(t) + 1]) ++t;
          const int64_t own0 = own_items * t / nt, own1 = own_items * (t + 1) / nt;
          const int64_t diag0 = diag_items * t / nt, ndiag = diag_items * (t + 1) / nt - diag0;
          const int64_t k = v - item_starts[static_cast<size_t>(t)];
          if ((t & 1) == 0)  // (from the front)
            return k < ndiag ? own_items + diag0 + k : own0 + (k - ndiag);
          return k < own1 - own0 ? own0 + k : own_items + diag0 + (k - (own1 - own0));
        };
#pragma omp single
        {
          share_out(chunk_shares, nt, s0, s0 + sw);
          for (int t = 0; t <= nt; ++t) item_starts[static_cast<size_t>(t)] = own_items * t / nt + diag_items * t / nt;
          for (int t = 0; t < nt; ++t)  // (each part exactly the worker's items)
            item_shares[static_cast<size_t>(t) * kShareStride] =
                work_left(item_starts[static_cast<size_t>(t)], item_starts[static_cast<size_t>(t) + 1]);
        }
        // The band's words of the columns r0 ... n - 1, 64 columns at a time.
        for (int64_t ci = 0; take_share(chunk_shares, tid, nt, ci);) {
          if (cancel.stop()) continue;
          const int64_t j0 = ci * 64, j1 = min64(n, j0 + 64);
          for (int64_t j = j0; j < j1;) {
            const int64_t jn = min64(j1, j + kBoxRows);  // (j0 is a whole number of groups)
            uint64_t far = 0, near = 0;
            if (test_tiles) {
              band_tiles(j / kBoxRows, r0, hn, far, near);
              const int64_t here = __builtin_popcountll(far | near);
              tested += 4 * hn;
              settled += here;
              // Below a quarter of the rows settled, whole words computed at once cost less than
              // the rows left computed 16 at a time.
              if (here < hn) far = near = 0;
            }
            if (far | near) {
              uint8_t open_groups[64];
              const int nopen = open_row_groups(far, near, 4 * hn, open_groups);
              group_words(j, jn, r0, hn, near, open_groups, nopen);
            } else {
              for (int64_t jj = j; jj < jn; ++jj)
                band_words(jj, r0, hn, &band[static_cast<size_t>(jj * kBandWords)]);
            }
            for (; j < jn; ++j)
              top_now[j] = static_cast<uint8_t>(band[static_cast<size_t>(j * kBandWords + kBandWords - 1)] >> 63);
          }
          if (ci < c0 + kBandWords) {  // the band's own columns: finished below
            for (int64_t j = j0; j < j1; ++j)
              for (int64_t hh = 0; hh < hn; ++hh)
                own_at(j - r0, hh) = band[static_cast<size_t>(j * kBandWords + hh)];
            continue;
          }
          for (int64_t j = j0; j < j1; ++j) {  // columns past the band take its rows now
            const uint64_t* wd = &band[static_cast<size_t>(j * kBandWords)];
            note(j, wd, hn, r0);
            uint64_t any = 0;
            for (int64_t hh = 0; hh < hn; ++hh) any |= wd[hh];
            if (any == 0 && !cols[j].rec) continue;  // no transition: the column's state stays
            column_walk cw(n, j, w, h);
            cw.col = cols[j];
            if (B == b0 && r0 > 0) cw.col.rec = wd[0] & 1;  // (the range's first row)
            cw.words(&band[static_cast<size_t>(j * kBandWords)], hn, r0, pos);
            cols[j] = cw.col;
            cw.flush(h);
          }
          for (int64_t hh = 0; hh < hn; ++hh) {  // and give the band's columns their rows here
            if (j1 - j0 == 64 && r0 + 64 * (hh + 1) <= n) {  // (own_at: eight words a line)
              transpose64_lines(&band[static_cast<size_t>(j0 * kBandWords + hh)], kBandWords,
                                &own_at(64 * hh, ci - s0), 8 * sw);
              continue;
            }
            uint64_t any = 0;
            for (int64_t c = 0; c < 64; ++c) {
              tile[c] = j0 + c < n ? band[static_cast<size_t>((j0 + c) * kBandWords + hh)] : 0;
              any |= tile[c];
            }
            if (any) transpose64(tile);  // (an empty tile is its own transpose)
            for (int64_t b = 0; b < 64; ++b) {
              const int64_t col = r0 + 64 * hh + b;
              if (col < n) own_at(col - r0, ci - s0) = tile[b];
            }
          }
        }

#pragma omp barrier
        // Then, from one pool of work items: the band's own columns, the stripe's rows, in
        // groups of kOwnGroup; and after the last stripe the diagonals through the band, in
        // ranges (diagonal d, column - row, takes the points (j, j - d)). Each diagonal belongs
        // to one item.
        for (int64_t v = 0; take_share(item_shares, tid, nt, v);) {
          const int64_t item = item_of(v);
          if (cancel.stop()) continue;
          if (item < own_items) {
            for (int64_t jj = item * kOwnGroup; jj < min64(own_cols, (item + 1) * kOwnGroup); ++jj) {
              const int64_t j = r0 + jj;
              column_walk cw(n, j, w, h);
              cw.col = cols[j];
              for (int64_t k0 = 0; k0 < sw; k0 += kWalkWords) {
                const int64_t count = min64(kWalkWords, sw - k0);
                for (int64_t k = 0; k < count; ++k) colbuf[k] = own_at(jj, k0 + k);
                note(j, colbuf, count, 64 * (s0 + k0));
                if (B == b0 && r0 > 0 && s0 == c0 && k0 == 0) cw.col.rec = colbuf[0] & 1;
                cw.words(colbuf, count, 64 * (s0 + k0), pos);
              }
              if (last) {
                cw.finish(h);
                if (ranged) keep(j, cw.col.state(), n, true);
              } else {
                cols[j] = cw.col;
                cw.flush(h);
              }
            }
            continue;
          }
          const int64_t piece = item - own_items;
          const int64_t d0 = kmin + dcount * piece / diag_items, d1 = kmin + dcount * (piece + 1) / diag_items;
          const int64_t jfirst = r0 + d0, jlast = min64(n - 1, r0 + d1 - 1 + kBand - 1);
          // Columns whose band words hold only diagonals of this range: no mask needed.
          const int64_t inner0 = r0 + d0 + kBand - 1, inner1 = r0 + d1 - 1;
          int64_t* const L = h.L;
          int64_t* const shared_L = h.shared.L;
          const int64_t cap = h.cap;
          static const uint64_t kNone[kBandWords] = {};
          for (int64_t jc = jfirst; jc <= jlast && d0 < d1; jc += kDiagChunk) {
            // Events of kDiagChunk columns in column order, then applied.
            int64_t cnt = 0;
            for (int64_t j = jc; j <= min64(jlast, jc + kDiagChunk - 1); ++j) {
              const uint64_t* cw = &band[static_cast<size_t>(j * kBandWords)];
              // the band words of column j - 1 (none before r0)
              const uint64_t* pw = j - 1 >= r0 ? &band[static_cast<size_t>((j - 1) * kBandWords)] : kNone;
              // Only the words of rows j - d1 + 1 ... j - d0 hold diagonals of this range.
              const bool inner = j >= inner0 && j <= inner1;
              const int64_t hlo = inner ? 0 : (max64(r0, j - d1 + 1) - r0) >> 6;
              const int64_t hhi = inner ? kBandWords - 1 : (min64(r0 + kBand - 1, j - d0) - r0) >> 6;
#if defined(__AVX512VBMI2__)
              if (inner) {  // all the band's words, four at a time
                cnt = gather_band_diag_events_vbmi2(cw, pw, B > b0 && j >= 1 ? top_before[j - 1] : 0,
                                                    j, r0, ev, cnt);
                continue;
              }
#endif
              for (int64_t hh = hlo; hh <= hhi; ++hh) {
                const int64_t i0 = r0 + 64 * hh;
                // the point before each row on its diagonal; before row r0: row r0 - 1 of column
                // j - 1, from the band before
                const uint64_t carry = hh > 0 ? pw[hh - 1] >> 63 : (B > b0 && j >= 1 ? top_before[j - 1] : 0);
                uint64_t pred = (pw[hh] << 1) | carry, cur = cw[hh];
                if (!inner) {  // bit b is row i0 + b, diagonal j - i0 - b: keep d0 <= d < d1
                  const uint64_t keep = bit_range(j - i0 - d1 + 1, j - i0 - d0);
                  pred &= keep;
                  cur &= keep;
                }
  #if defined(__AVX512VBMI2__)
                cnt = gather_diag_events_vbmi2(cur, pred, j, i0, ev, cnt);
  #else
                cnt = gather_diag_events(cur, pred, j, i0, ev, cnt);
  #endif
              }
            }
            int64_t nlong = 0;
            for (int64_t q = 0; q < cnt; ++q) {  // without a branch on the kind of event
              const uint64_t event = ev[q];
              const int64_t j = static_cast<int64_t>(event >> 32);
              const int64_t d = static_cast<int64_t>((event >> 1) & 0x7fffffff);
              // An end adds its line; a start adds 0 (its diagonal has no open run, start is -1,
              // so len = j + 1 <= n). A length past the worker's histogram adds to its last slot,
              // which counts nothing; an end's is also kept, in the events already read, for
              // the scan's histogram. (A branch on it would be taken at random: the starts of
              // the later diagonals all look long.)
              const int64_t len = j - start[d];
              const int64_t ends = static_cast<int64_t>(event & 1);
              L[min64(len, cap)] += ends << 1;
              ev[nlong] = static_cast<uint64_t>(len);
              nlong += static_cast<int64_t>(len >= cap) & ends;
              start[d] = j | -ends;  // an end: -1
            }
            for (int64_t q = 0; q < nlong; ++q)
              __atomic_fetch_add(&shared_L[ev[q]], 2, __ATOMIC_RELAXED);
          }
        }
#pragma omp barrier
        // (the next band overwrites the band's words)
      }
      if (tid == 0 && !cancel.seen()) {
        const double rest = static_cast<double>(n - r0), after = static_cast<double>(max64(n - r0 - kBand, 0));
        prog.add(static_cast<int64_t>(rest * rest - after * after));
        prog.draw(false);
      }
    }
  }

  // A row range: the columns past it walk their open run to its last row.
  for (int64_t j = R1; ranged && R1 > R0 && j < n && !cancel.seen(); ++j) {
    column_walk cw(n, j, w, hists[0]);
    cw.col = cols[j];
    const int32_t end = static_cast<int32_t>(R1);
    cw.transitions(&end, 1);
    cw.flush(hists[0]);
    keep(j, cw.col.state(), R1, false);
  }
  int64_t npoints = 0;
  for (int worker = 0; worker < threads; ++worker) hists[worker].add_to(total, npoints);
  out.npoints = npoints;
  if (cancel.seen()) {
    out.cancelled = true;
    return;
  }
  if (ranged) {
    ranged_edges<NORM, PLOT>(s, n, kmin, R0, R1, col_const, threads, start, sums, total, out);
  } else {
    for (int64_t d = kmin; d < n; ++d)  // runs that reach the last column
      if (start[d] >= 0) add_line(total.L, n - start[d], n);
  }
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
