// Counts of the values a scan compares with its threshold, by their bit patterns: the passes
// that find the threshold of a fixed recurrence rate.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
//
// The values are those of pair_distance (under JRP, "dy > dx ? dy : dx"), computed 64 rows at
// a time by the scan's key producers; under the Euclidean norm the key is rooted, as a
// distance plot does. Only non-negative norms come here, whose finite values sort as their
// bit patterns. Most values of a pass fall outside its range: a word is classified by three
// vector comparisons, and only the values inside the range are read one by one.

#pragma once

#include <omp.h>

#include <cstdint>
#include <cstring>

#include "kernel/kernel_memory.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// Values of 64 rows of column k from row i0 on.
template <int NORM, int PLOT>
inline void pair_values64(const scan_ctx& s, int64_t k, int64_t i0, vf v[kU]) {
  vf kx[kU];
  if (PLOT == kJrp) {
    vf ky[kU];
    keys64<NORM, true>(*s.x, k, *s.x, i0, s.p, kx);
    keys64<NORM, true>(*s.y, k, *s.y, i0, s.p_y, ky);
    for (int u = 0; u < kU; ++u) {
      const vf dx = key_value<NORM>(kx[u]), dy = key_value<NORM>(ky[u]);
      v[u] = dy > dx ? dy : dx;
    }
  } else {
    keys64<NORM, true>(*s.x, k, PLOT == kCrp ? *s.y : *s.x, i0, s.p, kx);
    for (int u = 0; u < kU; ++u) v[u] = key_value<NORM>(kx[u]);
  }
}

// The counted pairs of `in` (Theiler window out; under RP and JRP each pair of the upper
// triangle stands for itself and its mirror image, weight 2, the main diagonal weight 1):
// those with a finite value v go to `counted`, those with v < lo to `below`, and those with
// lo <= v < hi to bin (bits(v) - bits(lo)) >> shift of hist[0 ... bins - 1].
template <int NORM, int PLOT>
void histogram_norm(const scan_input& in, const scan_ctx& s, float lo, float hi, int shift,
                    int64_t bins, int64_t* hist, int64_t& below, int64_t& counted) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const bool symmetric = PLOT != kCrp;
  const int threads = scan_threads(in);
  buffer<int64_t> local(static_cast<size_t>(threads) * static_cast<size_t>(bins));
  buffer<int64_t> sums(static_cast<size_t>(threads) * 16);  // below, counted: a line each
  uint32_t lo_bits;
  std::memcpy(&lo_bits, &lo, sizeof lo_bits);
  cancel_watch cancel(in.cancel);
  const vf vlo = splat(lo), vhi = splat(hi), vinf = splat(__builtin_inff());

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num();
    int64_t* const h = local.data() + static_cast<size_t>(tid) * static_cast<size_t>(bins);
    int64_t nb = 0, nc = 0;
    alignas(64) float vals[64];
#pragma omp for schedule(dynamic, 16)
    for (int64_t k = 0; k < n; ++k) {
      if (cancel.stop()) continue;
      // Rows of column k: the upper triangle (i <= k) or the whole column, less the window.
      const int64_t rows = symmetric ? k + 1 : n;
      for (int64_t i0 = 0; i0 < rows; i0 += 64) {
        uint64_t keep = low_bits(rows - i0);
        if (w > 0) {  // rows k - w + 1 ... k + w - 1 are inside the window
          const int64_t a = k - w + 1 - i0, b = k + w - 1 - i0;  // relative to i0
          if (a <= 63 && b >= 0) {
            const int64_t from = max64(a, 0), to = min64(b, 63);
            keep &= ~((to >= 63 ? ~0ULL : (1ULL << (to + 1)) - 1) & ~((1ULL << from) - 1));
          }
        }
        if (keep == 0) continue;
        vf v[kU];
        pair_values64<NORM, PLOT>(s, k, i0, v);
        uint64_t fin = 0, low = 0, inr = 0;
        for (int u = 0; u < kU; ++u) {
          fin |= lt_bits(v[u], vinf) << (u * kW);
          low |= lt_bits(v[u], vlo) << (u * kW);
          inr |= (ge_bits(v[u], vlo) & lt_bits(v[u], vhi)) << (u * kW);
        }
        fin &= keep;
        low &= keep;
        inr &= keep;
        // the main diagonal's point, counted once
        const uint64_t diag = symmetric && k - i0 < 64 ? 1ULL << (k - i0) : 0;
        const int64_t weight = symmetric ? 2 : 1;
        nc += weight * __builtin_popcountll(fin) - __builtin_popcountll(fin & diag);
        nb += weight * __builtin_popcountll(low) - __builtin_popcountll(low & diag);
        if (inr == 0) continue;
        for (int u = 0; u < kU; ++u) std::memcpy(vals + u * kW, &v[u], sizeof v[u]);
        while (inr) {
          const int b = __builtin_ctzll(inr);
          uint32_t bits;
          std::memcpy(&bits, &vals[b], sizeof bits);
          if (bits == 0x80000000u) bits = 0;  // -0 sorts as 0
          h[(bits - lo_bits) >> shift] += weight - static_cast<int64_t>((diag >> b) & 1);
          inr &= inr - 1;
        }
      }
    }
    sums[static_cast<size_t>(tid) * 16] = nb;
    sums[static_cast<size_t>(tid) * 16 + 1] = nc;
  }
  below = counted = 0;
  for (int64_t b = 0; b < bins; ++b) hist[b] = 0;
  for (int t = 0; t < threads; ++t) {
    below += sums[static_cast<size_t>(t) * 16];
    counted += sums[static_cast<size_t>(t) * 16 + 1];
    const int64_t* const h = local.data() + static_cast<size_t>(t) * static_cast<size_t>(bins);
    for (int64_t b = 0; b < bins; ++b) hist[b] += h[b];
  }
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
