// Diagonal lines of the column sweep: diag_runs for the distance plot's own diagonal pass,
// and the blocks of consecutive columns (diag_block ... diag_merge) that read the lines of a
// recurrence plot off its column bits. The band sweep has its own (band_sweep.h).
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/column_walk.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// Run lengths along one diagonal, for the distance plot's diagonal pass: a line of length n
// (the whole main diagonal) counts once, the others twice, for the line and its mirror image.
struct diag_runs {
  int64_t n;
  int64_t len = 0;
  worker_hists* h;
  void flush() {
    if (len > 0 && len < n) h->line(len, n);
    len = 0;
  }
  void finish() {
    if (len > 0) h->line(len, n);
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
        const int zeros = rest == 0 ? cnt - pos : static_cast<int>(min64(__builtin_ctzll(rest), cnt - pos));
        flush();
        pos += zeros;
      }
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

// A diagonal line, counted in the scan's histogram (serial code only).
inline void add_line(int64_t* L, int64_t len, int64_t n) {
  if (len < n)
    L[len] += 2;
  else
    L[n] += 1;  // the whole main diagonal
}

// The same for a line of diagonal d, its length added to the diagonal's points (points may be
// null: not counted).
inline void add_line(int64_t* L, int64_t* points, int64_t d, int64_t len, int64_t n) {
  add_line(L, len, n);
  if (points != nullptr) points[d] += len;
}

/// Diagonal runs of one contiguous block of columns [k0, k1). Runs that touch the block
/// edges are kept as head (open at k0) and tail (open at k1 - 1) lengths and joined with the
/// neighbouring blocks afterwards, so the result does not depend on the block split.
struct diag_block {
  int64_t k0 = 0, k1 = 0;
  buffer<int32_t> start;  // column where the open run of diagonal d began; -1: before k0
  buffer<int32_t> head, tail;
  buffer<char> full;  // diagonal d recurs at every column of the block
  buffer<uint64_t> win;  // the last column's window of each 64-diagonal chunk
  buffer<int32_t> points;  // the points of the lines closed in the block (when counted)
  // Takes the memory for n diagonals (outside the workers: this may throw); with `counted`,
  // for their points too.
  void allocate(int64_t n, bool counted = false) {
    win.reset(static_cast<size_t>(n / 64 + 1));
    start.reset(static_cast<size_t>(n));
    head.reset(static_cast<size_t>(n));
    tail.reset(static_cast<size_t>(n));
    full.reset(static_cast<size_t>(n));
    points.reset(counted ? static_cast<size_t>(n) : 0);
  }
  // Starts the block of columns [a, b): no run yet.
  void begin(int64_t a, int64_t b) {
    k0 = a;
    k1 = b;
    for (size_t d = 0; d < start.size(); ++d) start[d] = -1;
  }
};

// The diagonal pass from consecutive columns. A point (k, i) of the upper triangle lies on
// diagonal d = k - i; a window of 64 rows ending at row k - D holds diagonals D ... D + 63
// (bit p is diagonal D + 63 - p), and the window of column k - 1 one row higher holds the
// same diagonals, so starts and ends of runs are plain bit operations.
inline uint64_t diag_window(const uint64_t* bits, int64_t k, int64_t D, int64_t kmin) {
  const uint64_t from_kmin = D < kmin ? low_bits(D + 64 - kmin) : ~0ULL;  // diagonals >= kmin
  return window64(bits, k - D - 63) & from_kmin;
}

// Windows of the column before the block, when the block does not start at column 0.
[[maybe_unused]]  // (the threshold unit has its own)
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

// Windows of 64 diagonals decoded at once.
constexpr int64_t kDiagWindows = 64;
constexpr int64_t kDiagRoom = 64 * kDiagWindows + 8;

// starts, ends: room for kDiagRoom diagonals each. SPARSE passes over a window that did not
// change since the last column after one test (worth it where few runs start or end, as at
// most thresholds of the threshold pass). With POINTS, each line closed adds its length to
// the block's points of its diagonal.
template <bool SPARSE = false, bool POINTS = false>
void diag_column(const uint64_t* cur, int64_t k, int64_t kmin, int64_t n, diag_block& B,
                 worker_hists& h, int64_t* starts, int64_t* ends) {
  for (int64_t D0 = kmin / 64 * 64; D0 <= k; D0 += 64 * kDiagWindows) {
    int64_t ns = 0, ne = 0;
    for (int64_t D = D0; D <= k && D < D0 + 64 * kDiagWindows; D += 64) {
      const uint64_t c = diag_window(cur, k, D, kmin);
      const uint64_t p = B.win[D / 64];
      if (SPARSE && c == p) continue;
      B.win[D / 64] = c;
      decode_diagonals(c & ~p, D, starts, ns);
      decode_diagonals(p & ~c, D, ends, ne);
    }
    // A diagonal cannot start and end at the same column, so the order does not matter.
    for (int64_t i = 0; i < ns; ++i) B.start[starts[i]] = static_cast<int32_t>(k);
    for (int64_t i = 0; i < ne; ++i) {
      const int64_t d = ends[i];
      if (B.start[d] < 0) {
        B.head[d] = static_cast<int32_t>(k - B.k0);
      } else {
        h.line(k - B.start[d], n);
        if constexpr (POINTS) B.points[d] += static_cast<int32_t>(k - B.start[d]);
      }
    }
  }
}

// After the last column of a block: the runs still open become tails.
[[maybe_unused]]  // (the threshold unit has its own)
void diag_close(int64_t kmin, diag_block& B) {
  const int64_t k = B.k1 - 1;
  for (int64_t D = kmin / 64 * 64; D <= k; D += 64) {
    uint64_t c = B.win[D / 64];
    while (c) {
      const int64_t d = D + 63 - __builtin_ctzll(c);
      if (B.start[d] < 0)
        B.full[d] = 1;
      else
        B.tail[d] = static_cast<int32_t>(B.k1 - B.start[d]);
      c &= c - 1;
    }
  }
}

// The blocks' runs joined along each diagonal, in column order: a run through a whole block
// carries on into the next. at(B, d): the entry of diagonal d in block B's head, tail and full.
template <class Block, class Entry>
void join_block_runs(const Block* blocks, int nblocks, int64_t kmin, int64_t n, int64_t* L,
                     Entry at, int64_t* points = nullptr) {
  for (int64_t d = kmin; d < n; ++d) {
    int64_t carry = 0;
    for (int b = 0; b < nblocks; ++b) {
      const Block& B = blocks[b];
      if (d >= B.k1 || B.k0 == B.k1) continue;  // diagonal d has no point here
      const size_t e = at(B, d);
      if (B.full[e]) {
        carry += B.k1 - B.k0;
      } else {
        if (carry + B.head[e] > 0) add_line(L, points, d, carry + B.head[e], n);
        carry = B.tail[e];
      }
    }
    if (carry > 0) add_line(L, points, d, carry, n);
  }
}

// The points the blocks counted, added to the scan's (points null: none counted).
inline void add_block_points(const diag_block* blocks, int nblocks, int64_t n, int64_t* points) {
  if (points == nullptr) return;
  for (int b = 0; b < nblocks; ++b)
    for (int64_t d = 0; d < n; ++d) points[d] += blocks[b].points[static_cast<size_t>(d)];
}

[[maybe_unused]]  // (the threshold unit has its own)
void diag_merge(const diag_block* blocks, int nblocks, int64_t kmin, int64_t n,
                int64_t* L, int64_t* points) {
  add_block_points(blocks, nblocks, n, points);
  join_block_runs(blocks, nblocks, kmin, n, L,
                  [](const diag_block&, int64_t d) { return static_cast<size_t>(d); }, points);
}

// The threads' blocks of one block scan joined into the edges of the whole: runs closed
// inside it are counted, runs through its first or last column are kept open.
[[maybe_unused]]  // (not every kernel unit folds blocks)
void diag_fold(const diag_block* blocks, int nblocks, int64_t kmin, int64_t n, int64_t* L,
               const scan_edges& edges, int64_t* points) {
  add_block_points(blocks, nblocks, n, points);
  for (int64_t d = kmin; d < n; ++d) {
    bool through = true;  // every block so far that holds diagonal d recurs at all its columns
    bool seen = false;
    int64_t head = 0, carry = 0;
    for (int b = 0; b < nblocks; ++b) {
      const diag_block& B = blocks[b];
      if (d >= B.k1 || B.k0 == B.k1) continue;  // diagonal d has no point here
      seen = true;
      if (B.full[d]) {
        carry += B.k1 - B.k0;
      } else {
        if (through) {
          head = carry + B.head[d];
          through = false;
        } else if (carry + B.head[d] > 0) {
          add_line(L, points, d, carry + B.head[d], n);
        }
        carry = B.tail[d];
      }
    }
    if (!seen) continue;
    if (through) {
      edges.full[d] = 1;
    } else {
      edges.head[d] = head;
      edges.tail[d] = carry;
    }
  }
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
