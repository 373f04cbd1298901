// The diagonal lines of the band sweeps, read off a band's words: the events (starts and ends
// of runs) of each word, and the pass over a range of diagonals that applies them.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#if defined(__AVX2__) || defined(__AVX512F__)
#include <immintrin.h>
#endif

#include <cstdint>

#include "kernel/band_words.h"
#include "kernel/column_walk.h"
#include "kernel/kernel_memory.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

constexpr int64_t kDiagChunk = 32;  // columns whose diagonal events are gathered at once
constexpr int64_t kDiagPieces = 8;  // diagonal ranges per thread in a band, at most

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

// The events of all kBandWords words of column j (rows r0 ... ; prev: the words of column j - 1,
// carry: the point before row r0 on its diagonal), in the order of the word by word gathering.
// Where events are few (a flow's plot), four words whose events lie in at most eight bytes take
// four byte compresses instead of four whole ones and their 8-event stores: the nonzero bytes,
// their ends and offsets are packed, each spread over eight lanes, and the lanes of the set bits
// packed. Writes up to seven entries past the events, as above.
inline int64_t gather_band_diag_events_vbmi2(const uint64_t* words, const uint64_t* prev,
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
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + g));
    const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + g));
    const __m256i before = _mm256_srli_epi64(
        _mm256_alignr_epi64(p, _mm256_set1_epi64x(static_cast<long long>(carry << 63)), 3), 63);
    const __m256i pred = _mm256_or_si256(_mm256_slli_epi64(p, 1), before);
    carry = prev[g + 3] >> 63;
    const __m256i m = _mm256_xor_si256(cur, pred);
    const __mmask32 nonzero = _mm256_test_epi8_mask(m, m);
    const int64_t i0 = r0 + 64 * g;
    if (__builtin_popcount(nonzero) > 8) {
      alignas(32) uint64_t pr[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(pr), pred);
      for (int64_t k = 0; k < 4; ++k)
        cnt = gather_diag_events_vbmi2(words[g + k], pr[k], j, i0 + 64 * k, ev, cnt);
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


/// The band words a diagonal pass reads: those of column j at words + (j - first) * kBandWords
/// (none before first), rows r0 ...; and the last row of the band before, of column j at
/// top_before[j - top_first] (none before top_first, none at all without a band before).
/// Diagonal d's run is kept at start[d + offset] (a cross plot by the every rule: offset n - 1,
/// for the diagonals below the main one).
struct band_view {
  const uint64_t* words;
  int64_t first;
  int64_t r0;
  const uint8_t* top_before;
  int64_t top_first;
  bool band_before;
  int64_t offset = 0;
};

/// Runs that entered a block of columns from kb - 1 (the cross band sweep of a block): their
/// start is `column`, and where one ends, its length from kb is the block's edge head.
struct entering_runs {
  int64_t column = -2;  // no such column: no start is -2
  int64_t kb = 0;
  int64_t* head = nullptr;
};

/// The diagonal lines of the diagonals [d0, d1) through a band's columns jfirst ... jlast, in
/// column order (diagonal d, column - row, takes the points (j, j - d)): each run's start
/// column kept in start[d] (-1: no open run), each run that ends counted in the worker's
/// histograms (the long ones in the scan's). ev: room for kDiagChunk * kBand + kSlots + 8
/// events. With ENTERING, the ends of runs that entered a block go to its edge heads instead.
/// With ONCE each line counts once (a cross plot by the every rule), else twice, for its mirror
/// image too. With POINTS, each line that ends on a diagonal at or above the main one adds its
/// length to points[d] (the diagonal's points). (Forced inline into each sweep, as the loop was
/// before it was shared: called, it made the AVX2 band sweep about 10 % slower on one thread.)
template <bool ENTERING, bool ONCE = false, bool POINTS = false>
[[gnu::always_inline]] inline void band_diagonal_lines(const band_view& v, int64_t d0,
                                                       int64_t d1, int64_t jfirst, int64_t jlast,
                                                       int64_t* start, worker_hists& h,
                                                       uint64_t* ev,
                                                       const entering_runs& entering,
                                                       int64_t* points = nullptr) {
  const int64_t r0 = v.r0;
  // The events' diagonals are d + v.offset: taken from rows counted v.offset higher.
  [[maybe_unused]] const int64_t event_r0 = r0 - v.offset;  // (the VBMI2 gathering)
  constexpr int kWeight = ONCE ? 0 : 1;  // the shift of a line's count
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
      const uint64_t* words = v.words + (j - v.first) * kBandWords;
      // the band words of column j - 1 (none before the first)
      const uint64_t* prev = j - 1 >= v.first ? v.words + (j - 1 - v.first) * kBandWords : kNone;
      // the point before row r0 on each diagonal: row r0 - 1 of column j - 1, from the band before
      const uint64_t top =
          v.band_before && j - 1 >= v.top_first ? v.top_before[j - 1 - v.top_first] : 0;
      // Only the words of rows j - d1 + 1 ... j - d0 hold diagonals of this range.
      const bool inner = j >= inner0 && j <= inner1;
#if defined(__AVX512VBMI2__)
      if (inner) {  // all the band's words, four at a time
        cnt = gather_band_diag_events_vbmi2(words, prev, top, j, event_r0, ev, cnt);
        continue;
      }
#endif
      const int64_t hlo = inner ? 0 : (max64(r0, j - d1 + 1) - r0) >> 6;
      const int64_t hhi = inner ? kBandWords - 1 : (min64(r0 + kBand - 1, j - d0) - r0) >> 6;
      for (int64_t hh = hlo; hh <= hhi; ++hh) {
        const int64_t i0 = r0 + 64 * hh;
        // the point before each row on its diagonal
        const uint64_t carry = hh > 0 ? prev[hh - 1] >> 63 : top;
        uint64_t pred = (prev[hh] << 1) | carry, cur = words[hh];
        if (!inner) {  // bit b is row i0 + b, diagonal j - i0 - b: keep d0 <= d < d1
          const uint64_t range = bit_range(j - i0 - d1 + 1, j - i0 - d0);
          pred &= range;
          cur &= range;
        }
#if defined(__AVX512VBMI2__)
        cnt = gather_diag_events_vbmi2(cur, pred, j, i0 - v.offset, ev, cnt);
#else
        cnt = gather_diag_events(cur, pred, j, i0 - v.offset, ev, cnt);
#endif
      }
    }
    int64_t nlong = 0;
    for (int64_t q = 0; q < cnt; ++q) {  // without a branch on the kind of event
      const uint64_t event = ev[q];
      const int64_t j = static_cast<int64_t>(event >> 32);
      const int64_t d = static_cast<int64_t>((event >> 1) & 0x7fffffff);
      const int64_t began = start[d];
      if (ENTERING && __builtin_expect(began == entering.column, 0)) {
        // the end of a run that entered the block (only ends meet a run): its head
        entering.head[d] = j - entering.kb;
        start[d] = -1;
        continue;
      }
      // An end adds its line; a start adds 0 (its diagonal has no open run, start is -1,
      // so len = j + 1 <= n). A length past the worker's histogram adds to its last slot,
      // which counts nothing; an end's is also kept, in the events already read, for
      // the scan's histogram. (A branch on it would be taken at random: the starts of
      // the later diagonals all look long.)
      const int64_t len = j - began;
      const int64_t ends = static_cast<int64_t>(event & 1);
      L[min64(len, cap)] += ends << kWeight;
      if constexpr (POINTS) {
        if (d >= v.offset) points[d - v.offset] += len & -ends;
      }
      ev[nlong] = static_cast<uint64_t>(len);
      nlong += static_cast<int64_t>(len >= cap) & ends;
      start[d] = j | -ends;  // an end: -1
    }
    for (int64_t q = 0; q < nlong; ++q)
      __atomic_fetch_add(&shared_L[ev[q]], int64_t{1} << kWeight, __ATOMIC_RELAXED);
  }
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
