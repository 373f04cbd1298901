// The fast recurrence scan. Compiled once per instruction set into its own namespace
// (RP_KERNEL_NS); dispatch.cpp picks one at run time.
//
// Exactness: every distance is computed with the same single-precision operations, in the
// same order, as pair_distance. The vector lanes run across pairs (rows of a column, points
// of a diagonal), never across the components of one sum, so each lane repeats the scalar
// sequence. Comparisons and the JRP rule are arranged so that NaN behaves as in the
// reference: a NaN distance never recurs, a NaN dy never blocks.
//
// Shape: the series are transposed once to one array per column, so component (d, c) of
// vector s is col_c[s + d * t] and a column reads contiguous memory across its rows. Each
// column becomes a bit array, 64 rows per word. The column pass runs a small state machine
// over maximal runs of equal bits, which applies the per-point rules of the reference in
// O(1) per run. In a recurrence plot the diagonal lines are read off the same bits (the
// upper triangle of consecutive columns); a distance plot, whose diagonals alone apply the
// threshold, gets a diagonal pass of its own that computes 64 points of a diagonal per word.
#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "rp/kernel/scan_kernel.h"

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
constexpr int64_t kPad = 128;

enum { kEuclid = 0, kMax = 1, kMin = 2, kOp = 3, kCor = 4, kCos = 5, kTan = 6, kRr = 7 };
enum { kRp = 0, kCrp = 1, kJrp = 2 };

const char* const kScanLabel = "Calculate recurrence points";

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
  return (vf)_mm_set1_ps(x);
#endif
}

inline vf vabs(vf d) { return (vf)((vi)d & 0x7fffffff); }

inline vf vsqrt(vf v) {
#if defined(__AVX512F__)
  return (vf)_mm512_maskz_sqrt_ps(0xFFFF, (__m512)v);  // the plain form warns in GCC 12
#elif defined(__AVX2__)
  return (vf)_mm256_sqrt_ps((__m256)v);
#else
  return (vf)_mm_sqrt_ps((__m128)v);
#endif
}

// Ordered comparisons: false whenever an operand is NaN, like the scalar < and >=.
inline uint64_t lt_bits(vf a, vf b) {
#if defined(__AVX512F__)
  return _mm512_cmp_ps_mask((__m512)a, (__m512)b, _CMP_LT_OQ);
#elif defined(__AVX2__)
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps((__m256)a, (__m256)b, _CMP_LT_OQ)));
#else
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps((__m128)a, (__m128)b)));
#endif
}

inline uint64_t ge_bits(vf a, vf b) {
#if defined(__AVX512F__)
  return _mm512_cmp_ps_mask((__m512)a, (__m512)b, _CMP_GE_OQ);
#elif defined(__AVX2__)
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps((__m256)a, (__m256)b, _CMP_GE_OQ)));
#else
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpge_ps((__m128)a, (__m128)b)));
#endif
}

inline uint64_t low_bits(int64_t count) { return count >= 64 ? ~0ULL : (1ULL << count) - 1; }

// Smallest float s >= 0 with sqrtf(s) >= e: sqrtf is monotone, so sqrtf(s) < e exactly when
// s < s*, and the Euclidean test needs no square root. 0 when nothing can recur (e <= 0 or NaN).
float euclid_bound(float e) {
  if (!(e > 0.0f)) return 0.0f;
  uint32_t lo = 0, hi = 0x7f800000u;  // +0 ... +inf, ordered like their values
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    float s;
    std::memcpy(&s, &mid, sizeof s);
    if (std::sqrt(s) >= e)
      hi = mid;
    else
      lo = mid + 1;
  }
  float s;
  std::memcpy(&s, &lo, sizeof s);
  return s;
}

/// One series prepared for the kernels: columns transposed, per-vector sums for the
/// correlation, cosine and Tanimoto norms.
struct side {
  std::vector<float> soa;           // ncols arrays of `stride` floats
  std::vector<const float*> comp;   // comp[d * ncols + c] = column c shifted by d * t
  std::vector<float> mean, var, sq; // per vector, as pair_distance computes them
  std::vector<double> root;         // sqrt((double) sq)
};

void prepare(const scan_input& in, const float* x, int normtype, side& s) {
  const int64_t n = in.nvec, nc = in.ncols;
  const int64_t samples = n + (in.m - 1) * in.t;
  const int64_t stride = samples + kPad;
  s.soa.assign(static_cast<size_t>(stride * nc), 0.0f);
  for (int64_t i = 0; i < samples; ++i)
    for (int64_t c = 0; c < nc; ++c) s.soa[c * stride + i] = x[i * nc + c];
  const int64_t q_count = normtype == kOp ? 1 : in.m * nc;
  s.comp.resize(static_cast<size_t>(q_count));
  for (int64_t q = 0; q < q_count; ++q)
    s.comp[q] = s.soa.data() + (q % nc) * stride + (q / nc) * in.t;

  const int64_t vstride = in.t * nc;
  if (normtype == kCor) {
    s.mean.assign(static_cast<size_t>(n + kPad), 0.0f);
    s.var.assign(static_cast<size_t>(n + kPad), 0.0f);
    for (int64_t v = 0; v < n; ++v) {
      const float* a = x + v * nc;
      float cnt = 0.0f, sum = 0.0f;
      for (int64_t d = 0; d < in.m; ++d)
        for (int64_t c = 0; c < nc; ++c) {
          cnt += 1.0f;
          sum += a[d * vstride + c];
        }
      const float mean = sum / cnt;
      float va = 0.0f;
      for (int64_t d = 0; d < in.m; ++d)
        for (int64_t c = 0; c < nc; ++c) {
          const float da = a[d * vstride + c] - mean;
          va += da * da;
        }
      s.mean[v] = mean;
      s.var[v] = va / cnt;
    }
  } else if (normtype == kCos || normtype == kTan) {
    s.sq.assign(static_cast<size_t>(n + kPad), 0.0f);
    s.root.assign(static_cast<size_t>(n + kPad), 0.0);
    for (int64_t v = 0; v < n; ++v) {
      const float* a = x + v * nc;
      float aa = 0.0f;
      for (int64_t d = 0; d < in.m; ++d)
        for (int64_t c = 0; c < nc; ++c) aa += a[d * vstride + c] * a[d * vstride + c];
      s.sq[v] = aa;
      s.root[v] = std::sqrt(static_cast<double>(aa));
    }
  }
}

/// Per-norm constants of one scan.
struct params {
  int q_count = 1;
  float nn = 1.0f;  // (float) (m * ncols) squared, in float, for COR
  float thr = 0.0f; // the threshold the keys are compared with
};

// Keys of 64 pairs: lane l of vector u is the pair (A vector ia [+ u*kW + l unless BC],
// B vector ib + u*kW + l). The key is the distance itself, except under EUCLIDEAN, where it
// is the sum of squares (compared with euclid_bound, or rooted for a value).
template <int NORM, bool BC>
inline void keys64(const side& A, int64_t ia, const side& B, int64_t ib, const params& p,
                   vf key[kU]) {
  if (NORM == kRr) {
    for (int u = 0; u < kU; ++u) key[u] = splat(0.0f);
    return;
  }
  if (NORM == kEuclid || NORM == kMax || NORM == kMin || NORM == kOp) {
    vf acc[kU];
    for (int u = 0; u < kU; ++u) acc[u] = splat(0.0f);
    const int qn = NORM == kOp ? 1 : p.q_count;
    for (int q = 0; q < qn; ++q) {
      const float* pa = A.comp[q] + ia;
      const float* pb = B.comp[q] + ib;
      const vf ab = splat(pa[0]);
      for (int u = 0; u < kU; ++u) {
        const vf a = BC ? ab : load(pa + u * kW);
        const vf d = a - load(pb + u * kW);
        if (NORM == kEuclid) {
          acc[u] = acc[u] + d * d;
        } else if (NORM == kMin) {
          acc[u] = acc[u] + vabs(d);
        } else if (NORM == kOp) {
          acc[u] = vabs(d);
        } else {  // a NaN difference never replaces the maximum
          const vf ad = vabs(d);
          acc[u] = ad > acc[u] ? ad : acc[u];
        }
      }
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
                                  (nn * std::sqrt(static_cast<double>(vv[l]))));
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
  params p;
};

// Recurrence bits of 64 pairs. Under JRP the value is "dy > dx ? dy : dx" and recurs when
// e > value, which is exactly dx < e and not dy >= e (a NaN dy is ignored, a NaN dx blocks).
template <int NORM, int PLOT, bool BC>
inline uint64_t rec_bits(const scan_ctx& s, int64_t ia, int64_t ib) {
  vf kx[kU];
  const vf thr = splat(s.p.thr);
  uint64_t m = 0;
  if (PLOT == kJrp) {
    vf ky[kU];
    keys64<NORM, BC>(*s.x, ia, *s.x, ib, s.p, kx);
    keys64<NORM, BC>(*s.y, ia, *s.y, ib, s.p, ky);
    for (int u = 0; u < kU; ++u)
      m |= (lt_bits(kx[u], thr) & ~ge_bits(ky[u], thr)) << (u * kW);
  } else {
    keys64<NORM, BC>(*s.x, ia, PLOT == kCrp ? *s.y : *s.x, ib, s.p, kx);
    for (int u = 0; u < kU; ++u) m |= lt_bits(kx[u], thr) << (u * kW);
  }
  return m;
}

// Distance-plot values of column k, rows i0 ... i0 + 63.
template <int NORM, int PLOT>
inline void column_values(const scan_ctx& s, int64_t k, int64_t i0, float* out) {
  vf kx[kU];
  if (PLOT == kJrp) {
    vf ky[kU];
    keys64<NORM, true>(*s.x, k, *s.x, i0, s.p, kx);
    keys64<NORM, true>(*s.y, k, *s.y, i0, s.p, ky);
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

/// Histograms of one worker; summed at the end (integer sums, any order).
struct counts {
  std::vector<int64_t> L, V, W, T1, T2;
  int64_t npoints = 0;
  explicit counts(int64_t n)
      : L(n + 2, 0), V(n + 2, 0), W(n + 2, 0), T1(n + 2, 0), T2(n + 2, 0) {}
};

// Run lengths along one diagonal, for the distance plot's diagonal pass: a line of length n
// (the whole main diagonal) counts once, the others twice, for the line and its mirror image.
struct diag_runs {
  int64_t n;
  int64_t len = 0;
  int64_t* L;
  void flush() {
    if (len > 0 && len < n) L[len] += 2;
    len = 0;
  }
  void finish() {
    if (len > 0 && len < n)
      L[len] += 2;
    else if (len == n)
      L[n] += 1;
    len = 0;
  }
  // The first `cnt` bits of m, in order (bits above cnt are zero).
  void add(uint64_t m, int cnt) {
    if (m == low_bits(cnt)) {
      len += cnt;
      return;
    }
    if (m == 0) {
      flush();
      return;
    }
    int pos = 0;
    while (pos < cnt) {
      const uint64_t rest = m >> pos;
      if (rest & 1) {
        // ~rest != 0: m is not all ones (handled above), and a shift brings in zeros
        const int ones = __builtin_ctzll(~rest);
        len += ones;
        pos += ones;
      } else {
        const int zeros = rest == 0 ? cnt - pos : std::min(__builtin_ctzll(rest), cnt - pos);
        flush();
        pos += zeros;
      }
    }
  }
};

/// The column state of the reference scan, advanced one run of equal points at a time.
struct column_state {
  int64_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = 0;
  bool seen = false;
};

/// Raw pointers into one worker's counts, held in locals while a column is walked so that
/// the point-list calls do not force them to be reloaded.
struct hist_view {
  int64_t *V, *W, *T1, *T2;
  int64_t npoints;
};

// Non-recurrent rows a ... a + len - 1 (inside or outside the window: the same rules).
inline void gap_run(column_state& st, hist_view& h, int64_t a, int64_t len) {
  if (st.vlen > 0) h.V[st.vlen] += 1;
  st.vlen = 0;
  st.wlen += len;
  st.lastgap = a + len - 1;
}

// Recurrent rows inside the Theiler window: they close a white line and nothing else.
inline void window_run(column_state& st, hist_view& h) {
  if (st.wlen > 0 && st.seen) h.W[st.wlen] += 1;
  st.wlen = 0;
  st.seen = true;
}

// Counted recurrent rows a ... a + len - 1. Row 0 stands for "none" in lastrec and lastline,
// and lastgap starts at 0: so row 1 never gets a first-kind time from row 0, and always
// begins a vertical line.
inline void counted_run(column_state& st, hist_view& h, int64_t a, int64_t len) {
  window_run(st, h);
  if (st.lastrec != 0) h.T1[a - st.lastrec] += 1;
  h.T1[1] += len - 1 - ((a == 0) & (len >= 2));  // branch-free: run lengths are erratic
  st.lastrec = a + len - 1;
  if (a - 1 == st.lastgap) {
    if (st.lastline != 0) h.T2[a - st.lastline] += 1;
    st.lastline = a;
  }
  if (a == 0 && len >= 2) {  // row 1, with lastgap still at its start value 0
    if (st.lastline != 0) h.T2[1 - st.lastline] += 1;
    st.lastline = 1;
  }
  st.vlen += len;
  h.npoints += len;
}

inline void push_point(std::vector<float>& pts, int64_t k, int64_t i, float v) {
  pts.push_back(static_cast<float>(k + 1));
  pts.push_back(static_cast<float>(i + 1));
  pts.push_back(v);
}

// Counted rows [a, e) outside the window, with their points.
inline void counted_rows(column_state& st, hist_view& h, int64_t a, int64_t e, int64_t k,
                         std::vector<float>* pts, const float* values) {
  if (a >= e) return;
  counted_run(st, h, a, e - a);
  if (pts)
    for (int64_t i = a; i < e; ++i) push_point(*pts, k, i, values ? values[i] : 1.0f);
}

// The column pass of column k over its recurrence bits. The runs of equal bits are found
// from the transitions (bit i differs from bit i - 1), gathered first into pos (room for
// n + 5 rows) so that the run loop has no branch on the bit pattern; a recurrent run is
// cut at the window rows lo ... hi.
void column_events(const uint64_t* bits, int64_t n, int64_t k, int64_t w, counts& h,
                   std::vector<float>* pts, const float* values, int64_t* pos) {
  int64_t lo = n, hi = n - 1;  // no window rows
  if (w > 0) {
    lo = k - w + 1 < 0 ? 0 : k - w + 1;
    hi = w >= n ? n - 1 : std::min(n - 1, k + w - 1);
  }
  // Transition rows, decoded without a branch per bit: four slots are written for every
  // word and the count advances by the number of transitions actually there.
  const int64_t nwords = (n + 63) / 64;
  int64_t cnt = 0;
  uint64_t carry = bits[0] & 1;  // row 0 compares with itself
  for (int64_t wi = 0; wi < nwords; ++wi) {
    const uint64_t word = bits[wi];
    uint64_t trans = word ^ ((word << 1) | carry);
    carry = word >> 63;
    if (wi == nwords - 1) trans &= low_bits(n - wi * 64);
    const int c = __builtin_popcountll(trans);
    const int64_t base = wi * 64;
    for (int j = 0; j < 4; ++j) {
      pos[cnt + j] = base + __builtin_ctzll(trans | (1ULL << 63));
      trans &= trans - 1;
    }
    for (int j = 4; trans; ++j) {
      pos[cnt + j] = base + __builtin_ctzll(trans);
      trans &= trans - 1;
    }
    cnt += c;
  }
  pos[cnt] = n;

  hist_view hv{h.V.data(), h.W.data(), h.T1.data(), h.T2.data(), 0};
  column_state st;
  bool rec = bits[0] & 1;
  int64_t a = 0;
  for (int64_t r = 0; r <= cnt; ++r) {
    const int64_t e = pos[r];
    if (!rec) {
      gap_run(st, hv, a, e - a);
    } else if (e <= lo || a > hi) {
      counted_rows(st, hv, a, e, k, pts, values);
    } else {
      counted_rows(st, hv, a, lo, k, pts, values);
      window_run(st, hv);
      counted_rows(st, hv, hi + 1, e, k, pts, values);
    }
    a = e;
    rec = !rec;
  }
  if (st.vlen > 0) hv.V[st.vlen] += 1;
  h.npoints += hv.npoints;
}

/// Draws the frames of the reference scan (before every column that is a multiple of
/// nvec / 100, or every column below 100 vectors) in the same order, as the work advances.
struct progress {
  bool on;
  int64_t n, step, next = 0;
  double total;
  std::atomic<int64_t> done{0};
  progress(bool show, int64_t nvec, double work)
      : on(show), n(nvec), step(std::max<int64_t>(nvec / 100, 1)), total(work) {}
  void add(int64_t work) {
    if (on) done.fetch_add(work, std::memory_order_relaxed);
  }
  // Called by one thread only.
  void draw(bool all) {
    if (!on) return;
    const double d = static_cast<double>(done.load(std::memory_order_relaxed));
    while (next < n && (all || static_cast<double>(next) * total <= d * static_cast<double>(n))) {
      progress_frame(static_cast<long>(next), static_cast<long>(n), kScanLabel);
      next += step;
    }
  }
};

// 64 bits of a column's bit array from row r0 on; rows below 0 read as 0.
inline uint64_t window64(const uint64_t* bits, int64_t r0) {
  if (r0 < 0) return r0 <= -64 ? 0 : window64(bits, 0) << (-r0);
  const int64_t wi = r0 >> 6;
  const int off = static_cast<int>(r0 & 63);
  return off == 0 ? bits[wi] : (bits[wi] >> off) | (bits[wi + 1] << (64 - off));
}

inline void add_line(int64_t* L, int64_t len, int64_t n) {
  if (len < n)
    L[len] += 2;
  else
    L[n] += 1;  // the whole main diagonal
}

/// Diagonal runs of one contiguous block of columns [k0, k1). Runs that touch the block
/// edges are kept as head (open at k0) and tail (open at k1 - 1) lengths and joined with the
/// neighbouring blocks afterwards, so the result does not depend on the block split.
struct diag_block {
  int64_t k0 = 0, k1 = 0;
  std::vector<int64_t> start;  // column where the open run of diagonal d began; -1: before k0
  std::vector<int64_t> head, tail;
  std::vector<char> full;  // diagonal d recurs at every column of the block
  std::vector<uint64_t> win;  // the last column's window of each 64-diagonal chunk
  void reset(int64_t n, int64_t a, int64_t b) {
    k0 = a;
    k1 = b;
    win.assign(static_cast<size_t>(n / 64 + 1), 0);
    start.assign(n, -1);
    head.assign(n, 0);
    tail.assign(n, 0);
    full.assign(n, 0);
  }
};

// The diagonal pass from consecutive columns. A point (k, i) of the upper triangle lies on
// diagonal d = k - i; a window of 64 rows ending at row k - D holds diagonals D ... D + 63
// (bit p is diagonal D + 63 - p), and the window of column k - 1 one row higher holds the
// same diagonals, so starts and ends of runs are plain bit operations.
inline uint64_t diag_window(const uint64_t* bits, int64_t k, int64_t D, int64_t kmin) {
  const uint64_t keep = D < kmin ? low_bits(D + 64 - kmin) : ~0ULL;  // diagonals >= kmin
  return window64(bits, k - D - 63) & keep;
}

// Windows of the column before the block, when the block does not start at column 0.
void diag_open(const uint64_t* prev, int64_t kmin, diag_block& B) {
  const int64_t k = B.k0 - 1;
  for (int64_t D = kmin / 64 * 64; D <= k; D += 64) B.win[D / 64] = diag_window(prev, k, D, kmin);
}

// Appends the diagonals of the set bits of m (bit p is diagonal D + 63 - p) to out at cnt,
// without a branch per bit for the usual one or two bits.
inline void decode_diagonals(uint64_t m, int64_t D, int64_t* out, int64_t& cnt) {
  const int c = __builtin_popcountll(m);
  for (int j = 0; j < 2; ++j) {
    out[cnt + j] = D + 63 - __builtin_ctzll(m | (1ULL << 63));
    m &= m - 1;
  }
  for (int j = 2; m; ++j) {
    out[cnt + j] = D + 63 - __builtin_ctzll(m);
    m &= m - 1;
  }
  cnt += c;
}

// starts, ends: room for n + 3 diagonals each.
void diag_column(const uint64_t* cur, int64_t k, int64_t kmin, int64_t n, diag_block& B,
                 int64_t* L, int64_t* starts, int64_t* ends) {
  int64_t ns = 0, ne = 0;
  for (int64_t D = kmin / 64 * 64; D <= k; D += 64) {
    const uint64_t c = diag_window(cur, k, D, kmin);
    const uint64_t p = B.win[D / 64];
    B.win[D / 64] = c;
    decode_diagonals(c & ~p, D, starts, ns);
    decode_diagonals(p & ~c, D, ends, ne);
  }
  // A diagonal cannot start and end at the same column, so the order does not matter.
  for (int64_t i = 0; i < ns; ++i) B.start[starts[i]] = k;
  for (int64_t i = 0; i < ne; ++i) {
    const int64_t d = ends[i];
    if (B.start[d] < 0)
      B.head[d] = k - B.k0;
    else
      add_line(L, k - B.start[d], n);
  }
}

// After the last column of a block: the runs still open become tails.
void diag_close(int64_t kmin, diag_block& B) {
  const int64_t k = B.k1 - 1;
  for (int64_t D = kmin / 64 * 64; D <= k; D += 64) {
    uint64_t c = B.win[D / 64];
    while (c) {
      const int64_t d = D + 63 - __builtin_ctzll(c);
      if (B.start[d] < 0)
        B.full[d] = 1;
      else
        B.tail[d] = B.k1 - B.start[d];
      c &= c - 1;
    }
  }
}

void diag_merge(const std::vector<diag_block>& blocks, int nblocks, int64_t kmin, int64_t n,
                int64_t* L) {
  for (int64_t d = kmin; d < n; ++d) {
    int64_t carry = 0;
    for (int b = 0; b < nblocks; ++b) {
      const diag_block& B = blocks[b];
      if (d >= B.k1 || B.k0 == B.k1) continue;  // diagonal d has no point here
      if (B.full[d]) {
        carry += B.k1 - B.k0;
      } else {
        if (carry + B.head[d] > 0) add_line(L, carry + B.head[d], n);
        carry = B.tail[d];
      }
    }
    if (carry > 0) add_line(L, carry, n);
  }
}

template <int NORM, int PLOT>
void scan_with(const scan_input& in, const scan_ctx& s, scan_output& out) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = std::max<int64_t>(w, 0);
  const int64_t nwords = (n + 63) / 64;

  // Constant bits where no distance is needed: -1 none, 0 nothing recurs, 1 all recur.
  const bool nonneg = NORM == kEuclid || NORM == kMax || NORM == kMin || NORM == kOp || NORM == kRr;
  int diag_const = -1;
  if (NORM == kRr) diag_const = 0.0f < in.e ? 1 : 0;
  if (nonneg && !(in.e > 0.0f)) diag_const = 0;
  const int col_const = in.distplot ? 1 : diag_const;
  const bool want_values = in.distplot && in.store_points;
  // In a recurrence plot the diagonals are the upper triangle of the column bits; a distance
  // plot keeps the threshold test only on the diagonals, so they get a pass of their own.
  const bool derive_diag = !in.distplot;

  double diag_work = 0;
  if (!derive_diag)
    for (int64_t k = kmin; k < n; ++k) diag_work += static_cast<double>(n - k);
  progress prog(in.show_progress, n, diag_work + static_cast<double>(n) * static_cast<double>(n));

  const int threads = std::max(1, in.threads > 0 ? in.threads : omp_get_max_threads());
  std::vector<std::vector<float>> thread_points(static_cast<size_t>(threads));
  std::vector<diag_block> blocks(derive_diag ? threads : 0);
  int nblocks = 0;
  for (auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2}) v->assign(n + 2, 0);
  out.npoints = 0;

  // Everything a worker needs is allocated here, outside the parallel region: an exception
  // cannot leave the region, and the caller reports an allocation failure.
  struct worker {
    counts h;
    std::vector<uint64_t> bits_a, bits_b;
    std::vector<float> values;
    std::vector<int64_t> transitions, diag_starts, diag_ends;
    explicit worker(int64_t n, int64_t nwords, bool values_needed, bool diagonals)
        : h(n),
          bits_a(static_cast<size_t>(nwords) + 1, 0),
          bits_b(bits_a),
          values(values_needed ? static_cast<size_t>(n + 64) : 0),
          transitions(static_cast<size_t>(n + 8)),
          diag_starts(diagonals ? static_cast<size_t>(n + 8) : 0),
          diag_ends(diag_starts.size()) {}
  };
  std::vector<worker> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) workers.emplace_back(n, nwords, want_values, derive_diag);
  for (auto& b : blocks) b.reset(n, 0, 0);
  std::atomic<bool> out_of_memory{false};

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    const bool master = tid == 0;
    if (master) {
      nblocks = nt;
      prog.draw(false);
    }
    worker& wk = workers[tid];
    counts& h = wk.h;
    uint64_t* cur = wk.bits_a.data();
    uint64_t* prev = wk.bits_b.data();
    std::vector<float>& values = wk.values;

    auto column_bits = [&](int64_t k, uint64_t* bits) {
      if (col_const >= 0) {
        std::fill(bits, bits + nwords, col_const ? ~0ULL : 0ULL);
        if (n & 63) bits[n >> 6] &= low_bits(n & 63);
      } else {
        for (int64_t i0 = 0; i0 < n; i0 += 64)
          bits[i0 >> 6] = rec_bits<NORM, PLOT, true>(s, k, i0) & low_bits(n - i0);
      }
    };

    if (!derive_diag) {
#pragma omp for schedule(dynamic, 8) nowait
      for (int64_t k = kmin; k < n; ++k) {
        const int64_t len = n - k;
        diag_runs r{n, 0, h.L.data()};
        if (diag_const >= 0) {
          r.len = diag_const ? len : 0;
        } else {
          for (int64_t j0 = 0; j0 < len; j0 += 64) {
            const int cnt = static_cast<int>(std::min<int64_t>(64, len - j0));
            r.add(rec_bits<NORM, PLOT, false>(s, j0 + k, j0) & low_bits(cnt), cnt);
          }
        }
        r.finish();
        prog.add(len);
        if (master) prog.draw(false);
      }
    }

    // Contiguous column blocks in thread order: the point lists join in column order.
    const int64_t k0 = n * tid / nt, k1 = n * (tid + 1) / nt;
    std::vector<float>* pts = in.store_points ? &thread_points[tid] : nullptr;
    diag_block* B = derive_diag ? &blocks[tid] : nullptr;
    if (B) {
      B->reset(n, k0, k1);
      if (k0 > 0 && k0 < k1) {
        column_bits(k0 - 1, prev);
        diag_open(prev, kmin, *B);
      }
    }
    try {
      for (int64_t k = k0; k < k1 && !out_of_memory.load(std::memory_order_relaxed); ++k) {
        column_bits(k, cur);
        if (want_values)
          for (int64_t i0 = 0; i0 < n; i0 += 64) column_values<NORM, PLOT>(s, k, i0, &values[i0]);
        column_events(cur, n, k, w, h, pts, want_values ? values.data() : nullptr,
                      wk.transitions.data());
        if (B)
          diag_column(cur, k, kmin, n, *B, h.L.data(), wk.diag_starts.data(),
                      wk.diag_ends.data());
        std::swap(prev, cur);
        prog.add(n);
        if (master) prog.draw(false);
      }
    } catch (const std::bad_alloc&) {  // the point list outgrew memory
      out_of_memory.store(true);
    }
    if (B && k0 < k1) diag_close(kmin, *B);

#pragma omp critical(rp_scan_merge)
    {
      for (int64_t i = 0; i < n + 2; ++i) {
        out.histL[i] += h.L[i];
        out.histV[i] += h.V[i];
        out.histW[i] += h.W[i];
        out.histT1[i] += h.T1[i];
        out.histT2[i] += h.T2[i];
      }
      out.npoints += h.npoints;
    }
  }
  if (out_of_memory.load()) {
    std::vector<std::vector<float>>().swap(thread_points);
    throw std::bad_alloc();
  }
  if (derive_diag) diag_merge(blocks, nblocks, kmin, n, out.histL.data());
  prog.draw(true);
  if (in.show_progress) progress_frame(static_cast<long>(n), static_cast<long>(n), kScanLabel);

  out.points.clear();
  if (in.store_points) {
    size_t total = 0;
    for (const auto& c : thread_points) total += c.size();
    out.points.reserve(total);
    for (auto& c : thread_points) {
      out.points.insert(out.points.end(), c.begin(), c.end());
      std::vector<float>().swap(c);
    }
  }
}

template <int NORM>
void scan_norm(const scan_input& in, const scan_ctx& s, scan_output& out) {
  switch (in.plottype) {
    case kCrp:
      return scan_with<NORM, kCrp>(in, s, out);
    case kJrp:
      return scan_with<NORM, kJrp>(in, s, out);
    default:
      return scan_with<NORM, kRp>(in, s, out);
  }
}

}  // namespace

void scan(const scan_input& in, scan_output& out) {
  const int64_t n = in.nvec;
  if (n < 1) {
    for (auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2}) v->assign(2, 0);
    out.npoints = 0;
    out.points.clear();
    if (in.show_progress) progress_frame(static_cast<long>(n), static_cast<long>(n), kScanLabel);
    return;
  }
  const int norm = in.normtype >= kEuclid && in.normtype <= kRr ? in.normtype : kRr;
  side sx, sy;
  prepare(in, in.x, norm, sx);
  const bool two = in.plottype == kCrp || in.plottype == kJrp;
  if (two) prepare(in, in.y, norm, sy);
  scan_ctx s{&sx, two ? &sy : &sx, params{}};
  s.p.q_count = static_cast<int>(in.m * in.ncols);
  const float cnt = static_cast<float>(s.p.q_count);  // counted 1.0f at a time: exact here
  s.p.nn = cnt * cnt;
  s.p.thr = norm == kEuclid ? euclid_bound(in.e) : in.e;

  switch (norm) {
    case kEuclid: return scan_norm<kEuclid>(in, s, out);
    case kMax: return scan_norm<kMax>(in, s, out);
    case kMin: return scan_norm<kMin>(in, s, out);
    case kOp: return scan_norm<kOp>(in, s, out);
    case kCor: return scan_norm<kCor>(in, s, out);
    case kCos: return scan_norm<kCos>(in, s, out);
    case kTan: return scan_norm<kTan>(in, s, out);
    default: return scan_norm<kRr>(in, s, out);
  }
}

}  // namespace RP_KERNEL_NS
