// Distance keys per norm: the prepared series, the term arithmetic of each norm, 64 pairs
// at a time, and the recurrence bits and distance values of 64 rows.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/kernel_memory.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// The kernel's short names of the engine's norms and kinds of plot.
constexpr engine::distance_norm kEuclid = engine::EUCLIDEAN, kMax = engine::MAX,
                                kMin = engine::MIN, kOp = engine::OP, kCor = engine::COR,
                                kCos = engine::COS, kTan = engine::TAN, kRr = engine::RR;
constexpr engine::plot_kind kRp = engine::RP, kCrp = engine::CRP, kJrp = engine::JRP;

// The norm whose sweeps scan a plot of `norm`: order patterns are compared by the magnitude of
// the difference of their codes, the city-block distance of a one-term vector, and the RR
// norm's 0 for every pair is the maximum norm of a series of zeros (prepared_plot prepares
// both so). Neither has sweeps of its own.
constexpr int swept_norm(int norm) { return norm == kOp ? kMin : norm == kRr ? kMax : norm; }

// Smallest float s >= 0 with sqrtf(s) >= e: sqrtf is monotone, so sqrtf(s) < e exactly when
// s < s*, and the Euclidean test needs no square root. 0 when nothing can recur (e <= 0 or NaN).
float euclid_bound(float e) {
  if (!(e > 0.0f)) return 0.0f;
  uint32_t lo = 0, hi = 0x7f800000u;  // +0 ... +inf, ordered like their values
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    float s;
    std::memcpy(&s, &mid, sizeof s);
    if (__builtin_sqrtf(s) >= e)
      hi = mid;
    else
      lo = mid + 1;
  }
  float s;
  std::memcpy(&s, &lo, sizeof s);
  return s;
}

/// One series prepared for the kernels: columns transposed, per-vector sums for the
/// correlation, cosine and Tanimoto norms. Order patterns keep their first term alone (the
/// pattern's code); the RR norm, one term of zeros.
struct side {
  buffer<float> soa;           // ncols arrays of `samples` floats, then kPad
  buffer<const float*> comp;   // comp[d * ncols + c] = column c shifted by d * t
  buffer<float> mean, var, sq; // per vector, as pair_distance computes them
  buffer<double> root;         // sqrt((double) sq)
};

// (m, t: the embedding of this series, a joint plot's second series' own)
void prepare(const scan_input& in, const float* x, int normtype, int64_t m, int64_t t, side& s) {
  const int64_t n = in.nvec, nc = in.ncols;
  const int64_t samples = n + (m - 1) * t;
  const int64_t stride = samples;
  s.soa.reset(static_cast<size_t>(stride * nc + kPad));  // (zeros)
  if (normtype != kRr)
    for (int64_t i = 0; i < samples; ++i)
      for (int64_t c = 0; c < nc; ++c) s.soa[c * stride + i] = x[i * nc + c];
  const int64_t q_count = normtype == kOp || normtype == kRr ? 1 : m * nc;
  s.comp.reset(static_cast<size_t>(q_count));
  for (int64_t q = 0; q < q_count; ++q)
    s.comp[q] = s.soa.data() + (q % nc) * stride + (q / nc) * t;

  const int64_t vstride = t * nc;
  if (normtype == kCor) {
    s.mean.reset(static_cast<size_t>(n + kPad));
    s.var.reset(static_cast<size_t>(n + kPad));
    for (int64_t v = 0; v < n; ++v) {
      const float* a = x + v * nc;
      float cnt = 0.0f, sum = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int64_t c = 0; c < nc; ++c) {
          cnt += 1.0f;
          sum += a[d * vstride + c];
        }
      const float mean = sum / cnt;
      float va = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int64_t c = 0; c < nc; ++c) {
          const float da = a[d * vstride + c] - mean;
          va += da * da;
        }
      s.mean[v] = mean;
      s.var[v] = va / cnt;
    }
  } else if (normtype == kCos || normtype == kTan) {
    s.sq.reset(static_cast<size_t>(n + kPad));
    s.root.reset(static_cast<size_t>(n + kPad));
    for (int64_t v = 0; v < n; ++v) {
      const float* a = x + v * nc;
      float aa = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int64_t c = 0; c < nc; ++c) aa += a[d * vstride + c] * a[d * vstride + c];
      s.sq[v] = aa;
      s.root[v] = __builtin_sqrt(static_cast<double>(aa));
    }
  }
}

/// Per-norm constants of one scan.
struct norm_constants {
  int q_count = 1;  // terms of a key
  float nn = 1.0f;  // (float) (m * ncols) squared, in float, for COR
  float thr = 0.0f; // the threshold the keys are compared with
  float thr2 = 0.0f; // under JRP, the one the second series' keys are compared with
  float e2 = 0.0f;   // under JRP, the second series' threshold (else e)
  bool zero = false; // every key is 0 (the RR norm): the recurrences need no key
};

// The term arithmetic of the Euclidean (sum of squares), city-block (sum of magnitudes) and
// maximum keys, given the difference d of one term. The first term stands
// for 0 + term (the same value, NaN included: a square or a magnitude is never -0), and for
// the maximum of 0 and the magnitude (a NaN difference never replaces the maximum).
template <int NORM>
inline vf first_term(vf d) {
  if (NORM == kEuclid) return d * d;
  const vf ad = vabs(d);
  if (NORM != kMax) return ad;
  const vf z = splat(0.0f);
  return ad > z ? ad : z;
}

template <int NORM>
inline vf next_term(vf acc, vf d) {
  if (NORM == kEuclid) return acc + d * d;
  if (NORM == kMin) return acc + vabs(d);
  const vf ad = vabs(d);
  return ad > acc ? ad : acc;
}

// Keys of 64 pairs: lane l of vector u is the pair (A vector ia [+ u*kW + l unless BC],
// B vector ib + u*kW + l). The key is the distance itself, except under EUCLIDEAN, where it
// is the sum of squares (compared with euclid_bound, or rooted for a value).
// (Forced inline here and in rec_bits: the producers of every sweep's inner loops, which GCC
// otherwise may leave out of line, one call per word, as the unit grows: the column sweep then
// took half as long again on two threads.)
template <int NORM, bool BC>
[[gnu::always_inline]] inline void keys64(const side& A, int64_t ia, const side& B, int64_t ib,
                                          const norm_constants& p, vf key[kU]) {
  if (NORM == kEuclid || NORM == kMax || NORM == kMin) {
    vf acc[kU];
    for (int u = 0; u < kU; ++u) acc[u] = splat(0.0f);
    const int qn = p.q_count;
    int q = 0;
    if (NORM == kEuclid || NORM == kMin) {  // (the maximum: next_term from 0 is first_term)
      const float* pa = A.comp[0] + ia;
      const float* pb = B.comp[0] + ib;
      const vf ab = splat(pa[0]);
      for (int u = 0; u < kU; ++u)
        acc[u] = first_term<NORM>((BC ? ab : load(pa + u * kW)) - load(pb + u * kW));
      q = 1;
    }
    for (; q < qn; ++q) {
      const float* pa = A.comp[q] + ia;
      const float* pb = B.comp[q] + ib;
      const vf ab = splat(pa[0]);
      for (int u = 0; u < kU; ++u)
        acc[u] = next_term<NORM>(acc[u], (BC ? ab : load(pa + u * kW)) - load(pb + u * kW));
    }
    for (int u = 0; u < kU; ++u) key[u] = acc[u];
    return;
  }
  // COR, COS, TAN: one float sum per pair, then the double-precision quotient per lane.
  vf acc[kU];
  for (int u = 0; u < kU; ++u) acc[u] = splat(0.0f);
  if (NORM == kCor) {
    vf ma[kU], mb[kU];
    for (int u = 0; u < kU; ++u) {
      ma[u] = BC ? splat(A.mean[ia]) : load(A.mean.data() + ia + u * kW);
      mb[u] = load(B.mean.data() + ib + u * kW);
    }
    for (int q = 0; q < p.q_count; ++q) {
      const float* pa = A.comp[q] + ia;
      const float* pb = B.comp[q] + ib;
      const vf ab = splat(pa[0]);
      for (int u = 0; u < kU; ++u) {
        const vf a = BC ? ab : load(pa + u * kW);
        const vf da = a - ma[u];
        const vf db = load(pb + u * kW) - mb[u];
        acc[u] = acc[u] + da * db;
      }
    }
    const double nn = static_cast<double>(p.nn);
    for (int u = 0; u < kU; ++u) {
      const vf va = BC ? splat(A.var[ia]) : load(A.var.data() + ia + u * kW);
      const vf vv = va * load(B.var.data() + ib + u * kW);
      vf r;
      for (int l = 0; l < kW; ++l)
        r[l] = static_cast<float>(static_cast<double>(acc[u][l]) /
                                  (nn * __builtin_sqrt(static_cast<double>(vv[l]))));
      key[u] = r;
    }
    return;
  }
  for (int q = 0; q < p.q_count; ++q) {
    const float* pa = A.comp[q] + ia;
    const float* pb = B.comp[q] + ib;
    const vf ab = splat(pa[0]);
    for (int u = 0; u < kU; ++u) {
      const vf a = BC ? ab : load(pa + u * kW);
      acc[u] = acc[u] + a * load(pb + u * kW);
    }
  }
  for (int u = 0; u < kU; ++u) {
    vf r;
    const int64_t b0 = ib + u * kW;
    const int64_t a0 = BC ? ia : ia + u * kW;
    for (int l = 0; l < kW; ++l) {
      const int64_t al = BC ? a0 : a0 + l;
      const double ra = A.root[al], rb = B.root[b0 + l];
      if (NORM == kCos) {
        r[l] = static_cast<float>(static_cast<double>(acc[u][l]) / (ra * rb));
      } else {
        const float sum = A.sq[al] + B.sq[b0 + l];
        r[l] = static_cast<float>(static_cast<double>(acc[u][l]) /
                                  (static_cast<double>(sum) - ra * rb));
      }
    }
    key[u] = r;
  }
}

template <int NORM>
inline vf key_value(vf k) {
  return NORM == kEuclid ? vsqrt(k) : k;
}

/// The prepared inputs of one scan.
struct scan_ctx {
  const side* x;  // columns (and rows under RP and JRP)
  const side* y;  // rows under CRP, second series under JRP
  norm_constants p;
  norm_constants p_y;  // the terms of y's keys under JRP (its own embedding), else p's
};

// The series of a scan prepared for `norm` and the context the kernels read them from; the
// threshold (p.thr) is left to the caller.
struct prepared_plot {
  side x, y;
  scan_ctx s{};
  prepared_plot(const scan_input& in, int norm) {
    // A joint plot's second series may be embedded by its own m and t (a norm of its own
    // never reaches the fast kernels: see run_scan).
    const engine::series_settings own = second_series(in);
    const int64_t m2 = in.plottype == kJrp ? own.m : in.m;
    const int64_t t2 = in.plottype == kJrp ? own.t : in.t;
    prepare(in, in.x, norm, in.m, in.t, x);
    const bool two = in.plottype == kCrp || in.plottype == kJrp;
    if (two) prepare(in, in.y, norm, m2, t2, y);
    s = scan_ctx{&x, two ? &y : &x, norm_constants{}, norm_constants{}};
    set_terms(norm, in.m * in.ncols, s.p);
    set_terms(norm, m2 * in.ncols, s.p_y);
  }
  // The terms of a key of `terms` values and the constants that follow from them.
  static void set_terms(int norm, int64_t terms, norm_constants& p) {
    p.q_count = norm == kOp || norm == kRr ? 1 : static_cast<int>(terms);
    const float cnt = static_cast<float>(terms);  // counted 1.0f at a time: exact here
    p.nn = cnt * cnt;
    p.zero = norm == kRr;
  }
  prepared_plot(const prepared_plot&) = delete;
  prepared_plot& operator=(const prepared_plot&) = delete;
};

// Recurrence bits of 64 pairs. Under JRP a pair recurs when dx < e and not dy >= e2 (a NaN dy
// is ignored, a NaN dx blocks); with e2 = e, exactly e > "dy > dx ? dy : dx".
template <int NORM, int PLOT, bool BC>
[[gnu::always_inline]] inline uint64_t rec_bits(const scan_ctx& s, int64_t ia, int64_t ib) {
  vf kx[kU];
  const vf thr = splat(s.p.thr);
  uint64_t m = 0;
  if (PLOT == kJrp) {
    vf ky[kU];
    const vf thr2 = splat(s.p.thr2);
    keys64<NORM, BC>(*s.x, ia, *s.x, ib, s.p, kx);
    keys64<NORM, BC>(*s.y, ia, *s.y, ib, s.p_y, ky);
    for (int u = 0; u < kU; ++u)
      m |= (lt_bits(kx[u], thr) & ~ge_bits(ky[u], thr2)) << (u * kW);
  } else {
    keys64<NORM, BC>(*s.x, ia, PLOT == kCrp ? *s.y : *s.x, ib, s.p, kx);
    for (int u = 0; u < kU; ++u) m |= lt_bits(kx[u], thr) << (u * kW);
  }
  return m;
}

/// The recurrence bits of a plot that need no distance, or none.
enum class known_bits {
  computed,  ///< none: the distances decide
  none,      ///< nothing recurs: a norm whose values are never negative, a threshold not above 0
  all        ///< every pair recurs: the RR norm, whose value is 0, a threshold above 0
};

/// The word of 64 known bits (known: none or all).
inline uint64_t known_word(known_bits known) { return known == known_bits::all ? ~0ULL : 0ULL; }

template <int NORM>
inline known_bits bits_without_distances(const norm_constants& p, float e) {
  if (p.zero) return 0.0f < e && 0.0f < p.e2 ? known_bits::all : known_bits::none;
  const bool nonneg = NORM == kEuclid || NORM == kMax || NORM == kMin;
  if (nonneg && !(e > 0.0f)) return known_bits::none;
  return known_bits::computed;
}

// The recurrence bits of column k, all n rows (rows past n - 1 zero), or the known ones.
template <int NORM, int PLOT>
inline void column_bits(const scan_ctx& s, int64_t k, int64_t n, known_bits known,
                        uint64_t* bits) {
  if (known != known_bits::computed) {
    const int64_t nwords = (n + 63) / 64;
    for (int64_t wi = 0; wi < nwords; ++wi) bits[wi] = known_word(known);
    if (n & 63) bits[n >> 6] &= low_bits(n & 63);
  } else {
    for (int64_t i0 = 0; i0 < n; i0 += 64)
      bits[i0 >> 6] = rec_bits<NORM, PLOT, true>(s, k, i0) & low_bits(n - i0);
  }
}

// The sum (Euclidean, city block) or maximum of QC terms for 64 rows from ib against one
// vector whose term values are splatted in a[]: the operations of keys64, with the vector's
// terms and the term pointers held across the rows of a column.
template <int NORM, int QC>
inline void keys64_held(const float* const* comp, const vf* a, int64_t ib, vf key[kU]) {
  for (int u = 0; u < kU; ++u) key[u] = first_term<NORM>(a[0] - load(comp[0] + ib + u * kW));
  for (int q = 1; q < QC; ++q)
    for (int u = 0; u < kU; ++u)
      key[u] = next_term<NORM>(key[u], a[q] - load(comp[q] + ib + u * kW));
}

// Recurrence bits of `count` words of column j, rows r0 ... r0 + 64 count - 1, for the norms
// of keys64_held with QC terms: as rec_bits, word for word.
template <int NORM, int PLOT, int QC>
inline void column_bits_held(const scan_ctx& s, int64_t j, int64_t r0, int64_t count, uint64_t* out) {
  const float* cx[QC];
  const float* cy[QC];
  vf ax[QC], ay[QC];
  for (int q = 0; q < QC; ++q) {
    cx[q] = (PLOT == kCrp ? s.y : s.x)->comp[q];  // the rows
    ax[q] = splat(s.x->comp[q][j]);
    if (PLOT == kJrp) {
      cy[q] = s.y->comp[q];
      ay[q] = splat(cy[q][j]);
    }
  }
  const vf thr = splat(s.p.thr), thr2 = splat(s.p.thr2);
  for (int64_t hh = 0; hh < count; ++hh) {
    const int64_t i0 = r0 + 64 * hh;
    vf kx[kU];
    keys64_held<NORM, QC>(cx, ax, i0, kx);
    uint64_t m = 0;
    if (PLOT == kJrp) {
      vf ky[kU];
      keys64_held<NORM, QC>(cy, ay, i0, ky);
      for (int u = 0; u < kU; ++u) m |= (lt_bits(kx[u], thr) & ~ge_bits(ky[u], thr2)) << (u * kW);
    } else {
      for (int u = 0; u < kU; ++u) m |= lt_bits(kx[u], thr) << (u * kW);
    }
    out[hh] = m;
  }
}

// Distance-plot values of column k, rows i0 ... i0 + 63.
template <int NORM, int PLOT>
inline void column_values(const scan_ctx& s, int64_t k, int64_t i0, float* out) {
  vf kx[kU];
  if (PLOT == kJrp) {
    vf ky[kU];
    keys64<NORM, true>(*s.x, k, *s.x, i0, s.p, kx);
    keys64<NORM, true>(*s.y, k, *s.y, i0, s.p_y, ky);
    for (int u = 0; u < kU; ++u) {
      const vf dx = key_value<NORM>(kx[u]), dy = key_value<NORM>(ky[u]);
      const vf v = vsqrt(dx * dx + dy * dy);
      std::memcpy(out + u * kW, &v, sizeof v);
    }
  } else {
    keys64<NORM, true>(*s.x, k, PLOT == kCrp ? *s.y : *s.x, i0, s.p, kx);
    for (int u = 0; u < kU; ++u) {
      const vf v = key_value<NORM>(kx[u]);
      std::memcpy(out + u * kW, &v, sizeof v);
    }
  }
}

// ---- Tiles proved empty or full by boxes ----------------------------------------------------
//
// The vectors of a flow move little from one sample to the next: 16 consecutive vectors lie in
// a small box, and two boxes farther apart than the threshold prove a whole tile of 16 columns
// x 16 rows non-recurrent without any of its pairs; two boxes certainly within it, all
// recurrent. For the norms whose key is built from the terms' magnitudes by sums, squares and
// maxima (Euclidean, maximum, city block).
//
// Exactness. Per component, column value a in [clo, chi], row value b in [rlo, rhi]; the
// kernel's term is fl(a - b). Exactly, |a - b| >= gap = max(0, rlo - chi, clo - rhi) and
// |a - b| <= span = max(rhi - clo, chi - rlo). Rounding to nearest is monotone and symmetric
// (fl(-x) = -fl(x)), overflow to infinity included, so |fl(a - b)| >= max(0, fl(rlo - chi),
// fl(clo - rhi)) and <= max(fl(rhi - clo), fl(chi - rlo)). The key then takes squares, sums
// and maxima of these magnitudes, each correctly rounded and monotone in every operand: the
// same operations in the same order (first_term, next_term, component by component) on the
// gaps give a float lower bound of every pair's key, on the spans an upper bound. So a tile
// whose lower bound is >= thr has no key < thr, and one whose upper bound is < thr has every
// key < thr (finite, so no NaN) - exact, without a margin. A margin of kTileMargin ulps is
// kept all the same on both sides: a pair that close to the threshold is computed, so the
// skip never rests on the last ulp of the bound's arithmetic matching the kernel's. The tests
// put distances a few ulps on either side of the threshold.
//
// A box with a value that is not finite (NaN, infinity) is taken as the whole line, gap 0 and
// span infinity in that component: such a tile is never all ones, and it is skipped only when
// the other components alone prove it (a NaN term makes a sum NaN, never recurrent; the
// maximum ignores it, so its key is still >= the other terms' bound).
constexpr int64_t kBoxRows = 16;
constexpr uint32_t kTileMargin = 8;

/// Per component, the smallest and largest value of each group of 16 consecutive vectors.
struct vector_boxes {
  int64_t groups = 0, stride = 0;
  buffer<float> lo, hi;  // lo[q * stride + g]
  const float* lo_of(int q) const { return lo.data() + q * stride; }
  const float* hi_of(int q) const { return hi.data() + q * stride; }
};

void build_boxes(const side& s, int qc, int64_t n, vector_boxes& b) {
  b.groups = (n + kBoxRows - 1) / kBoxRows;
  b.stride = b.groups + 64 + kW;  // a band's 64 groups read from any group, in whole vectors
  b.lo.reset(static_cast<size_t>(qc * b.stride));
  b.hi.reset(static_cast<size_t>(qc * b.stride));
  const float inf = __builtin_inff();
  for (int q = 0; q < qc; ++q) {
    const float* c = s.comp[q];
    float* lo = b.lo.data() + q * b.stride;
    float* hi = b.hi.data() + q * b.stride;
    for (int64_t g = 0; g < b.stride; ++g) {
      float mn = -inf, mx = inf;  // the whole line: past the end, or a value not finite
      if (g < b.groups) {
        const int64_t v1 = min64(n, (g + 1) * kBoxRows);
        mn = c[g * kBoxRows];
        mx = mn;
        bool finite = true;
        for (int64_t v = g * kBoxRows; v < v1; ++v) {
          finite = finite && __builtin_isfinite(c[v]);
          mn = c[v] < mn ? c[v] : mn;
          mx = c[v] > mx ? c[v] : mx;
        }
        if (!finite) {
          mn = -inf;
          mx = inf;
        }
      }
      lo[g] = mn;
      hi[g] = mx;
    }
  }
}

/// The thresholds of the tile tests: far when the lower bound is >= far_from, near when the
/// upper bound is < near_below (see above: kTileMargin ulps away from the kernel's thr > 0).
struct tile_limits {
  float far_from, near_below;
};

inline tile_limits tile_limits_of(float thr) {
  uint32_t bits;
  std::memcpy(&bits, &thr, sizeof bits);
  const uint32_t up = bits >= 0x7f800000u - kTileMargin ? 0x7f800000u : bits + kTileMargin;
  const uint32_t down = bits > kTileMargin ? bits - kTileMargin : 0;
  tile_limits t;
  std::memcpy(&t.far_from, &up, sizeof up);
  std::memcpy(&t.near_below, &down, sizeof down);
  return t;
}

// Tiles of column group cg (boxes cb) against the row groups rg0 ... rg0 + count - 1 (boxes
// rb; count <= 64): bit g of far set when the tile with row group rg0 + g certainly has no
// recurrence, of near when every pair of it certainly recurs.
//
// nan_recurs: the keys are the second series' of a joint plot, where a NaN key does not stop a
// pair from recurring (only a key >= thr does). A sum of terms is NaN where a term is, which
// the bound does not show (its gap is 0 there), so under the sums no tile with a box that is
// not finite (the whole line: an infinite width) is far. The maximum passes NaN terms over,
// as the bound does.
template <int NORM, int QC>
inline void classify_tiles(const vector_boxes& cb, const vector_boxes& rb, int64_t cg,
                           int64_t rg0, int64_t count, const tile_limits& lim, uint64_t& far,
                           uint64_t& near, bool nan_recurs) {
  const bool nan_keys = nan_recurs && NORM != kMax;
  const vector_boxes& b = rb;
  vf clo[QC], chi[QC];
  for (int q = 0; q < QC; ++q) {
    clo[q] = splat(cb.lo_of(q)[cg]);
    chi[q] = splat(cb.hi_of(q)[cg]);
  }
  const vf zero = splat(0.0f), far_from = splat(lim.far_from), near_below = splat(lim.near_below);
  far = 0;
  near = 0;
  const vf inf = splat(__builtin_inff());
  for (int64_t g = 0; g < count; g += kW) {
    vf lower = zero, upper = zero, width = zero;
    for (int q = 0; q < QC; ++q) {
      const vf rlo = load(b.lo_of(q) + rg0 + g), rhi = load(b.hi_of(q) + rg0 + g);
      if (nan_keys) width = width + (rhi - rlo) + (chi[q] - clo[q]);
      const vf d1 = rlo - chi[q], d2 = clo[q] - rhi;
      vf gap = d1 > d2 ? d1 : d2;
      gap = gap > zero ? gap : zero;
      const vf u1 = rhi - clo[q], u2 = chi[q] - rlo;
      const vf span = u1 > u2 ? u1 : u2;
      lower = q == 0 ? first_term<NORM>(gap) : next_term<NORM>(lower, gap);
      upper = q == 0 ? first_term<NORM>(span) : next_term<NORM>(upper, span);
    }
    uint64_t f = ge_bits(lower, far_from);
    if (nan_keys) f &= lt_bits(width, inf);
    far |= f << g;
    near |= lt_bits(upper, near_below) << g;
  }
  const uint64_t valid = low_bits(count);
  far &= valid;
  near &= valid & ~far;
}

// classify_tiles for qc terms a vector (1 ... 4; the boxes hold them).
template <int NORM>
inline void classify_tiles_of(int qc, const vector_boxes& cb, const vector_boxes& rb, int64_t cg,
                              int64_t rg0, int64_t count, const tile_limits& lim, uint64_t& far,
                              uint64_t& near, bool nan_recurs) {
  switch (qc) {
    case 1: classify_tiles<NORM, 1>(cb, rb, cg, rg0, count, lim, far, near, nan_recurs); break;
    case 2: classify_tiles<NORM, 2>(cb, rb, cg, rg0, count, lim, far, near, nan_recurs); break;
    case 3: classify_tiles<NORM, 3>(cb, rb, cg, rg0, count, lim, far, near, nan_recurs); break;
    default: classify_tiles<NORM, 4>(cb, rb, cg, rg0, count, lim, far, near, nan_recurs); break;
  }
}

// The row groups (16 rows each) of a column group's band words that its tiles leave to compute:
// neither far nor near among the first `groups`. Written once for the 16 columns of a group.
inline int open_row_groups(uint64_t far, uint64_t near, int64_t groups, uint8_t* list) {
  int count = 0;
  for (uint64_t todo = ~(far | near) & low_bits(groups); todo != 0; todo &= todo - 1)
    list[count++] = static_cast<uint8_t>(__builtin_ctzll(todo));
  return count;
}

// Bits of a 16-row group: bit u * kW + l for the lane l of vector u, the group's rows in order
// (under JRP, key_y compared with thr2).
inline uint64_t group_bits(const vf* key, const vf* key_y, vf thr, vf thr2, bool joint) {
  constexpr int kPerGroup = kBoxRows / kW;
  uint64_t bits = 0;
  for (int u = 0; u < kPerGroup; ++u) {
    uint64_t m = lt_bits(key[u], thr);
    if (joint) m &= ~ge_bits(key_y[u], thr2);
    bits |= m << (u * kW);
  }
  return bits;
}

// Writes a row group's 16 bits into their place `part` (0 ... 3) of a word that holds zeros
// there: one 16-bit store where words are little-endian.
inline void put_group_bits(uint64_t* word, int part, uint64_t bits) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint16_t b16 = static_cast<uint16_t>(bits);
  std::memcpy(reinterpret_cast<char*>(word) + 2 * part, &b16, sizeof b16);
#else
  *word |= bits << (kBoxRows * part);
#endif
}

// The keys of a 16-row group from row ib against the column of terms a (held), as keys64_held:
// the rows' terms are loaded once for all the columns of a group (rows[q][u]).
template <int NORM, int QC>
inline void group_keys(const vf (*rows)[kBoxRows / kW], const vf* a, vf* key) {
  constexpr int kPerGroup = kBoxRows / kW;
  for (int u = 0; u < kPerGroup; ++u) key[u] = first_term<NORM>(a[0] - rows[0][u]);
  for (int q = 1; q < QC; ++q)
    for (int u = 0; u < kPerGroup; ++u) key[u] = next_term<NORM>(key[u], a[q] - rows[q][u]);
}

// column_bits_held for the `ncols` columns j ... of one column group (16 columns, fewer at the
// end of the plot), whose tiles against the rows r0 ... are classified: rows r0 + 16 g ...
// r0 + 16 g + 15 are none (bit g of far) or all (of near) recurrent, and only the row groups of
// `open` (open_row_groups) are computed. Column c's words are out[c * stride ...]. A group's
// rows are loaded once and taken by every column in turn; its 16 bits go straight to their
// place in the word (the full tiles are written first, and an open group is neither far nor
// near, so its place holds zeros until then).
template <int NORM, int PLOT, int QC>
inline void group_bits_tiled(const scan_ctx& s, int64_t j, int ncols, int64_t r0, int64_t count,
                             uint64_t near, const uint8_t* open, int nopen, uint64_t* out,
                             int64_t stride) {
  constexpr int kPerGroup = kBoxRows / kW;  // vectors of a 16-row group
  static_assert(kPerGroup >= 1 && kBoxRows % kW == 0, "a row group is whole vectors");
  constexpr bool kJoint = PLOT == kJrp;
  const float* cx[QC];
  const float* cy[QC];
  const float* jx[QC];
  const float* jy[QC];
  for (int q = 0; q < QC; ++q) {
    cx[q] = (PLOT == kCrp ? s.y : s.x)->comp[q];  // the rows
    jx[q] = s.x->comp[q] + j;                    // the columns
    cy[q] = kJoint ? s.y->comp[q] : nullptr;
    jy[q] = kJoint ? s.y->comp[q] + j : nullptr;
  }
  // The full tiles of word hh: each of the four bits of near spread over its 16 rows.
  auto full_rows = [near](int64_t hh) {
    const uint64_t ones = (near >> (4 * hh)) & 15u;
    return ((ones & 1u) | ((ones & 2u) << 15) | ((ones & 4u) << 30) | ((ones & 8u) << 45)) * 0xFFFFULL;
  };
  for (int64_t hh = 0; hh < count; ++hh) {
    const uint64_t w = full_rows(hh);
    for (int c = 0; c < ncols; ++c) out[c * stride + hh] = w;
  }
  const vf thr = splat(s.p.thr), thr2 = splat(s.p.thr2);
  for (int k = 0; k < nopen; ++k) {
    const int g = open[k];
    const int64_t ib = r0 + kBoxRows * g;
    vf rx[QC][kPerGroup], ry[kJoint ? QC : 1][kPerGroup];
    for (int q = 0; q < QC; ++q)
      for (int u = 0; u < kPerGroup; ++u) {
        rx[q][u] = load(cx[q] + ib + u * kW);
        if constexpr (kJoint) ry[q][u] = load(cy[q] + ib + u * kW);
      }
    uint64_t* word = out + (g >> 2);
    const int part = g & 3;  // the group's 16 bits in the word
    for (int c = 0; c < ncols; ++c) {
      vf ax[QC], kx[kPerGroup], ky[kPerGroup] = {};
      for (int q = 0; q < QC; ++q) ax[q] = splat(jx[q][c]);
      group_keys<NORM, QC>(rx, ax, kx);
      if constexpr (kJoint) {
        vf ay[QC];
        for (int q = 0; q < QC; ++q) ay[q] = splat(jy[q][c]);
        group_keys<NORM, QC>(ry, ay, ky);
      }
      put_group_bits(word + c * stride, part, group_bits(kx, ky, thr, thr2, kJoint));
    }
  }
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
