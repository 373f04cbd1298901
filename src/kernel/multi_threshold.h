// One plot at many thresholds: the distances of a column computed once, and each pair's
// level (how many thresholds are at or below its key) as one byte; the lines of every
// threshold read off the levels.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
//
// What it costs: a column's 64-row keys come from the same producers as a plain scan's, so
// each distance is computed once for all thresholds (both triangles, as the column sweep does).
// The thresholds come sorted, and recurrence at one threshold implies recurrence at every
// larger one, so a pair recurs at threshold j exactly when j >= its level. A word's keys usually
// span a few thresholds only: the level of all 64 is the number of thresholds at or below the
// smallest key when none lies between the smallest and largest, and only the thresholds in
// between are compared lane by lane. For the norms whose terms boxes bound (Euclidean, maximum,
// city block), the tiles of 16 x 16 pairs that the boxes of their vectors prove beyond the
// largest threshold take level g, those within the smallest level 0, without their keys (the
// band sweep's test and margin; a box with a NaN proves nothing). The diagonal pass is one for all thresholds: where the
// level along a diagonal changes from one column to the next, the runs of the thresholds
// between the two levels start or end. The column walk is one per threshold, over the words
// whose least level is at most the threshold and the words after them (one byte comparison
// gives a word's bits); the rest of the column is zero there and costs nothing.
#pragma once

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/column_walk.h"
#include "kernel/diagonal_runs.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"
#include "kernel/threshold_groups.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// Thresholds of one pass: kMaxThresholdGroup (threshold_groups.h).

// Columns whose levels are made before the thresholds walk them, so that one threshold's
// histograms stay in cache across them (fewer when their levels would pass 512 KB).
constexpr int64_t kLevelChunk = 16;

// Lengths below this are counted in a worker's own histograms per threshold (the rest go to
// the scan's, atomically): the short part of each threshold's counts stays small.
constexpr int64_t kThresholdShortLengths = 1024;


// The combined key of 64 pairs of column k from row i0 on: the pair recurs at threshold thr
// exactly when key < thr, as rec_bits decides. Under JRP, rec_bits takes kx < thr and not
// ky >= thr; that is max(kx, ky) < thr when neither is NaN, kx < thr when ky is NaN, and never
// when kx is NaN: "ky > kx ? ky : kx" gives all three.
template <int NORM, int PLOT>
inline void column_keys(const scan_ctx& s, int64_t k, int64_t i0, vf key[kU]) {
  if (PLOT == kJrp) {
    vf ky[kU];
    keys64<NORM, true>(*s.x, k, *s.x, i0, s.p, key);
    keys64<NORM, true>(*s.y, k, *s.y, i0, s.p_y, ky);
    for (int u = 0; u < kU; ++u) key[u] = ky[u] > key[u] ? ky[u] : key[u];
  } else {
    keys64<NORM, true>(*s.x, k, PLOT == kCrp ? *s.y : *s.x, i0, s.p, key);
  }
}

// Smallest and largest lane of v (no lane NaN). (GCC 12's headers implement the AVX-512
// reductions with a deliberately unset operand and then warn about it here.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline float lane_min(vf v) {
#if defined(__AVX512F__)
  return _mm512_reduce_min_ps((__m512)v);
#elif defined(__AVX2__)
  __m128 a = _mm_min_ps(_mm256_castps256_ps128((__m256)v), _mm256_extractf128_ps((__m256)v, 1));
  a = _mm_min_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_min_ss(a, _mm_shuffle_ps(a, a, 1)));
#else
  float m = v[0];
  for (int l = 1; l < kW; ++l) m = v[l] < m ? v[l] : m;
  return m;
#endif
}

inline float lane_max(vf v) {
#if defined(__AVX512F__)
  return _mm512_reduce_max_ps((__m512)v);
#elif defined(__AVX2__)
  __m128 a = _mm_max_ps(_mm256_castps256_ps128((__m256)v), _mm256_extractf128_ps((__m256)v, 1));
  a = _mm_max_ps(a, _mm_movehl_ps(a, a));
  return _mm_cvtss_f32(_mm_max_ss(a, _mm_shuffle_ps(a, a, 1)));
#else
  float m = v[0];
  for (int l = 1; l < kW; ++l) m = v[l] > m ? v[l] : m;
  return m;
#endif
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Each pair's level: the number of thresholds at or below its key, so that the pair recurs at
// threshold j exactly when j >= level (g, the group's size: at none). One byte a row; the
// diagonal pass reads every threshold's lines off the levels of two consecutive columns.
typedef uint8_t level_t;
typedef uint8_t level_bytes __attribute__((vector_size(kW)));

// Bit p set where bytes a[p] and b[p] differ, for 64 bytes.
inline uint64_t changed_bytes(const level_t* a, const level_t* b) {
#if defined(__AVX512BW__)
  return _mm512_cmpneq_epu8_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
#elif defined(__AVX2__)
  uint64_t same = 0;
  for (int h = 0; h < 2; ++h) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * h));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * h));
    same |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y))))
            << (32 * h);
  }
  return ~same;
#else
  uint64_t m = 0;
  for (int p = 0; p < 64; ++p) m |= static_cast<uint64_t>(a[p] != b[p]) << p;
  return m;
#endif
}

// Bit p set where byte p[...] is at most j, for 64 bytes (levels and j below 128).
inline uint64_t bytes_at_most(const level_t* p, int j) {
#if defined(__AVX512BW__)
  return _mm512_cmple_epu8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(static_cast<char>(j)));
#elif defined(__AVX2__)
  uint64_t above = 0;
  for (int h = 0; h < 2; ++h) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
    above |= static_cast<uint64_t>(static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(j))))))
             << (32 * h);
  }
  return ~above;
#else
  uint64_t m = 0;
  for (int b = 0; b < 64; ++b) m |= static_cast<uint64_t>(p[b] <= j) << b;
  return m;
#endif
}

// The column walk of column k at threshold j from the column's levels (lv; row 0 compares
// with itself) and the least level of each 64-row word (least, padded with g to a multiple of
// 64 words): only the words with a level at most j and the words after them have transitions.
// pos: room for kWalkWords words.
inline void level_column_walk(const level_t* lv, const level_t* least, int64_t n, int64_t k,
                              int64_t w, int j, worker_hists& h, int32_t* pos) {
  const int64_t nwords = (n + 63) / 64;
  column_walk walk(n, k, w, h);
  walk.col.rec = lv[0] <= j;
  const uint64_t first = walk.col.rec;
  int64_t cnt = 0;
  uint64_t before = 0;  // the previous map word's last bit
  for (int64_t q = 0; 64 * q < nwords; ++q) {
    const uint64_t some = bytes_at_most(least + 64 * q, j);
    uint64_t m = some | (some << 1) | before;
    before = some >> 63;
    while (m) {
      const int64_t wi = 64 * q + __builtin_ctzll(m);
      m &= m - 1;
      if (wi >= nwords) break;
      const uint64_t bits = bytes_at_most(lv + 64 * wi, j);
      const uint64_t carry = wi > 0 ? static_cast<uint64_t>(lv[64 * wi - 1] <= j) : first;
      cnt = gather_transitions(&bits, 1, 64 * wi, n, carry, pos, cnt);
      if (cnt > 64 * (kWalkWords - 1)) {
        walk.transitions(pos, cnt);
        cnt = 0;
      }
    }
  }
  walk.transitions(pos, cnt);
  walk.finish(h);
}

/// Diagonal runs of one block of columns [k0, k1) at all g thresholds of a group, entry
/// d * g + j for diagonal d at threshold j: as a diag_block each (start, head, tail, full), side
/// by side, so that a diagonal's thresholds share a cache line or two.
struct level_block {
  int64_t k0 = 0, k1 = 0, g = 0;
  int32_t *start = nullptr, *head = nullptr, *tail = nullptr;
  char* full = nullptr;
  size_t size = 0;
  // Takes zeroed memory for n diagonals (outside the workers: this may throw).
  void take(arena& a, int64_t n, int64_t groups) {
    g = groups;
    size = static_cast<size_t>(n) * static_cast<size_t>(g);
    start = a.take<int32_t>(size);
    head = a.take<int32_t>(size);
    tail = a.take<int32_t>(size);
    full = a.take<char>(size);
  }
  void begin(int64_t a, int64_t b) {
    k0 = a;
    k1 = b;
    for (size_t i = 0; i < size; ++i) start[i] = -1;
  }
};

// The diagonal pass of column k at every threshold, from the levels of its rows (cur) and of
// column k - 1 (prev; prev[-1] is g). Diagonal d = k - i holds row i of column k and row i - 1
// of column k - 1: where their levels a (before) and b (now) differ, the runs of the thresholds
// [a, b) end and those of [b, a) begin. Only diagonals d >= kmin. h: the worker's counts of
// threshold j at h[j * stride].
inline void level_diag_column(const level_t* cur, const level_t* prev, int64_t k, int64_t kmin,
                              int64_t n, level_block& B, worker_hists* h, int64_t stride) {
  const int64_t rows = k - kmin + 1;  // rows 0 ... k - kmin
  const int64_t g = B.g;
  for (int64_t i0 = 0; i0 < rows; i0 += 64) {
    uint64_t m = changed_bytes(cur + i0, prev + i0 - 1) & low_bits(rows - i0);
    for (; m; m &= m - 1) {
      const int64_t i = i0 + __builtin_ctzll(m);
      const int64_t a = prev[i - 1], b = cur[i];
      const int64_t at = (k - i) * g;
      if (b > a) {
        for (int64_t j = a; j < b; ++j) {
          const int32_t s = B.start[at + j];
          if (s < 0)
            B.head[at + j] = static_cast<int32_t>(k - B.k0);
          else
            h[j * stride].line(k - s, n);
        }
      } else {
        for (int64_t j = b; j < a; ++j) B.start[at + j] = static_cast<int32_t>(k);
      }
    }
  }
}

// After the block's last column (its levels: last): the runs still open become tails.
inline void level_diag_close(const level_t* last, int64_t kmin, level_block& B) {
  const int64_t k = B.k1 - 1;
  const int64_t g = B.g;
  for (int64_t i = 0; i <= k - kmin; ++i) {
    const int64_t at = (k - i) * g;
    for (int64_t j = last[i]; j < g; ++j) {
      const int32_t s = B.start[at + j];
      if (s < 0)
        B.full[at + j] = 1;
      else
        B.tail[at + j] = static_cast<int32_t>(B.k1 - s);
    }
  }
}

// The diagonal pass of a block taken from its last column down: column k from the levels of its
// rows (cur) and of column k + 1 (next; at the block's last column, level g). Diagonal d = k - i
// holds row i of column k and row i + 1 of column k + 1: where their levels b (now) and a (the
// column after) differ, a run of the thresholds [b, a) ends at column k (its end, k + 1, is kept
// in start) and one of [a, b) begins at column k + 1 (a line, or the block's tail when it reaches
// the last column). Row -1 of column k (level g) closes the diagonal that begins at column k + 1.
inline void level_diag_column_down(const level_t* cur, const level_t* next, int64_t k, int64_t kmin,
                                   int64_t n, level_block& B, worker_hists* h, int64_t stride) {
  const int64_t rows = k - kmin + 2;  // rows r = i + 1 of column k + 1, 0 ... k - kmin + 1
  const int64_t g = B.g, k1 = B.k1;
  for (int64_t r0 = 0; r0 < rows; r0 += 64) {
    uint64_t m = changed_bytes(next + r0, cur + r0 - 1) & low_bits(rows - r0);
    for (; m; m &= m - 1) {
      const int64_t r = r0 + __builtin_ctzll(m);
      const int64_t a = next[r], b = cur[r - 1];
      const int64_t at = (k - r + 1) * g;
      if (b > a) {
        for (int64_t j = a; j < b; ++j) {
          const int32_t e = B.start[at + j];
          if (e == k1)
            B.tail[at + j] = static_cast<int32_t>(k1 - k - 1);
          else
            h[j * stride].line(e - k - 1, n);
        }
      } else {
        for (int64_t j = b; j < a; ++j) B.start[at + j] = static_cast<int32_t>(k + 1);
      }
    }
  }
}

// After such a block's first column k0 (its levels: first; column k0 - 1's: before, none at
// column 0): the runs open there are lines, the block's tail (when they reach its last column),
// heads (when they began before k0) or full.
inline void level_diag_close_down(const level_t* first, const level_t* before, int64_t kmin,
                                  int64_t n, level_block& B, worker_hists* h, int64_t stride) {
  const int64_t k0 = B.k0, k1 = B.k1, g = B.g;
  for (int64_t i = 0; i <= k0 - kmin; ++i) {
    const int64_t at = (k0 - i) * g;
    const int64_t a = before ? before[i - 1] : g;  // (row -1: g)
    for (int64_t j = first[i]; j < g; ++j) {
      const int32_t e = B.start[at + j];
      if (j >= a) {  // recurrent at column k0 - 1 too
        if (e == k1)
          B.full[at + j] = 1;
        else
          B.head[at + j] = static_cast<int32_t>(e - k0);
      } else if (e == k1) {
        B.tail[at + j] = static_cast<int32_t>(k1 - k0);
      } else {
        h[j * stride].line(e - k0, n);
      }
    }
  }
}

// The blocks' runs at threshold j joined.
void level_diag_merge(const level_block* blocks, int nblocks, int64_t j, int64_t kmin, int64_t n,
                      int64_t* L) {
  join_block_runs(blocks, nblocks, kmin, n, L, [j](const level_block& B, int64_t d) {
    return static_cast<size_t>(d * B.g + j);
  });
}

// A worker's histograms for one threshold, with a short part of `cap` entries.
void take_threshold_counts(worker_hists& c, arena& a, int64_t cap, const scan_histograms& total) {
  c.cap = cap;
  c.shared = total;
  c.L = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.V = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.W = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.T1 = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.T2 = a.take<int64_t>(static_cast<size_t>(cap + 1));
  c.WT = a.take<int64_t>(static_cast<size_t>(cap + 1));
}

/// The thresholds of a group as the keys are compared with them (monotone in e, so still
/// sorted): one by one (value, thr) and side by side, kW to a vector (the lanes past g are not
/// counted).
template <int NORM>
struct threshold_set {
  int g;
  float value[kMaxThresholdGroup];
  vf thr[kMaxThresholdGroup];
  vf lanes[kU];

  threshold_set(const float* e, int count) : g(count) {
    for (int j = 0; j < g; ++j) {
      value[j] = NORM == kEuclid ? euclid_bound(e[j]) : e[j];
      thr[j] = splat(value[j]);
    }
    for (int u = 0; u < kU; ++u)
      for (int l = 0; l < kW; ++l) lanes[u][l] = u * kW + l < g ? value[u * kW + l] : 0.0f;
  }

  /// How many of the first thresholds are at or below v (the while loop "value[j] <= v", in a
  /// few vector comparisons).
  int leading_at_most(float v) const {
    const vf vv = splat(v);
    uint64_t m = 0;
    for (int u = 0; u * kW < g; ++u) m |= ge_bits(vv, lanes[u]) << (u * kW);
    m &= low_bits(g);
    return m == ~0ULL ? 64 : __builtin_ctzll(~m);
  }
};

/// Makes the levels of a column (one worker's): the keys of 64 consecutive rows usually span a
/// few thresholds only: those at or below the smallest key give the level of all 64, and only
/// the thresholds in between are compared lane by lane. (A word with NaN keys or rows past the
/// end compares them all.) With boxes, the tiles of 16 x 16 pairs they settle take their level
/// without keys.
template <int NORM, int PLOT>
class level_maker {
 public:
  /// boxes_x, boxes_y: the series' boxes (null: no tiles; boxes_y for CRP and JRP); tile_bits:
  /// room for the far and near bits of one column group, tile_words each.
  level_maker(const scan_ctx& s, int64_t n, const threshold_set<NORM>& thr,
              const vector_boxes* boxes_x, const vector_boxes* boxes_y,
              const tile_limits& limits, uint64_t* tile_bits, int64_t tile_words)
      : s_(s), n_(n), thr_(thr), boxes_x_(boxes_x), boxes_y_(boxes_y), limits_(limits),
        far_bits_(tile_bits), near_bits_(tile_bits != nullptr ? tile_bits + tile_words : nullptr) {}

  /// The levels of column k into cur (rows from 0) and the least level of each word into least.
  void levels(int64_t k, level_t* cur, level_t* least) {
    const int64_t n = n_;
    const int g = thr_.g;
    const bool tiled = boxes_x_ != nullptr;
    if (tiled && k / kBoxRows != tiles_of_) classify(k / kBoxRows);
    for (int64_t i0 = 0; i0 < n; i0 += 64) {
      // Row groups of 16 settled by the tiles: bit r of far (level g) or near (level 0) for
      // rows i0 + 16 r ... A word settled whole takes no keys; in the others, a vector of a
      // settled group takes no comparisons and leaves the word's range of keys alone.
      unsigned far = 0, near = 0;
      if (tiled && i0 + 64 <= n) {
        const int64_t r = i0 / kBoxRows;
        far = static_cast<unsigned>(far_bits_[r >> 6] >> (r & 63)) & 15u;
        near = static_cast<unsigned>(near_bits_[r >> 6] >> (r & 63)) & 15u;
        if ((far | near) == 15u) {
          for (int q = 0; q < 4; ++q)
            std::memset(cur + i0 + kBoxRows * q, (far >> q) & 1u ? g : 0, kBoxRows);
          least[i0 >> 6] = static_cast<level_t>(near ? 0 : g);
          continue;
        }
      }
      auto settled = [&](int u) { return (((far | near) >> (u * kW / kBoxRows)) & 1u) != 0; };
      vf key[kU];
      column_keys<NORM, PLOT>(s_, k, i0, key);
      int lo = 0, hi = g;  // thresholds [lo, hi) are compared
      if (i0 + 64 <= n) {
        const vf inf = splat(__builtin_inff());
        vf mn = inf, mx = -inf;
        uint64_t ordered = low_bits(kW);  // lanes that are not NaN
        for (int u = 0; u < kU; ++u) {
          if (settled(u)) continue;
          mn = key[u] < mn ? key[u] : mn;
          mx = key[u] > mx ? key[u] : mx;
          ordered &= ge_bits(key[u], key[u]);
        }
        if (ordered == low_bits(kW)) {
          const float smallest = lane_min(mn), largest = lane_max(mx);
          lo = thr_.leading_at_most(smallest);
          hi = thr_.leading_at_most(largest);  // smallest <= largest: hi >= lo
        }
      }
      if (lo == hi && (far | near) == 0) {
        std::memset(cur + i0, lo, 64);
        least[i0 >> 6] = static_cast<level_t>(lo);
        continue;
      }
      // A key recurs at the thresholds from its level on: below lo it recurs at none (its
      // word's keys are all at or above them), from hi on at all (or, in a word compared
      // whole, none: NaN), and in between where the comparisons say so.
      vi lowest = vi{} + hi;
      for (int u = 0; u < kU; ++u) {
        vi level;
        if (settled(u)) {
          level = vi{} + ((far >> (u * kW / kBoxRows)) & 1u ? g : 0);
        } else {
          level = vi{} + hi;
          for (int j = lo; j < hi; ++j) level += key[u] < thr_.thr[j];  // true: -1
        }
        lowest = level < lowest ? level : lowest;
        const level_bytes b = __builtin_convertvector(level, level_bytes);
        std::memcpy(cur + i0 + u * kW, &b, sizeof b);
      }
      int32_t low = hi;
      for (int l = 0; l < kW; ++l) low = lowest[l] < low ? lowest[l] : low;
      least[i0 >> 6] = static_cast<level_t>(low);
    }
  }

 private:
  // The far and near bits of column group cg against the row groups of whole 64-row words:
  // bit r of far (near) for rows 16 r ... 16 r + 15.
  void classify(int64_t cg) {
    const int64_t groups = n_ / 64 * 4;  // the row groups of whole words
    const int qc = s_.p.q_count;
    const vector_boxes& rows = PLOT == kCrp ? *boxes_y_ : *boxes_x_;
    for (int64_t r0 = 0, q = 0; r0 < groups; r0 += 64, ++q) {
      const int64_t count = min64(64, groups - r0);
      uint64_t f = 0, a = 0;
      classify_tiles_of<NORM>(qc, *boxes_x_, rows, cg, r0, count, limits_, f, a, false);
      if (PLOT == kJrp) {  // a pair recurs where both do (a NaN second key does not stop it)
        uint64_t fy = 0, ay = 0;
        classify_tiles_of<NORM>(qc, *boxes_y_, *boxes_y_, cg, r0, count, limits_, fy, ay, true);
        f |= fy;
        a &= ay & ~f;
      }
      far_bits_[q] = f;
      near_bits_[q] = a;
    }
    tiles_of_ = cg;
  }

  const scan_ctx& s_;
  const int64_t n_;
  const threshold_set<NORM>& thr_;
  const vector_boxes* const boxes_x_;
  const vector_boxes* const boxes_y_;
  const tile_limits limits_;
  uint64_t* const far_bits_;
  uint64_t* const near_bits_;
  int64_t tiles_of_ = -1;  // the column group they hold
};

// The first column of worker t of nt in the threshold sweep: contiguous column ranges in
// thread order, as the column sweep has them, of about equal work by a model: a column's levels
// and walks cost about the same everywhere, its diagonal pass grows with the column (the upper
// triangle): about 1 + 0.6 k / n in all, as measured per worker on flows at recurrence rates of
// 0.3 to 9 % (from 1 + 0.4 k / n to 1 + 0.75 k / n). The model only divides the columns between
// pairs of workers (see scan_threshold_group): how much a column costs varies with the series,
// and two vCPUs need not be equally fast.
inline int64_t threshold_split(int t, int nt, int64_t n) {
  if (t <= 0) return 0;
  if (t >= nt) return n;
  const double c = 1.3 * static_cast<double>(t) / nt;
  const double x = (std::sqrt(1.0 + 1.2 * c) - 1.0) / 0.6;  // x + 0.3 x^2 = c
  return min64(n, max64(0, static_cast<int64_t>(x * static_cast<double>(n))));
}

// The recurrence plot of `in` (no distance plot, no points, the whole plot) at the thresholds
// e[0] <= e[1] <= ... <= e[count - 1], count <= kMaxThresholdGroup, into out[0 ... count - 1].
template <int NORM, int PLOT>
void scan_threshold_group(const scan_input& in, const scan_ctx& s, const float* e, int count,
                          scan_output* out) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = max64(w, 0);
  const int g = count;
  cancel_watch cancel(in.cancel);
  const int threads = scan_threads(in);

  const threshold_set<NORM> thr(e, g);
  scan_histograms total[kMaxThresholdGroup];
  for (int j = 0; j < g; ++j) total[j] = reset_scan_output(out[j], n);

  // Everything is allocated here, outside the parallel region (it may throw). Per worker and
  // threshold: the histograms; per worker, the levels of a chunk of columns and of the column
  // before, a list of transitions and a diagonal block for all thresholds.
  const size_t slots = static_cast<size_t>(threads) * static_cast<size_t>(g);
  buffer<level_block> blocks(static_cast<size_t>(threads));
  buffer<worker_hists> hists(slots);  // hists[j * threads + worker]
  // Per worker the least level of each word of a column, padded with g to whole map words.
  const size_t least_room = static_cast<size_t>((n + 63) / 64 + 63) / 64 * 64;
  const int64_t chunk = max64(1, min64(kLevelChunk, (1 << 19) / (n + 3 * 64)));
  const size_t chunk_slots = static_cast<size_t>(threads) * static_cast<size_t>(chunk + 1);
  // Each column's levels with a row -1 in front (at level g: nothing recurs there) and room
  // behind for a word's 64 rows read or written whole. (Both filled with g by their worker.)
  const size_t level_room = static_cast<size_t>(n) + 3 * 64;
  level_t* least_levels = nullptr;
  int32_t* transitions = nullptr;
  level_t* levels = nullptr;
  // Tiles of 16 x 16 pairs whose boxes prove them beyond the largest threshold (level g) or
  // within the smallest (level 0), as the band sweep has them, for the norms whose terms it
  // bounds; per worker, the far and near bits of one column group against every row group.
  constexpr bool boxed = NORM == kEuclid || NORM == kMax || NORM == kMin;
  const int qc = s.p.q_count;
  const bool tiled = boxed && qc >= 1 && qc <= 4 && n >= kBoxRows && thr.value[g - 1] > 0.0f;
  vector_boxes boxes_x, boxes_y;
  const int64_t tile_words = (n / kBoxRows + 63) / 64 + 1;
  buffer<uint64_t> tile_bits;
  if (tiled) {
    build_boxes(*s.x, qc, n, boxes_x);
    if (PLOT != kRp) build_boxes(*s.y, qc, n, boxes_y);
    tile_bits.reset(static_cast<size_t>(threads) * static_cast<size_t>(2 * tile_words));
  }
  const tile_limits limits{tile_limits_of(thr.value[g - 1]).far_from,
                           tile_limits_of(thr.value[0]).near_below};
  const int64_t cap = min64(n + 2, g > 8 ? kThresholdShortLengths : kShortLengths);
  // The large arrays from one arena of huge pages, touched first by the worker that uses them.
  auto carve = [&](arena& a) {
    for (size_t b = 0; b < slots; ++b) take_threshold_counts(hists[b], a, cap, total[b / threads]);
    for (int t = 0; t < threads; ++t) blocks[static_cast<size_t>(t)].take(a, n, g);
    least_levels = a.take<level_t>(chunk_slots * least_room);
    transitions = a.take<int32_t>(static_cast<size_t>(threads) * (64 * kWalkWords + kPosRoom));
    levels = a.take<level_t>(chunk_slots * level_room);
  };
  arena sizing;
  carve(sizing);
  arena mem(sizing.used());
  carve(mem);
  int nblocks = threads;
  buffer<uint64_t> ranges(static_cast<size_t>(threads + 1) / 2);  // each pair's columns left

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    if (tid == 0) nblocks = nt;
    // Slot 0: the levels of the column before the chunk; slots 1 ... chunk: the chunk's.
    // Rows from 0.
    auto levels_of = [&](int64_t slot) {
      return levels + (static_cast<size_t>(tid) * (chunk + 1) + slot) * level_room + 64;
    };
    auto least_of = [&](int64_t slot) {
      return least_levels + (static_cast<size_t>(tid) * (chunk + 1) + slot) * least_room;
    };
    std::memset(levels_of(0) - 64, g, (chunk + 1) * level_room);
    std::memset(least_of(0), g, (chunk + 1) * least_room);
    level_t* cur = levels_of(0);  // where column_levels writes
    level_t* least = least_of(0);
    level_block& B = blocks[static_cast<size_t>(tid)];
    worker_hists* const my_hists = hists.data() + tid;  // threshold j's at j * threads
    int32_t* const pos = transitions + static_cast<size_t>(tid) * (64 * kWalkWords + kPosRoom);

    // The far and near bits of one column group against the row groups of whole words.
    uint64_t* const tiles =
        tiled ? tile_bits.data() + static_cast<size_t>(tid) * 2 * tile_words : nullptr;
    level_maker<NORM, PLOT> maker(s, n, thr, tiled ? &boxes_x : nullptr,
                                  PLOT != kRp ? &boxes_y : nullptr, limits, tiles, tile_words);
    auto column_levels = [&](int64_t k) { maker.levels(k, cur, least); };

    // Two workers share the columns of two: the first takes them from the front, the second from
    // the back, a chunk at a time, until they meet; each keeps its own block of diagonal runs (the
    // second's taken from its last column down). So the pair ends together whatever the columns
    // cost. With an odd count the last worker has its columns alone.
    const bool paired = nt >= 2 && (tid < nt - 1 || nt % 2 == 0);
    const bool down = paired && tid % 2 == 1;
    uint64_t* const open = &ranges[static_cast<size_t>(tid / 2)];
    const int64_t k0 = threshold_split(paired ? tid - tid % 2 : tid, nt, n),
                  k1 = threshold_split(paired ? tid - tid % 2 + 2 : tid + 1, nt, n);
    if (tid % 2 == 0) *open = work_left(k0, k1);
    B.begin(k0, k1);
#pragma omp barrier
    // Slot 0: the levels of the column before the chunk (from the front) or after it (from the
    // back: none at first, level g).
    if (!down && k0 > 0 && k0 < k1) column_levels(k0 - 1);  // the runs open at the column before
    for (int64_t kc = 0, len = 0; take_work(*open, down, chunk, kc, len);) {
      if (cancel.stop()) break;
      for (int64_t c = down ? len : 1; down ? c >= 1 : c <= len; c += down ? -1 : 1) {
        cur = levels_of(c);
        least = least_of(c);
        column_levels(kc + c - 1);
        if (down)
          level_diag_column_down(cur, levels_of(c == len ? 0 : c + 1), kc + c - 1, kmin, n, B, my_hists, threads);
        else
          level_diag_column(cur, levels_of(c - 1), kc + c - 1, kmin, n, B, my_hists, threads);
      }
      for (int j = 0; j < g; ++j)
        for (int64_t c = 1; c <= len; ++c)
          level_column_walk(levels_of(c), least_of(c), n, kc + c - 1, w, j, my_hists[j * threads], pos);
      std::memcpy(levels_of(0), levels_of(down ? 1 : len), static_cast<size_t>(n));
    }
#pragma omp barrier
    // Where the pair met: the end of the first's block and the start of the second's.
    const int64_t met = work_front(*open);
    if (paired) (down ? B.k0 : B.k1) = met;
    if (B.k0 >= B.k1 || cancel.seen()) {  // (a worker that took no columns has an empty block)
      B.k0 = B.k1 = k0;  // (a cancelled scan's counts are not used)
    } else if (!down) {
      level_diag_close(levels_of(0), kmin, B);  // the last column's levels
    } else {
      const level_t* before = nullptr;  // the levels of the column before the first
      if (B.k0 > 0) {
        cur = levels_of(1);
        least = least_of(1);
        column_levels(B.k0 - 1);
        before = cur;
      }
      level_diag_close_down(levels_of(0), before, kmin, n, B, my_hists, threads);
    }
  }

  for (int j = 0; j < g; ++j) {
    int64_t npoints = 0;
    for (int worker = 0; worker < threads; ++worker)
      hists[static_cast<size_t>(j) * threads + worker].add_to(total[j], npoints);
    out[j].npoints = npoints;
    if (cancel.seen()) {
      out[j].cancelled = true;
      continue;
    }
    level_diag_merge(blocks.data(), nblocks, j, kmin, n, total[j].L);
  }
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
