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
// O(1) per run (and, for the usual run after a gap, without a branch).
//
// Two sweeps share these pieces. A recurrence or joint recurrence plot without a point list
// takes the symmetric sweep (scan_symmetric): every pair is computed once, in bands of rows,
// and the column state is carried between bands. Otherwise (cross recurrence plots, distance
// plots, point lists) whole columns are computed in column order (scan_with): in a recurrence
// plot the diagonal lines are read off the same bits (the upper triangle of consecutive
// columns); a distance plot, whose diagonals alone apply the threshold, gets a diagonal pass
// of its own that computes 64 points of a diagonal per word.
#include <immintrin.h>
#include <omp.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdlib>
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
// The columns of a series share one: a read past a column's end finds the next column,
// whose values the word masks as it masks the padding.
constexpr int64_t kPad = 128;

/// Zeroed working memory of one scan, taken from the system in one piece and given back at the
/// end. A scan's arrays are touched once each; taking them as a few huge pages instead of
/// thousands of small ones keeps page faults from dominating the set-up of a scan.
/// Two passes over the same list of arrays: one with a sizing arena (no memory) to add up the
/// bytes, then one with the real arena.
#if defined(__SANITIZE_ADDRESS__)
#define RP_ARENA_PIECES 1  // under the address sanitizer every array is its own allocation
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RP_ARENA_PIECES 1
#endif
#endif

class arena {
 public:
  arena() = default;  // sizing only
  explicit arena(size_t bytes) : size_((bytes + kHuge - 1) / kHuge * kHuge + kHuge), real_(true) {
#if defined(RP_ARENA_PIECES)
    size_ = 0;
#elif defined(__linux__)
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    map_ = static_cast<char*>(p);
    next_ = map_ + (kHuge - reinterpret_cast<uintptr_t>(map_) % kHuge) % kHuge;
#ifdef MADV_HUGEPAGE
    if (bytes >= kHuge / 2) madvise(next_, size_ - kHuge, MADV_HUGEPAGE);  // whole huge pages
#endif
#else
    map_ = static_cast<char*>(std::calloc(size_, 1));
    if (!map_) throw std::bad_alloc();
    next_ = map_ + (64 - reinterpret_cast<uintptr_t>(map_) % 64) % 64;
#endif
  }
  ~arena() {
#if defined(RP_ARENA_PIECES)
    for (void* p : pieces_) std::free(p);
#endif
    if (!map_) return;
#if defined(__linux__)
    munmap(map_, size_);
#else
    std::free(map_);
#endif
  }
  arena(const arena&) = delete;
  arena& operator=(const arena&) = delete;

  /// `count` zeroed objects of a type whose all-zero bytes are a valid value, 64-byte aligned
  /// (nullptr when sizing).
  template <class T>
  T* take(size_t count) {
    const size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    used_ += bytes;
    if (!real_) return nullptr;
#if defined(RP_ARENA_PIECES)
    void* piece = std::calloc(count > 0 ? count : 1, sizeof(T));
    if (!piece) throw std::bad_alloc();
    pieces_.push_back(piece);
    return static_cast<T*>(piece);
#else
    T* p = reinterpret_cast<T*>(next_);
    next_ += bytes;
    return p;
#endif
  }
  size_t used() const { return used_; }

 private:
  static constexpr size_t kHuge = size_t{2} << 20;
  size_t size_ = 0, used_ = 0;
  bool real_ = false;
  char* map_ = nullptr;
#if defined(RP_ARENA_PIECES)
  std::vector<void*> pieces_;
#else
  char* next_ = nullptr;
#endif
};

enum { kEuclid = 0, kMax = 1, kMin = 2, kOp = 3, kCor = 4, kCos = 5, kTan = 6, kRr = 7 };
enum { kRp = 0, kCrp = 1, kJrp = 2 };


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
  std::vector<float> soa;           // ncols arrays of `samples` floats, then kPad
  std::vector<const float*> comp;   // comp[d * ncols + c] = column c shifted by d * t
  std::vector<float> mean, var, sq; // per vector, as pair_distance computes them
  std::vector<double> root;         // sqrt((double) sq)
};

void prepare(const scan_input& in, const float* x, int normtype, side& s) {
  const int64_t n = in.nvec, nc = in.ncols;
  const int64_t samples = n + (in.m - 1) * in.t;
  const int64_t stride = samples;
  s.soa.assign(static_cast<size_t>(stride * nc + kPad), 0.0f);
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

// The term arithmetic of the Euclidean (sum of squares), city-block (sum of magnitudes),
// maximum and order-pattern keys, given the difference d of one term. The first term stands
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
  if (NORM == kOp) return vabs(d);
  const vf ad = vabs(d);
  return ad > acc ? ad : acc;
}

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
    cx[q] = s.x->comp[q];
    ax[q] = splat(cx[q][j]);
    if (PLOT == kJrp) {
      cy[q] = s.y->comp[q];
      ay[q] = splat(cy[q][j]);
    }
  }
  const vf thr = splat(s.p.thr);
  for (int64_t hh = 0; hh < count; ++hh) {
    const int64_t i0 = r0 + 64 * hh;
    vf kx[kU];
    keys64_held<NORM, QC>(cx, ax, i0, kx);
    uint64_t m = 0;
    if (PLOT == kJrp) {
      vf ky[kU];
      keys64_held<NORM, QC>(cy, ay, i0, ky);
      for (int u = 0; u < kU; ++u) m |= (lt_bits(kx[u], thr) & ~ge_bits(ky[u], thr)) << (u * kW);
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

/// Histograms of one worker, in arena memory; summed at the end (integer sums, any order). A
/// cache line of its own, so that workers updating npoints do not slow each other down.
struct alignas(64) counts {
  int64_t *L = nullptr, *V = nullptr, *W = nullptr, *T1 = nullptr, *T2 = nullptr;
  int64_t* WT = nullptr;  // WT[g]: a white line of g and a first-kind time of g + 1 at once
  int64_t size = 0;       // entries of each: nvec + 2
  int64_t npoints = 0;
  void take(arena& a, int64_t n) {
    size = n + 2;
    for (int64_t** h : {&L, &V, &W, &T1, &T2, &WT}) *h = a.take<int64_t>(static_cast<size_t>(size));
  }
  // Adds these counts to the scan's.
  void add_to(scan_output& out) const {
    for (int64_t i = 0; i < size; ++i) {
      out.histL[i] += L[i];
      out.histV[i] += V[i];
      out.histW[i] += W[i] + WT[i];
      out.histT1[i] += T1[i];
      out.histT2[i] += T2[i];
    }
    for (int64_t i = 0; i + 1 < size; ++i) out.histT1[i + 1] += WT[i];
    out.npoints += npoints;
  }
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
  int64_t *V, *W, *T1, *T2, *WT;
  int64_t npoints;  // points counted, not yet added to the worker's counts
  int64_t t1_one;   // recurrence times of 1 (consecutive points), likewise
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
  h.t1_one += len - 1 - ((a == 0) & (len >= 2));  // branch-free: run lengths are erratic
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

// Slots written unconditionally per word when decoding a bit mask: most words have fewer
// set bits than this, so the loop for the rest is rarely entered (and rarely mispredicted).
constexpr int kSlots = 8;

// Appends to pos[cnt ...] the rows r0 + 64 * wi + b where bit b of words[wi] differs from the
// bit before it (the previous word's last bit, or `carry` for the first), up to row n - 1; returns
// the new count. Decoded without a branch per bit: kSlots slots are written for every word and
// the count advances by the number of transitions actually there, so pos needs room for the
// transitions plus kPosRoom.
constexpr int64_t kPosRoom = 64;

inline uint64_t transitions_of(uint64_t word, uint64_t carry, int64_t base, int64_t n) {
  uint64_t trans = word ^ ((word << 1) | carry);
  if (n - base < 64) trans &= low_bits(n - base);
  return trans;
}

[[maybe_unused]]  // (the VBMI2 kernel has its own)
inline int64_t gather_transitions_scalar(const uint64_t* words, int64_t count, int64_t r0,
                                         int64_t n, uint64_t carry, int32_t* pos, int64_t cnt) {
  for (int64_t wi = 0; wi < count; ++wi) {
    const int64_t base = r0 + wi * 64;
    uint64_t trans = transitions_of(words[wi], carry, base, n);
    carry = words[wi] >> 63;
    const int c = __builtin_popcountll(trans);
    for (int j = 0; j < kSlots; ++j) {
      pos[cnt + j] = static_cast<int32_t>(base + __builtin_ctzll(trans | (1ULL << 63)));
      trans &= trans - 1;
    }
    for (int j = kSlots; trans; ++j) {
      pos[cnt + j] = static_cast<int32_t>(base + __builtin_ctzll(trans));
      trans &= trans - 1;
    }
    cnt += c;
  }
  return cnt;
}

#if defined(__AVX512VBMI2__)
// The same with the byte compress of AVX-512 VBMI2: the bit positions of a word come out packed
// in one instruction, sixteen rows are stored at a time. (GCC 12's headers implement the cast
// and extract intrinsics with a deliberately unset operand and then warn about it here.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline int64_t gather_transitions_vbmi2(
    const uint64_t* words, int64_t count, int64_t r0, int64_t n, uint64_t carry, int32_t* pos,
    int64_t cnt) {
  alignas(64) static const uint8_t kIota[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i iota = _mm512_load_si512(kIota);
  for (int64_t wi = 0; wi < count; ++wi) {
    const int64_t base = r0 + wi * 64;
    const uint64_t trans = transitions_of(words[wi], carry, base, n);
    carry = words[wi] >> 63;
    const __m512i rows = _mm512_maskz_compress_epi8(trans, iota);
    const __m512i b = _mm512_set1_epi32(static_cast<int32_t>(base));
    _mm512_storeu_si512(pos + cnt, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(rows)), b));
    const int c = __builtin_popcountll(trans);
    if (c > 16) {
      _mm512_storeu_si512(pos + cnt + 16, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(rows, 1)), b));
      _mm512_storeu_si512(pos + cnt + 32, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(rows, 2)), b));
      _mm512_storeu_si512(pos + cnt + 48, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(rows, 3)), b));
    }
    cnt += c;
  }
  return cnt;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

inline int64_t gather_transitions(const uint64_t* words, int64_t count, int64_t r0, int64_t n,
                                  uint64_t carry, int32_t* pos, int64_t cnt) {
#if defined(__AVX512VBMI2__)
  return gather_transitions_vbmi2(words, count, r0, n, carry, pos, cnt);
#else
  return gather_transitions_scalar(words, count, r0, n, carry, pos, cnt);
#endif
}

/// Where a column's walk stands: its state and the run still open at row a. The symmetric
/// scan keeps one for every column between bands.
struct open_column {
  column_state st;
  int64_t a = 0;     // first row of the open run
  bool rec = false;  // whether the open run is recurrent
};

/// The column rules of the reference scan over one column's recurrence bits, run by run. The
/// rows are fed in order, in one piece or several; the open run and the state are carried.
struct column_walk {
  int64_t n, k, lo, hi;  // window rows lo ... hi (none: lo = n)
  open_column col;
  hist_view hv;
  std::vector<float>* pts;
  const float* values;

  column_walk(int64_t nvec, int64_t col, int64_t w, counts& h, std::vector<float>* points = nullptr,
              const float* vals = nullptr)
      : n(nvec), k(col), lo(nvec), hi(nvec - 1),
        hv{h.V, h.W, h.T1, h.T2, h.WT, 0, 0}, pts(points), values(vals) {
    if (w > 0) {
      lo = k - w + 1 < 0 ? 0 : k - w + 1;
      hi = w >= n ? n - 1 : std::min(n - 1, k + w - 1);
    }
  }
  // `count` words of rows r0 ... ; bits of rows past n - 1 are zero. Row 0 compares with
  // itself. pos: room for the column's transitions plus kPosRoom.
  void words(const uint64_t* w, int64_t count, int64_t r0, int32_t* pos) {
    if (r0 == 0) col.rec = w[0] & 1;
    const int64_t cnt = gather_transitions(w, count, r0, n, col.rec, pos, 0);
    runs(pos, cnt);
  }
  void finish(counts& h) {
    runs(&n, 1);
    if (col.st.vlen > 0) hv.V[col.st.vlen] += 1;
    flush(h);
  }
  // Adds the counts held in the walk to the worker's.
  void flush(counts& h) {
    h.npoints += hv.npoints;
    h.T1[1] += hv.t1_one;
    hv.npoints = 0;
    hv.t1_one = 0;
  }

 private:
  // The open run ends before each row of pos in turn; a recurrent run is cut at the window
  // rows. The state lives in locals meanwhile: a histogram store could otherwise alias it.
  template <class Row>
  void runs(const Row* pos, int64_t cnt) {
    column_state s = col.st;
    hist_view h = hv;
    int64_t from = col.a;
    bool r = col.rec;
    const int64_t lo = this->lo, hi = this->hi, k = this->k;
    std::vector<float>* const pts = this->pts;
    const float* const values = this->values;
    for (int64_t q = 0; q < cnt; ++q) {
      // A recurrent run right after a gap that followed a counted run: while the runs stay
      // clear of the window, each run and the gap after it take the rules in their settled
      // form (a white line and a first-kind time from the gap, a second-kind time from the
      // last line start, a vertical line at the gap), without a branch.
      if (r && !pts && from - 1 == s.lastgap && s.vlen == 0 && s.seen && s.lastrec != 0 &&
          s.lastline != 0 && s.wlen == from - s.lastrec - 1) {
        int64_t prev_end = s.lastrec + 1, line = s.lastline, np = 0, t1 = 0;
        while (q + 1 < cnt) {
          const int64_t e = pos[q];
          if (e > lo && from <= hi) break;  // touches the window
          h.WT[from - prev_end] += 1;
          h.T2[from - line] += 1;
          h.V[e - from] += 1;
          np += e - from;
          t1 += e - from - 1;
          line = from;
          prev_end = e;
          from = pos[q + 1];
          q += 2;
        }
        h.npoints += np;
        h.t1_one += t1;
        s.lastrec = prev_end - 1;
        s.lastline = line;
        s.lastgap = from - 1;
        s.wlen = from - prev_end;
        if (q >= cnt) break;
      }
      const int64_t e = pos[q];
      if (!r) {
        gap_run(s, h, from, e - from);
      } else if (e <= lo || from > hi) {
        counted_rows(s, h, from, e, k, pts, values);
      } else {
        counted_rows(s, h, from, lo, k, pts, values);
        window_run(s, h);
        counted_rows(s, h, hi + 1, e, k, pts, values);
      }
      from = e;
      r = !r;
    }
    col.st = s;
    hv = h;
    col.a = from;
    col.rec = r;
  }
};

// The column pass of column k over its recurrence bits.
void column_events(const uint64_t* bits, int64_t n, int64_t k, int64_t w, counts& h,
                   std::vector<float>* pts, const float* values, int32_t* pos) {
  column_walk cw(n, k, w, h, pts, values);
  cw.words(bits, (n + 63) / 64, 0, pos);
  cw.finish(h);
}

/// Draws the frames of the reference scan (before every column that is a multiple of
/// nvec / 100, or every column below 100 vectors) in the same order, as the work advances.
struct progress {
  const scan_input* in;
  bool on;
  int64_t n, step, next = 0;
  double total;
  std::atomic<int64_t> done{0};
  progress(const scan_input& input, int64_t nvec, double work)
      : in(&input), on(input.progress != nullptr), n(nvec), step(std::max<int64_t>(nvec / 100, 1)),
        total(work) {}
  void add(int64_t work) {
    if (on) done.fetch_add(work, std::memory_order_relaxed);
  }
  // Called by one thread only.
  void draw(bool all) {
    if (!on) return;
    const double d = static_cast<double>(done.load(std::memory_order_relaxed));
    while (next < n && (all || static_cast<double>(next) * total <= d * static_cast<double>(n))) {
      report_progress(*in, static_cast<long>(next), static_cast<long>(n));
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
constexpr int64_t kDiagPieces = 8;  // diagonal ranges per thread in a band

// Transposes a 64 x 64 bit matrix: bit c of a[r] goes to bit r of a[c]. Six rounds swap
// ever smaller blocks; eight words a vector, the first three rounds pair whole vectors and the
// last three pair lanes.
typedef uint64_t v8u __attribute__((vector_size(64)));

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
  const v8u partner = __builtin_shufflevector(x, x, 0 ^ J, 1 ^ J, 2 ^ J, 3 ^ J, 4 ^ J, 5 ^ J, 6 ^ J, 7 ^ J);
  const v8u t = ((x >> J) ^ partner) & lower;
  x ^= (t << J) ^ __builtin_shufflevector(t, t, 0 ^ J, 1 ^ J, 2 ^ J, 3 ^ J, 4 ^ J, 5 ^ J, 6 ^ J, 7 ^ J);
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

// Bits lo ... hi of a word (clamped to 0 ... 63; none when hi < lo).
inline uint64_t bit_range(int64_t lo, int64_t hi) {
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, 63);
  if (hi < lo) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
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
// events a vector. Writes up to seven entries past the events (room: kSlots + 8).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

template <int NORM, int PLOT>
void scan_symmetric(const scan_input& in, const scan_ctx& s, scan_output& out) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = std::max<int64_t>(w, 0);
  const int64_t nw = (n + 63) / 64;  // words of a column
  const int64_t nbands = (n + kBand - 1) / kBand;

  // Constant bits where no distance is needed: -1 none, 0 nothing recurs, 1 all recur.
  const bool nonneg = NORM == kEuclid || NORM == kMax || NORM == kMin || NORM == kOp || NORM == kRr;
  int col_const = -1;
  if (NORM == kRr) col_const = 0.0f < in.e ? 1 : 0;
  if (nonneg && !(in.e > 0.0f)) col_const = 0;

  progress prog(in, n, static_cast<double>(n) * static_cast<double>(n));
  const int threads = std::max(1, in.threads > 0 ? in.threads : omp_get_max_threads());
  for (auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2}) v->assign(n + 2, 0);
  out.npoints = 0;
  out.points.clear();

  // All buffers are taken here, outside the parallel region, zeroed.
  open_column* cols = nullptr;  // the state of every column between bands
  uint64_t* band = nullptr;     // band[j * kBandWords + h]: the band's words of column j
  uint64_t* own = nullptr;      // the band's own columns from row r0 on, eight columns side
                                // by side: see own_at
  uint8_t* top[2] = {};         // the last row of a band, per column (two bands in turn)
  int64_t* start = nullptr;     // column where diagonal d's open run began, -1 when none
  std::vector<counts> hists(static_cast<size_t>(threads));
  std::vector<int32_t*> positions(static_cast<size_t>(threads));
  std::vector<uint64_t*> events(static_cast<size_t>(threads));
  std::vector<uint64_t*> column_words(static_cast<size_t>(threads));
  auto carve = [&](arena& a) {
    cols = a.take<open_column>(static_cast<size_t>(n));
    band = a.take<uint64_t>(static_cast<size_t>(n * kBandWords));
    own = a.take<uint64_t>(static_cast<size_t>(kBand * nw));
    for (auto& t : top) t = a.take<uint8_t>(static_cast<size_t>(n));
    start = a.take<int64_t>(static_cast<size_t>(n));
    for (int t = 0; t < threads; ++t) {
      hists[t].take(a, n);
      positions[t] = a.take<int32_t>(static_cast<size_t>(n + kPosRoom));
      events[t] = a.take<uint64_t>(static_cast<size_t>(kDiagChunk * kBand + kSlots + 8));
      column_words[t] = a.take<uint64_t>(static_cast<size_t>(nw));
    }
  };
  arena sizing;
  carve(sizing);
  arena mem(sizing.used());
  carve(mem);
  std::fill(start, start + n, -1);

  // The band's words of column j: rows r0 ... r0 + 64 hn - 1, none past n - 1 (only the last
  // word holds such rows). The usual embedding dimensions take the column's terms held in
  // registers.
  constexpr bool held = NORM == kEuclid || NORM == kMax || NORM == kMin;
  auto band_words = [&](int64_t j, int64_t r0, int64_t hn, uint64_t* wd) {
    const int qc = col_const >= 0 || !held ? 0 : s.p.q_count;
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
    wd[hn - 1] &= low_bits(n - (r0 + 64 * (hn - 1)));
    for (int64_t hh = hn; hh < kBandWords; ++hh) wd[hh] = 0;
  };

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    counts& h = hists[tid];
    uint64_t tile[64];
    int32_t* pos = positions[static_cast<size_t>(tid)];
    uint64_t* colbuf = column_words[static_cast<size_t>(tid)];
    uint64_t* ev = events[static_cast<size_t>(tid)];
    if (tid == 0) prog.draw(false);
    for (int64_t B = 0; B < nbands; ++B) {
      const int64_t r0 = B * kBand;
      const int64_t c0 = r0 / 64;  // first word (and column chunk) of the band
      const int64_t hn = std::min<int64_t>(kBandWords, nw - c0);  // words of the band
      uint8_t* top_now = top[B & 1];
      const uint8_t* top_before = top[(B + 1) & 1];
      // Word c0 + k of own column r0 + jj. A group of eight columns is one piece, each word of
      // the eight one cache line: a transposed tile fills whole lines, a group is read in order.
      const int64_t sw = nw - c0;
      auto own_at = [&](int64_t jj, int64_t k) -> uint64_t& {
        return own[static_cast<size_t>((((jj >> 3) * sw + k) << 3) + (jj & 7))];
      };

      // The band's words of the columns r0 ... n - 1, 64 columns at a time.
#pragma omp for schedule(dynamic, 1)
      for (int64_t ci = c0; ci < nw; ++ci) {
        const int64_t j0 = ci * 64, j1 = std::min(n, j0 + 64);
        for (int64_t j = j0; j < j1; ++j) {
          uint64_t* wd = &band[static_cast<size_t>(j * kBandWords)];
          band_words(j, r0, hn, wd);
          top_now[j] = static_cast<uint8_t>(wd[kBandWords - 1] >> 63);
        }
        if (ci < c0 + kBandWords) {  // the band's own columns: finished below
          for (int64_t j = j0; j < j1; ++j)
            for (int64_t hh = 0; hh < hn; ++hh)
              own_at(j - r0, hh) = band[static_cast<size_t>(j * kBandWords + hh)];
          continue;
        }
        for (int64_t j = j0; j < j1; ++j) {  // columns past the band take its rows now
          column_walk cw(n, j, w, h);
          cw.col = cols[j];
          cw.words(&band[static_cast<size_t>(j * kBandWords)], hn, r0, pos);
          cols[j] = cw.col;
          cw.flush(h);
        }
        for (int64_t hh = 0; hh < hn; ++hh) {  // and give the band's columns their rows here
          for (int64_t c = 0; c < 64; ++c)
            tile[c] = j0 + c < n ? band[static_cast<size_t>((j0 + c) * kBandWords + hh)] : 0;
          transpose64(tile);
          for (int64_t b = 0; b < 64; ++b) {
            const int64_t col = r0 + 64 * hh + b;
            if (col < n) own_at(col - r0, ci - c0) = tile[b];
          }
        }
      }

      // Then, from one pool of work items: the band's own columns, from row r0 to the end, in
      // groups of kOwnGroup; and the diagonals through the band, in ranges (diagonal d, column
      // - row, takes the points (j, j - d)). Each diagonal belongs to one item.
      const int64_t own_cols = std::min(kBand, n - r0);
      const int64_t own_items = (own_cols + kOwnGroup - 1) / kOwnGroup;
      const int64_t dcount = std::max<int64_t>(n - r0 - kmin, 0);
      const int64_t diag_items = std::min<int64_t>(dcount, kDiagPieces * nt);
#pragma omp for schedule(dynamic, 1)
      for (int64_t item = 0; item < own_items + diag_items; ++item) {
        if (item < own_items) {
          for (int64_t jj = item * kOwnGroup; jj < std::min(own_cols, (item + 1) * kOwnGroup); ++jj) {
            const int64_t j = r0 + jj;
            column_walk cw(n, j, w, h);
            cw.col = cols[j];
            for (int64_t k = 0; k < sw; ++k) colbuf[k] = own_at(jj, k);
            cw.words(colbuf, sw, r0, pos);
            cw.finish(h);
          }
          continue;
        }
        const int64_t piece = item - own_items;
        const int64_t d0 = kmin + dcount * piece / diag_items, d1 = kmin + dcount * (piece + 1) / diag_items;
        const int64_t jfirst = r0 + d0, jlast = std::min(n - 1, r0 + d1 - 1 + kBand - 1);
        // Columns whose band words hold only diagonals of this range: no mask needed.
        const int64_t inner0 = r0 + d0 + kBand - 1, inner1 = r0 + d1 - 1;
        int64_t* L = h.L;
        static const uint64_t kNone[kBandWords] = {};
        for (int64_t jc = jfirst; jc <= jlast && d0 < d1; jc += kDiagChunk) {
          // Events of kDiagChunk columns in column order, then applied.
          int64_t cnt = 0;
          for (int64_t j = jc; j <= std::min(jlast, jc + kDiagChunk - 1); ++j) {
            const uint64_t* cw = &band[static_cast<size_t>(j * kBandWords)];
            // the band words of column j - 1 (none before r0)
            const uint64_t* pw = j - 1 >= r0 ? &band[static_cast<size_t>((j - 1) * kBandWords)] : kNone;
            // Only the words of rows j - d1 + 1 ... j - d0 hold diagonals of this range.
            const bool inner = j >= inner0 && j <= inner1;
            const int64_t hlo = inner ? 0 : (std::max(r0, j - d1 + 1) - r0) >> 6;
            const int64_t hhi = inner ? kBandWords - 1 : (std::min(r0 + kBand - 1, j - d0) - r0) >> 6;
            for (int64_t hh = hlo; hh <= hhi; ++hh) {
              const int64_t i0 = r0 + 64 * hh;
              // the point before each row on its diagonal; before row r0: row r0 - 1 of column
              // j - 1, from the band before
              const uint64_t carry = hh > 0 ? pw[hh - 1] >> 63 : (B > 0 && j >= 1 ? top_before[j - 1] : 0);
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
          for (int64_t q = 0; q < cnt; ++q) {  // without a branch on the kind of event
            const uint64_t e = ev[q];
            const int64_t j = static_cast<int64_t>(e >> 32);
            const int64_t d = static_cast<int64_t>((e >> 1) & 0x7fffffff);
            // An end adds its line; a start adds 0 (its diagonal has no open run, start is -1,
            // so len = j + 1 <= n stays inside L).
            const int64_t len = j - start[d];
            L[len] += static_cast<int64_t>(e & 1) << 1;
            start[d] = j | -static_cast<int64_t>(e & 1);  // an end: -1
          }
        }
      }  // (the loop's barrier: the next band overwrites the band's words)
      if (tid == 0) {
        const double rest = static_cast<double>(n - r0), after = static_cast<double>(std::max<int64_t>(n - r0 - kBand, 0));
        prog.add(static_cast<int64_t>(rest * rest - after * after));
        prog.draw(false);
      }
    }
  }

  for (const counts& h : hists) h.add_to(out);
  for (int64_t d = kmin; d < n; ++d)  // runs that reach the last column
    if (start[d] >= 0) add_line(out.histL.data(), n - start[d], n);
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));
}

template <int NORM, int PLOT>
void scan_with(const scan_input& in, const scan_ctx& s, scan_output& out) {
  if (PLOT != kCrp && !in.distplot && !in.store_points) return scan_symmetric<NORM, PLOT>(in, s, out);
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
  progress prog(in, n, diag_work + static_cast<double>(n) * static_cast<double>(n));

  const int threads = std::max(1, in.threads > 0 ? in.threads : omp_get_max_threads());
  std::vector<std::vector<float>> thread_points(static_cast<size_t>(threads));
  std::vector<diag_block> blocks(derive_diag ? threads : 0);
  int nblocks = 0;
  for (auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2}) v->assign(n + 2, 0);
  out.npoints = 0;

  // Everything a worker needs is allocated here, outside the parallel region: an exception
  // cannot leave the region, and the caller reports an allocation failure.
  struct worker {
    counts h;  // taken from `mem` below
    std::vector<uint64_t> bits_a, bits_b;
    std::vector<float> values;
    std::vector<int32_t> transitions;
    std::vector<int64_t> diag_starts, diag_ends;
    explicit worker(int64_t n, int64_t nwords, bool values_needed, bool diagonals)
        : bits_a(static_cast<size_t>(nwords) + 1, 0),
          bits_b(bits_a),
          values(values_needed ? static_cast<size_t>(n + 64) : 0),
          transitions(static_cast<size_t>(n + kPosRoom)),
          diag_starts(diagonals ? static_cast<size_t>(n + 8) : 0),
          diag_ends(diag_starts.size()) {}
  };
  std::vector<worker> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) workers.emplace_back(n, nwords, want_values, derive_diag);
  arena sizing;
  for (worker& wk : workers) wk.h.take(sizing, n);
  arena mem(sizing.used());
  for (worker& wk : workers) wk.h.take(mem, n);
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
        diag_runs r{n, 0, h.L};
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
          diag_column(cur, k, kmin, n, *B, h.L, wk.diag_starts.data(),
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
    h.add_to(out);
  }
  if (out_of_memory.load()) {
    std::vector<std::vector<float>>().swap(thread_points);
    throw std::bad_alloc();
  }
  if (derive_diag) diag_merge(blocks, nblocks, kmin, n, out.histL.data());
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));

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
  // Rows are held in 32 bits; a plot of more than 2^31 - 1 vectors a side (4.6e18 pairs) is
  // left to the reference scan rather than miscounted.
  if (n > INT32_MAX - kPosRoom) return reference_scan(in, out);
  if (n < 1) {
    for (auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2}) v->assign(2, 0);
    out.npoints = 0;
    out.points.clear();
    report_progress(in, static_cast<long>(n), static_cast<long>(n));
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
