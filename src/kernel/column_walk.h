// The column rules (vertical lines, white lines, recurrence times) over a column's bits,
// one run of equal bits at a time, and the histograms of one worker.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <cstdint>

#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// Lengths and times below this are counted in each worker's own histograms; the rare longer
// ones go straight to the scan's, atomically. So a worker's memory does not grow with the
// series (6 x 64 KB), and the final merge adds threads x kShortLengths entries, not threads x n.
constexpr int64_t kShortLengths = 8192;

// Adds `by` to entry i of a histogram kept as a worker's short part (entries below cap) and
// the scan's shared one. Forced inline here and in hist_view: the column walk is too large for
// GCC to inline them on its own, and a call per run cost about 3 % of the band sweep.
#define RP_HOT [[gnu::always_inline]] inline
RP_HOT void bump(int64_t* local, int64_t* shared, int64_t cap, int64_t i, int64_t by) {
  if (__builtin_expect(i < cap, 1))
    local[i] += by;
  else
    __atomic_fetch_add(&shared[i], by, __ATOMIC_RELAXED);
}

/// Histograms of one worker, in arena memory; summed at the end (integer sums, any order). A
/// cache line of its own, so that workers updating npoints do not slow each other down.
struct alignas(64) worker_hists {
  int64_t *L = nullptr, *V = nullptr, *W = nullptr, *T1 = nullptr, *T2 = nullptr;
  int64_t* WT = nullptr;  // WT[g]: a white line of g and a first-kind time of g + 1 at once
  int64_t cap = 0;        // entries 0 ... cap - 1 of each (L has one more: a slot for no count)
  scan_histograms shared; // the scan's: entries from cap on, added atomically
  int64_t npoints = 0;
  void take(arena& a, int64_t n, const scan_histograms& total) {
    cap = min64(n + 2, kShortLengths);
    shared = total;
    for (int64_t** h : {&L, &V, &W, &T1, &T2, &WT}) *h = a.take<int64_t>(static_cast<size_t>(cap + 1));
  }
  // A diagonal line of length len (all of the main diagonal when len == n): twice, for the
  // line and its mirror image, once for the main diagonal.
  void line(int64_t len, int64_t n) {
    if (len < n)
      bump(L, shared.L, cap, len, 2);
    else
      bump(L, shared.L, cap, n, 1);
  }
  // Adds these counts to the scan's (whose entries from cap on are complete already).
  void add_to(const scan_histograms& out, int64_t& total_points) const {
    for (int64_t i = 0; i < cap; ++i) {
      out.L[i] += L[i];
      out.V[i] += V[i];
      out.W[i] += W[i] + WT[i];
      out.T1[i] += T1[i];
      out.T2[i] += T2[i];
    }
    for (int64_t i = 0; i < cap && i + 1 < out.size; ++i) out.T1[i + 1] += WT[i];
    total_points += npoints;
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
  int64_t *shared_V, *shared_W, *shared_T1, *shared_T2;  // the scan's, from cap on
  int64_t cap;
  int64_t npoints;  // points counted, not yet added to the worker's counts
  int64_t t1_one;   // recurrence times of 1 (consecutive points), likewise
  RP_HOT void vertical(int64_t len) { bump(V, shared_V, cap, len, 1); }
  RP_HOT void white(int64_t len) { bump(W, shared_W, cap, len, 1); }
  RP_HOT void first_kind(int64_t time) { bump(T1, shared_T1, cap, time, 1); }
  RP_HOT void second_kind(int64_t time) { bump(T2, shared_T2, cap, time, 1); }
  // A white line of g that ends in a point g + 1 rows after the last.
  RP_HOT void white_and_first_kind(int64_t g) {
    if (__builtin_expect(g < cap, 1)) {
      WT[g] += 1;
    } else {
      __atomic_fetch_add(&shared_W[g], 1, __ATOMIC_RELAXED);
      __atomic_fetch_add(&shared_T1[g + 1], 1, __ATOMIC_RELAXED);
    }
  }
};

// Non-recurrent rows a ... a + len - 1 (inside or outside the window: the same rules).
inline void gap_run(column_state& st, hist_view& h, int64_t a, int64_t len) {
  if (st.vlen > 0) h.vertical(st.vlen);
  st.vlen = 0;
  st.wlen += len;
  st.lastgap = a + len - 1;
}

// Recurrent rows inside the Theiler window: they close a white line and nothing else.
inline void window_run(column_state& st, hist_view& h) {
  if (st.wlen > 0 && st.seen) h.white(st.wlen);
  st.wlen = 0;
  st.seen = true;
}

// Counted recurrent rows a ... a + len - 1. Row 0 stands for "none" in lastrec and lastline,
// and lastgap starts at 0: so row 1 never gets a first-kind time from row 0, and always
// begins a vertical line.
inline void counted_run(column_state& st, hist_view& h, int64_t a, int64_t len) {
  window_run(st, h);
  if (st.lastrec != 0) h.first_kind(a - st.lastrec);
  h.t1_one += len - 1 - ((a == 0) & (len >= 2));  // branch-free: run lengths are erratic
  st.lastrec = a + len - 1;
  if (a - 1 == st.lastgap) {
    if (st.lastline != 0) h.second_kind(a - st.lastline);
    st.lastline = a;
  }
  if (a == 0 && len >= 2) {  // row 1, with lastgap still at its start value 0
    if (st.lastline != 0) h.second_kind(1 - st.lastline);
    st.lastline = 1;
  }
  st.vlen += len;
  h.npoints += len;
}

inline void push_point(point_list& pts, int64_t k, int64_t i, float v) {
  pts.push(static_cast<float>(k + 1), static_cast<float>(i + 1), v);
}

// Counted rows [a, end) outside the window, with their points.
inline void counted_rows(column_state& st, hist_view& h, int64_t a, int64_t end, int64_t k,
                         point_list* pts, const float* values) {
  if (a >= end) return;
  counted_run(st, h, a, end - a);
  if (pts)
    for (int64_t i = a; i < end; ++i) push_point(*pts, k, i, values ? values[i] : 1.0f);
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
  // Where a column recurs rarely (a flow's plot) most words are zero after a zero bit: four
  // such words at a time are passed over without decoding. Only words wholly before row n.
  const int64_t whole = min64(count, (n - r0) / 64);
  for (int64_t wi = 0; wi < count; ++wi) {
    if (carry == 0 && wi + 4 <= whole && (words[wi] | words[wi + 1] | words[wi + 2] | words[wi + 3]) == 0) {
      wi += 3;
      continue;
    }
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
// For four words at once: lane l of the 64 takes byte l / 8 of the packed bytes, and bit l % 8
// of it; the row of byte k, bit b of four words is 8 k + b.
alignas(64) constexpr uint8_t kSpreadBytes[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7};
alignas(64) constexpr uint8_t kBitOfLane[64] = {
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
alignas(32) constexpr uint8_t kEightTimes[32] = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120,
    128, 136, 144, 152, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232, 240, 248};
// Byte l / 8 of the packed bytes in lane l: each of the first eight spread over eight lanes
// (within 128-bit lanes: the byte shuffle of AVX-512 BW, not VBMI's permute).
inline __m512i spread_bytes(__m256i packed) {
  return _mm512_shuffle_epi8(_mm512_broadcastq_epi64(_mm256_castsi256_si128(packed)),
                             _mm512_load_si512(kSpreadBytes));
}
inline int64_t gather_transitions_vbmi2(
    const uint64_t* words, int64_t count, int64_t r0, int64_t n, uint64_t carry, int32_t* pos,
    int64_t cnt) {
  alignas(64) static const uint8_t kIota[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i iota = _mm512_load_si512(kIota);
  // Sixteen rows (bytes, offsets from base) stored at a time, up to c of them.
  auto store_rows = [&](__m512i rows, int64_t base, int c) {
    const __m512i b = _mm512_set1_epi32(static_cast<int32_t>(base));
    _mm512_storeu_si512(pos + cnt, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(rows)), b));
    if (c > 16) {
      _mm512_storeu_si512(pos + cnt + 16, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(rows, 1)), b));
      _mm512_storeu_si512(pos + cnt + 32, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(rows, 2)), b));
      _mm512_storeu_si512(pos + cnt + 48, _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(rows, 3)), b));
    }
    cnt += c;
  };
  auto one_word = [&](int64_t wi) {
    const int64_t base = r0 + wi * 64;
    const uint64_t trans = transitions_of(words[wi], carry, base, n);
    carry = words[wi] >> 63;
    store_rows(_mm512_maskz_compress_epi8(trans, iota), base, __builtin_popcountll(trans));
  };
  int64_t wi = 0;
  // Where transitions are few (a flow's plot: most words hold none or one run), four words whose
  // transitions lie in at most eight bytes take three byte compresses instead of four: the
  // nonzero bytes and their offsets are packed, each spread over eight lanes, and the lanes of
  // the set bits packed. Only words wholly before row n (no mask needed).
  const int64_t whole = min64(count, (n - r0) / 64);
  for (; wi + 4 <= whole; wi += 4) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + wi));
    if (carry == 0 && _mm256_testz_si256(w, w)) continue;  // no transition (the carry stays 0)
    // the bit before each word's first: the word before's last, carry before the first
    const __m256i before = _mm256_srli_epi64(
        _mm256_alignr_epi64(w, _mm256_set1_epi64x(static_cast<long long>(carry << 63)), 3), 63);
    const __m256i trans = _mm256_xor_si256(w, _mm256_or_si256(_mm256_slli_epi64(w, 1), before));
    const __mmask32 nonzero = _mm256_test_epi8_mask(trans, trans);
    if (__builtin_popcount(nonzero) > 8) {
      for (int64_t k = 0; k < 4; ++k) one_word(wi + k);
      continue;
    }
    carry = words[wi + 3] >> 63;
    const __m256i bytes = _mm256_maskz_compress_epi8(nonzero, trans);
    const __m256i offsets =
        _mm256_maskz_compress_epi8(nonzero, _mm256_load_si256(reinterpret_cast<const __m256i*>(kEightTimes)));
    const __mmask64 set = _mm512_test_epi8_mask(spread_bytes(bytes), _mm512_load_si512(kBitOfLane));
    const __m512i lane_rows =
        _mm512_or_si512(spread_bytes(offsets), _mm512_and_si512(iota, _mm512_set1_epi8(7)));
    store_rows(_mm512_maskz_compress_epi8(set, lane_rows), r0 + wi * 64, __builtin_popcountll(set));
  }
  for (; wi < count; ++wi) one_word(wi);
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

/// Where a column's walk stands: its state and the run still open at row a, rows in 32 bits
/// (the fast scan takes fewer than 2^31 vectors). The symmetric scan keeps one for every column
/// between bands, so its size counts: 32 bytes, two to a cache line.
// (Padded, not over-aligned: an over-aligned member makes every column_walk on a worker's stack
// over-aligned, which the address sanitizer's fake stacks get wrong.)
struct open_column {
  int32_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = 0;
  int32_t a = 0;     // first row of the open run
  bool seen = false;
  bool rec = false;  // whether the open run is recurrent
  int32_t unused = 0;  // (to 32 bytes)
  column_state state() const {
    column_state s;
    s.vlen = vlen;
    s.wlen = wlen;
    s.lastrec = lastrec;
    s.lastline = lastline;
    s.lastgap = lastgap;
    s.seen = seen;
    return s;
  }
  void store(const column_state& s) {
    vlen = static_cast<int32_t>(s.vlen);
    wlen = static_cast<int32_t>(s.wlen);
    lastrec = static_cast<int32_t>(s.lastrec);
    lastline = static_cast<int32_t>(s.lastline);
    lastgap = static_cast<int32_t>(s.lastgap);
    seen = s.seen;
  }
};
static_assert(sizeof(open_column) == 32, "a column's state is 32 bytes");

/// The column rules of the reference scan over one column's recurrence bits, run by run. The
/// rows are fed in order, in one piece or several; the open run and the state are carried.
struct column_walk {
  int64_t n, k, lo, hi;  // window rows lo ... hi (none: lo = n)
  open_column col;
  hist_view hv;
  point_list* pts;
  const float* values;

  column_walk(int64_t nvec, int64_t col, int64_t w, worker_hists& h, point_list* points = nullptr,
              const float* vals = nullptr)
      : n(nvec), k(col), lo(nvec), hi(nvec - 1),
        hv{h.V, h.W, h.T1, h.T2, h.WT, h.shared.V, h.shared.W, h.shared.T1, h.shared.T2, h.cap,
           0, 0},
        pts(points), values(vals) {
    if (w > 0) {
      lo = k - w + 1 < 0 ? 0 : k - w + 1;
      hi = w >= n ? n - 1 : min64(n - 1, k + w - 1);
    }
  }
  // `count` words of rows r0 ... ; bits of rows past n - 1 are zero. Row 0 compares with
  // itself. pos: room for 64 count transitions plus kPosRoom.
  void words(const uint64_t* w, int64_t count, int64_t r0, int32_t* pos) {
    if (r0 == 0) col.rec = w[0] & 1;
    const int64_t cnt = gather_transitions(w, count, r0, n, col.rec, pos, 0);
    runs(pos, cnt);
  }
  // The rows where the bits change, found by the caller (ascending, past the open run's
  // start), as `words` would find them.
  void transitions(const int32_t* pos, int64_t cnt) { runs(pos, cnt); }
  void finish(worker_hists& h) {
    runs(&n, 1);
    if (col.vlen > 0) hv.vertical(col.vlen);
    flush(h);
  }
  // Adds the counts held in the walk to the worker's.
  void flush(worker_hists& h) {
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
    column_state s = col.state();
    hist_view h = hv;
    int64_t from = col.a;
    bool r = col.rec;
    const int64_t lo = this->lo, hi = this->hi, k = this->k;
    point_list* const pts = this->pts;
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
          const int64_t end = pos[q];
          if (end > lo && from <= hi) break;  // touches the window
          h.white_and_first_kind(from - prev_end);
          h.second_kind(from - line);
          h.vertical(end - from);
          np += end - from;
          t1 += end - from - 1;
          line = from;
          prev_end = end;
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
      const int64_t end = pos[q];
      if (!r) {
        gap_run(s, h, from, end - from);
      } else if (end <= lo || from > hi) {
        counted_rows(s, h, from, end, k, pts, values);
      } else {
        counted_rows(s, h, from, lo, k, pts, values);
        window_run(s, h);
        counted_rows(s, h, hi + 1, end, k, pts, values);
      }
      from = end;
      r = !r;
    }
    col.store(s);
    hv = h;
    col.a = static_cast<int32_t>(from);
    col.rec = r;
  }
};

// Words of a column walked at once: the room for their transitions (256 KB) is all a walk
// needs. Fewer pieces cost time: 64 words made the band sweep about 5 % slower at 10^5 vectors.
constexpr int64_t kWalkWords = 1024;

// The column pass of column k over its recurrence bits. pos: room for kWalkWords words.
[[maybe_unused]]  // (the threshold unit has no point lists)
void column_events(const uint64_t* bits, int64_t n, int64_t k, int64_t w, worker_hists& h,
                   point_list* pts, const float* values, int32_t* pos) {
  column_walk walk(n, k, w, h, pts, values);
  const int64_t nwords = (n + 63) / 64;
  for (int64_t wi = 0; wi < nwords; wi += kWalkWords)
    walk.words(bits + wi, min64(kWalkWords, nwords - wi), 64 * wi, pos);
  walk.finish(h);
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
