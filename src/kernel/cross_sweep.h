// The cross band sweep: recurrence plots whose pairs are all computed (cross recurrence
// plots, and blocks of columns of any plot), without a point list.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <omp.h>

#include <cstdint>

#include "kernel/band_diagonals.h"
#include "kernel/band_words.h"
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

// ---- Every pair once, in tiles ---------------------------------------------------------
//
// The columns [kb, ke) are taken kCrossColumns at a time; within such a slice, in bands of
// kBand rows from row 0 down. Each column of the slice computes its band words and walks them
// at once into its open_column state, which it keeps until the slice's last band finishes it.
// The diagonal lines are read off the band words as in the band sweep: ranges of diagonals per
// work item, one shared start column per diagonal. A diagonal meets the slices in column order
// and, within a slice, the bands in row order, so its events still come in column order.
// One (slice, band) step computes its words while the step before reads its diagonals, from
// the other of two band buffers: one barrier a step (a barrier costs a time slice whenever a
// busy machine has taken a worker's core).
//
// So everything that grows with the series is shared and held once (the start of each
// diagonal's open run), and a slice's arrays are bounded; a worker holds its short histograms,
// positions and events only, whatever the length of the series.
//
// A block of columns [kb, ke) with kb > 0 computes column kb - 1 too, in its first slice:
// the runs open there become marked starts, so that a run entering the block is told from one
// starting in it. Runs still open at the block's edges are left to the output's edge arrays,
// as merge_scan_blocks joins them.

// Columns of a slice. The slice's arrays take 320 bytes a column (10 MB); a step of the sweep
// costs a barrier, and on a busy machine a barrier can cost a time slice: 8192 columns made
// CRP at n = 30000 1.7x slower than one slice on 2 threads at load average 7.
constexpr int64_t kCrossColumns = 32768;

/// Step t of a cross band sweep of the columns [kb, ke) (cb: the first computed, kb - 1 for a
/// block after column 0): slice t / nbands, band t % nbands.
struct cross_step {
  int64_t s0, s1;  // the slice's columns
  int64_t a;       // first computed column: s0 - 1, or the column before the block
  int64_t dc0;     // first column with diagonal events
  int64_t band, r0, r1, hn;
  bool last;       // the slice's last band
};

struct cross_plan {
  int64_t n, nw, nbands, kb, ke, cb;
  cross_step at(int64_t t) const {
    cross_step st;
    const int64_t sl = t / nbands;
    st.band = t % nbands;
    st.s0 = kb + sl * kCrossColumns;
    st.s1 = min64(ke, st.s0 + kCrossColumns);
    // The column before the slice gives its first column's diagonals their points before;
    // before the block, it gives the runs entering the block (its own events are all starts).
    st.a = sl == 0 ? cb : st.s0 - 1;
    st.dc0 = sl == 0 ? cb : st.s0;
    st.r0 = st.band * kBand;
    st.r1 = min64(n, st.r0 + kBand);
    st.hn = min64(kBandWords, nw - st.r0 / 64);  // words of the band
    st.last = st.band == nbands - 1;
    return st;
  }
};

// The band words of the 64 computed columns from j0 of step `now` (band_now and top_now hold
// them from column now.a on), walked at once by the slice's columns (cols[j - now.s0]).
template <int NORM, int PLOT>
void make_cross_columns(const band_word_maker<NORM, PLOT>& words, const cross_step& now,
                        int64_t j0, uint64_t* band_now, uint8_t* top_now, open_column* cols,
                        int64_t w, worker_hists& h, int32_t* pos) {
  const int64_t a = now.a, r0 = now.r0, hn = now.hn, n = words.plot_size();
  const int64_t j1 = min64(now.s1, j0 + 64);
  for (int64_t j = j0; j < j1; ++j) {
    uint64_t* wd = &band_now[static_cast<size_t>((j - a) * kBandWords)];
    words.column(j, r0, hn, wd);
    top_now[j - a] = static_cast<uint8_t>(wd[kBandWords - 1] >> 63);
    if (j < now.s0) continue;  // computed for its diagonals only
    open_column& col = cols[j - now.s0];
    if (now.band == 0) col = open_column{};
    uint64_t any = 0;
    for (int64_t hh = 0; hh < hn; ++hh) any |= wd[hh];
    if (any == 0 && !col.rec && !now.last) continue;  // no transition: the state stays
    column_walk walk(n, j, w, h);
    walk.col = col;
    walk.words(wd, hn, r0, pos);
    if (now.last) {
      walk.finish(h);
    } else {
      col = walk.col;
      walk.flush(h);
    }
  }
}

/// Whether the cross band sweep of `in` counts a cross plot's lines by the every rule itself:
/// a whole plot (a block counts by the mirrored rule) of fewer than 2^30 vectors (the events
/// hold a diagonal of 2n - 1 in 31 bits).
inline bool cross_bands_count_every_line(const scan_input& in, bool block) {
  return counts_every_line(in) && !block && in.nvec < (int64_t{1} << 30);
}

/// The sweep of the columns [kb, ke). EVERY (a cross plot by the every rule, where
/// cross_bands_count_every_line says so): the diagonals below the main one too, d = 1 - n ...
/// -max(w, 1), and each line once; diagonal d's open run is kept at start[d + offset]. (A
/// template parameter: the sweep by the mirrored rule compiled with the lower side's code took
/// a quarter longer on one thread.)
template <int NORM, int PLOT, bool EVERY = false>
void scan_cross_bands(const scan_input& in, const scan_ctx& s, scan_output& out, int64_t kb,
                      int64_t ke, bool block) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = max64(w, 0);
  constexpr bool every = EVERY;
  const int64_t offset = every ? n - 1 : 0;
  const int64_t lower_end = min64(0, 1 - kmin);  // below the main one: d < lower_end
  const int64_t nw = (n + 63) / 64;  // words of a column
  const int64_t nbands = (n + kBand - 1) / kBand;
  const int64_t nslices = (ke - kb + kCrossColumns - 1) / kCrossColumns;
  const int64_t cb = kb > 0 && ke > kb ? kb - 1 : kb;  // first column computed
  // The start of a run open at column kb - 1 (entering the block); none without such a column.
  const int64_t entering = cb < kb ? cb : -2;

  progress prog(in, n, static_cast<double>(n) * static_cast<double>(ke - kb));
  cancel_watch cancel(in.cancel);
  const int threads = scan_threads(in);
  const scan_histograms total = reset_scan_output(out, n);
  const scan_edges edges = block ? reset_scan_edges(out, n, kb, ke, true) : scan_edges{};
  const entering_runs entering_block{entering, kb, edges.head};
  int64_t* const points = reset_diag_points(out, n, in.diagonal_points);

  // All buffers are taken here, outside the parallel region, zeroed. A slice's arrays are
  // indexed from its first computed column: at most kCrossColumns + 1 of them.
  const int64_t slots = min64(ke - kb, kCrossColumns) + 1;
  open_column* cols = nullptr;  // the state of the slice's columns between bands
  uint64_t* band[2] = {};       // band[.][c * kBandWords + h]: the band's words of slot c
  uint8_t* top[3] = {};         // the last row of a band, per slot (three bands in turn)
  int64_t* start = nullptr;     // column where diagonal d's open run began, -1 when none
  buffer<worker_hists> hists(static_cast<size_t>(threads));
  buffer<int32_t*> positions(static_cast<size_t>(threads));
  buffer<uint64_t*> events(static_cast<size_t>(threads));
  auto carve = [&](arena& a) {
    cols = a.take<open_column>(static_cast<size_t>(slots));
    for (auto& words : band) words = a.take<uint64_t>(static_cast<size_t>(slots * kBandWords));
    for (auto& row_bits : top) row_bits = a.take<uint8_t>(static_cast<size_t>(slots));
    start = a.take<int64_t>(static_cast<size_t>(n + offset));
    for (int worker = 0; worker < threads; ++worker) {
      hists[worker].take(a, n, total);
      positions[worker] = a.take<int32_t>(static_cast<size_t>(64 * kBandWords + kPosRoom));
      events[worker] = a.take<uint64_t>(static_cast<size_t>(kDiagChunk * kBand + kSlots + 8));
    }
  };
  arena sizing;
  carve(sizing);
  arena mem(sizing.used());
  carve(mem);
  for (int64_t d = 0; d < n + offset; ++d) start[d] = -1;

  // The band's words of each column (the tiles are the band sweep's business).
  const band_word_maker<NORM, PLOT> words(s, n, bits_without_distances<NORM>(s.p, in.e), false);

  const cross_plan plan{n, nw, nbands, kb, ke, cb};
  const int64_t steps = nslices * nbands;

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    worker_hists& h = hists[tid];
    int32_t* pos = positions[static_cast<size_t>(tid)];
    uint64_t* ev = events[static_cast<size_t>(tid)];
    if (tid == 0) prog.draw(false);
    // One pool of work items a step, one barrier: the band words of step t (and the walks of
    // the slice's columns over them), and the diagonals of step t - 1, whose words are in the
    // other band buffer and whose band before left its last rows in a third top array.
    for (int64_t t = 0; t <= steps; ++t) {
      const bool make = t < steps, read = t > 0;
      const cross_step now = plan.at(make ? t : 0), done = plan.at(read ? t - 1 : 0);
      uint64_t* const band_now = band[t & 1];
      const uint64_t* const band_done = band[(t + 1) & 1];
      uint8_t* const top_now = top[t % 3];
      const uint8_t* const top_before = top[(t + 1) % 3];  // step t - 2: the band before done's
      const int64_t groups = make ? (now.s1 - now.a + 63) / 64 : 0;
      // The diagonals through the band's computed columns, in ranges (diagonal d, column - row,
      // takes the points (j, j - d)); each diagonal belongs to one item.
      // By the every rule also those below the main one, [llo, lhi), before them in the items.
      const int64_t dlo = max64(kmin, done.dc0 - done.r1 + 1), dhi = done.s1 - done.r0;  // [dlo, dhi)
      const int64_t llo = done.dc0 - done.r1 + 1, lhi = min64(lower_end, dhi);
      const int64_t lcount = read && every ? max64(lhi - llo, 0) : 0;
      const int64_t dcount = (read ? max64(dhi - dlo, 0) : 0) + lcount;
      const int64_t diag_items = min64(dcount, kDiagPieces * nt);
#pragma omp for schedule(dynamic, 1)
      for (int64_t item = 0; item < groups + diag_items; ++item) {
        if (cancel.stop()) continue;
        // The diagonal ranges first: the larger items, so that the small ones even out the end.
        if (item >= diag_items) {
          make_cross_columns(words, now, now.a + 64 * (item - diag_items), band_now, top_now, cols,
                             w, h, pos);
          continue;
        }
        // Diagonal range `item` of step t - 1: positions [p0, p1) of the lower diagonals and
        // then the upper ones.
        const int64_t p0 = dcount * item / diag_items, p1 = dcount * (item + 1) / diag_items;
        const band_view view{band_done, done.a,     done.r0, top_before,
                             done.a,    done.band > 0, offset};
        for (int side = every ? 0 : 1; side < 2; ++side) {
          const int64_t d0 = side == 0 ? llo + p0 : dlo + max64(p0 - lcount, 0),
                        d1 = side == 0 ? llo + min64(p1, lcount) : dlo + (p1 - lcount);
          if (d0 >= d1) continue;
          const int64_t jfirst = max64(done.dc0, done.r0 + d0),
                        jlast = min64(done.s1 - 1, done.r0 + d1 - 1 + kBand - 1);
          if (points != nullptr)
            band_diagonal_lines<true, EVERY, true>(view, d0, d1, jfirst, jlast, start, h, ev,
                                                   entering_block, points);
          else
            band_diagonal_lines<true, EVERY>(view, d0, d1, jfirst, jlast, start, h, ev,
                                             entering_block);
        }
      }  // (the loop's barrier: the next step overwrites the older band's words)
      if (tid == 0 && read && !cancel.seen()) {
        prog.add((done.r1 - done.r0) * (done.s1 - done.s0));
        prog.draw(false);
      }
    }
  }

  int64_t npoints = 0;
  for (int worker = 0; worker < threads; ++worker) hists[worker].add_to(total, npoints);
  out.npoints = npoints;
  if (cancel.seen()) {
    out.cancelled = true;
    return;
  }
  // Runs that reach the last column: lines of the whole plot, or a block's edges.
  for (int64_t d = kmin; d < ke; ++d) {
    const int64_t began = start[d + offset];
    if (began < 0) continue;  // (entering is a column when there is one)
    if (every || !block) {
      if (every)
        total.L[ke - began] += 1;
      else
        add_line(total.L, ke - began, n);
      if (points != nullptr) points[d] += ke - began;
    } else if (began == entering)
      edges.full[d] = 1;
    else
      edges.tail[d] = ke - began;
  }
  // Runs that reach the last row, below the main diagonal: diagonal d's last column is n - 1 + d.
  if constexpr (EVERY)
    for (int64_t d = 1 - n; d < lower_end; ++d)
      if (start[d + offset] >= 0) total.L[n + d - start[d + offset]] += 1;
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
