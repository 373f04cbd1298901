// The largest value and the exact sum of the values a scan compares with its threshold: the
// pass behind a threshold scaled by the largest or the mean distance.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
//
// The values are those of the key histogram (pair_values64 there: pair_distance, under JRP the
// larger of the two). The sum is exact, whatever the order the values come in: a worker adds
// its values in double-precision lanes, where a sum of floats no smaller than a split value s
// stays exact as long as it stays below 2^53 ulp(s) (every term, and so every partial sum, is a
// multiple of ulp(s)). Each lane's sum is checked and handed to an exact_sum after every chunk
// of 64 words; the split follows the largest value seen (2^-17 of it), so that a chunk's lane
// sums (at most 1024 values each) stay far below that bound. Values below the split, the main
// diagonal's and those of a chunk whose check failed go to the exact_sum one by one.

#pragma once

#include <omp.h>

#include <cstdint>
#include <cstring>

#include "engine/exact_sum.h"
#include "kernel/kernel_memory.h"
#include "kernel/key_histogram.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

typedef uint32_t vu __attribute__((vector_size(kW * 4)));
typedef double vd __attribute__((vector_size(kW * 4)));  // kW / 2 lanes
typedef float vh __attribute__((vector_size(kW * 2)));   // half a vf

// The lanes of vector u of a word whose bit is set in `bits`: all ones, else zero.
inline vu lane_mask(uint64_t bits, int u) {
  vu lane;
  for (int l = 0; l < kW; ++l) lane[l] = 1u << l;
  const uint32_t part = static_cast<uint32_t>(bits >> (u * kW)) & ((1u << kW) - 1u);
  vu all;
  for (int l = 0; l < kW; ++l) all[l] = part;
  return (vu)((all & lane) != 0);
}

// The two halves of v in double precision.
inline void widen(vf v, vd& lo, vd& hi) {
  vh a, b;
  std::memcpy(&a, &v, sizeof a);
  std::memcpy(&b, reinterpret_cast<const char*>(&v) + sizeof a, sizeof b);
  lo = __builtin_convertvector(a, vd);
  hi = __builtin_convertvector(b, vd);
}

inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// One worker's part: its exact sum, its count and largest value (as bits).
struct extent_part {
  engine::exact_sum sum;
  int64_t counted;
  uint32_t largest;
};

// The counted rows of column k among rows i0 ... i0 + 63 (the Theiler window, the end of the
// column or of the triangle, and the rows of missing vectors left out).
inline uint64_t counted_rows(int64_t k, int64_t i0, int64_t rows, int64_t w,
                             const uint64_t* missing_words) {
  uint64_t keep = low_bits(rows - i0);
  if (w > 0) {  // rows k - w + 1 ... k + w - 1 are inside the window
    const int64_t a = k - w + 1 - i0, b = k + w - 1 - i0;
    if (a <= 63 && b >= 0) keep &= ~bit_range(a, b);
  }
  if (missing_words != nullptr) keep &= ~missing_words[i0 / 64];
  return keep;
}

// The values of rows i0 ... i0 + 63 of column k, and which of them are finite and which below
// the split.
template <int NORM, int PLOT>
inline void word_values(const scan_ctx& s, int64_t k, int64_t i0, vf split, vf v[kU],
                        uint64_t& finite, uint64_t& small) {
  pair_values64<NORM, PLOT>(s, k, i0, v);
  const vf inf = splat(__builtin_inff());
  finite = small = 0;
  for (int u = 0; u < kU; ++u) {
    finite |= lt_bits(v[u], inf) << (u * kW);
    small |= lt_bits(v[u], split) << (u * kW);
  }
}

// See the top of this file. `hint`: a value of the plot's order of size (0: none known).
template <int NORM, int PLOT>
void extent_norm(const scan_input& in, const scan_ctx& s, float hint, key_extent& out) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const bool symmetric = PLOT != kCrp;
  const int64_t weight = symmetric ? 2 : 1;
  const int threads = scan_threads(in);
  buffer<extent_part> parts(static_cast<size_t>(threads));
  // Missing vectors: rows as a bit per row, columns as flags.
  buffer<uint64_t> missing_words;
  const bool missing = in.missing_col != nullptr || in.missing_row != nullptr;
  if (missing) {
    missing_words.reset(static_cast<size_t>((n + 63) / 64));
    for (int64_t i = 0; i < n; ++i)
      if (in.missing_row != nullptr && in.missing_row[i] != 0)
        missing_words[static_cast<size_t>(i / 64)] |= 1ULL << (i % 64);
  }
  const uint64_t* const row_gaps = missing ? missing_words.data() : nullptr;
  cancel_watch cancel(in.cancel);
  constexpr int64_t kChunk = 64;  // words between two checks of the lane sums

#pragma omp parallel num_threads(threads)
  {
    extent_part& part = parts[static_cast<size_t>(omp_get_thread_num())];
    int64_t counted = 0;
    vu top = (vu)splat(0.0f);
    uint32_t largest = float_bits(hint > 0.0f && hint < __builtin_inff() ? hint : 0.0f);
    alignas(64) float vals[64];
#pragma omp for schedule(dynamic, 16)
    for (int64_t k = 0; k < n; ++k) {
      if (cancel.stop()) continue;
      if (in.missing_col != nullptr && in.missing_col[k] != 0) continue;
      const int64_t rows = symmetric ? k + 1 : n;
      for (int64_t c0 = 0; c0 < rows; c0 += 64 * kChunk) {
        const int64_t c1 = min64(rows, c0 + 64 * kChunk);
        // The split of this chunk: 2^-17 of the largest value seen (the smallest normal float
        // while none is).
        const float split_at = bits_float(largest) * 0x1p-17f;
        const float split = split_at >= 0x1p-126f ? split_at : 0x1p-126f;
        const uint32_t split_exp = float_bits(split) >> 23;
        const double bound = __builtin_ldexp(1.0, static_cast<int>(split_exp) - 97);  // 2^53 ulp
        const vf vsplit = splat(split);
        vd acc_lo = {}, acc_hi = {};
        for (int64_t i0 = c0; i0 < c1; i0 += 64) {
          const uint64_t keep = counted_rows(k, i0, rows, w, row_gaps);
          if (keep == 0) continue;
          vf v[kU];
          uint64_t fin = 0, small = 0;
          word_values<NORM, PLOT>(s, k, i0, vsplit, v, fin, small);
          fin &= keep;
          const uint64_t diag = symmetric && k - i0 < 64 ? 1ULL << (k - i0) : 0;
          counted += weight * __builtin_popcountll(fin) - __builtin_popcountll(fin & diag);
          const uint64_t fast = fin & ~small & ~diag;
          const uint64_t slow = fin & (small | diag);
          vd lo[kU], hi[kU];
          for (int u = 0; u < kU; ++u) {
            vu b = (vu)v[u] & 0x7fffffffu;  // (a -0 as +0)
            if (fin != ~0ULL) b &= lane_mask(fin, u);
            top = top > b ? top : b;  // non-negative floats order as their bits
            if (fast != fin) b &= lane_mask(fast, u);
            widen((vf)b, lo[u], hi[u]);
          }
          for (int step = 1; step < kU; step *= 2)
            for (int u = 0; u + step < kU; u += 2 * step) {
              lo[u] += lo[u + step];
              hi[u] += hi[u + step];
            }
          acc_lo += lo[0];
          acc_hi += hi[0];
          if (slow != 0) {
            for (int u = 0; u < kU; ++u) std::memcpy(vals + u * kW, &v[u], sizeof v[u]);
            for (uint64_t rest = slow; rest != 0; rest &= rest - 1) {
              const int b = __builtin_ctzll(rest);
              engine::exact_add(part.sum, vals[b], (diag >> b) & 1 ? 1 : weight);
            }
          }
        }
        // The lane sums are exact below the bound (a rounded sum past it is past it too).
        bool exact = true;
        for (int l = 0; l < kW / 2; ++l) exact = exact && acc_lo[l] < bound && acc_hi[l] < bound;
        if (exact) {
          for (int l = 0; l < kW / 2; ++l) {
            engine::exact_add(part.sum, acc_lo[l], weight);
            engine::exact_add(part.sum, acc_hi[l], weight);
          }
        } else {  // the chunk's vector part again, value by value
          for (int64_t i0 = c0; i0 < c1; i0 += 64) {
            const uint64_t keep = counted_rows(k, i0, rows, w, row_gaps);
            if (keep == 0) continue;
            vf v[kU];
            uint64_t fin = 0, small = 0;
            word_values<NORM, PLOT>(s, k, i0, vsplit, v, fin, small);
            const uint64_t diag = symmetric && k - i0 < 64 ? 1ULL << (k - i0) : 0;
            for (int u = 0; u < kU; ++u) std::memcpy(vals + u * kW, &v[u], sizeof v[u]);
            for (uint64_t rest = fin & keep & ~small & ~diag; rest != 0; rest &= rest - 1)
              engine::exact_add(part.sum, vals[__builtin_ctzll(rest)], weight);
          }
        }
        for (int l = 0; l < kW; ++l) largest = top[l] > largest ? top[l] : largest;
      }
    }
    part.counted = counted;
    // The hint is no value of the plot: only what the pairs gave counts.
    uint32_t seen = 0;
    for (int l = 0; l < kW; ++l) seen = top[l] > seen ? top[l] : seen;
    part.largest = seen;
  }
  out = key_extent{};
  for (int t = 0; t < threads; ++t) {
    const extent_part& p = parts[static_cast<size_t>(t)];
    out.counted += p.counted;
    if (p.largest > float_bits(out.largest)) out.largest = bits_float(p.largest);
    if (t > 0) engine::exact_merge(parts[0].sum, p.sum);
  }
  out.sum = engine::exact_value(parts[0].sum);
  out.cancelled = cancel.seen();
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
