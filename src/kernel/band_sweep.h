// The band sweep of recurrence and joint recurrence plots without a point list.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <omp.h>

#include <cstdint>
#include <cstring>

#include "engine/row_summary.h"
#include "kernel/band_diagonals.h"
#include "kernel/band_row_range.h"
#include "kernel/band_words.h"
#include "kernel/bit_transpose.h"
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

constexpr int64_t kOwnGroup = 8;    // the band's own columns walked as one work item
constexpr int64_t kDiagWidth = 4 * kBand;  // diagonals of a range, at least, where it can
constexpr int64_t kTileProbe = 8;   // every kTileProbe-th band tests its tiles in any case
constexpr int64_t kTileWorth = 32;  // tiles tested per tile settled below which it stops
// Words of the band's own columns held at once (64 rows each): the own columns take the rows of
// a stripe of this many column chunks once they are computed, so that their transposed words
// take kBand x kStripeWords words (8 MB), not kBand x n / 64 (128 MB at 10^6 vectors).
constexpr int64_t kStripeWords = 1024;
static_assert(kStripeWords >= kBandWords, "the band's own words lie in its first stripe");

/// The bands a sweep takes: the plot's n vectors in bands of kBand rows, all of them, or the
/// bands [b0, b1) of a row-range scan (rows [R0, R1)).
struct band_plan {
  int64_t n, w, kmin;
  int64_t nw;      // words of a column
  int64_t nbands;  // bands of the plot
  bool ranged;     // a row-range scan
  int64_t b0, b1, R0, R1;

  explicit band_plan(const scan_input& in)
      : n(in.nvec), w(in.w), kmin(max64(in.w, 0)), nw((in.nvec + 63) / 64),
        nbands((in.nvec + kBand - 1) / kBand),
        ranged((in.rows_begin != 0 || in.rows_end >= 0) && !in.diagonal_points) {
    static_assert(kBand == kScanRowStep, "a row range is made of whole bands");
    b0 = ranged ? band_of(in.rows_begin) : 0;
    b1 = ranged && in.rows_end >= 0 ? max64(b0, band_of(in.rows_end)) : nbands;
    R0 = min64(b0 * kBand, n);
    R1 = min64(b1 * kBand, n);
  }
  int64_t band_of(int64_t r) const { return (min64(max64(r, 0), n) + kBand - 1) / kBand; }
};

/// The memory of a band sweep, taken in one piece before the workers start, zeroed.
struct band_arrays {
  open_column* cols = nullptr;  // the state of every column between bands
  uint64_t* band = nullptr;     // band[j * kBandWords + h]: the band's words of column j
  uint64_t* own = nullptr;      // the band's own columns, the rows of one stripe, eight
                                // columns side by side: see band_stripe::own_at
  uint8_t* top[2] = {};         // the last row of a band, per column (two bands in turn)
  int64_t* start = nullptr;     // column where diagonal d's open run began, -1 when none
  int64_t* points = nullptr;    // the scan's diagonal points, or null (each diagonal one item's)
  column_rows* sums = nullptr;  // a row range: the walk of column R0 + i over it
  buffer<worker_hists> hists;         // per worker
  buffer<int32_t*> positions;   // per worker: a column walk's transitions
  buffer<uint64_t*> events;     // per worker: diagonal events
  buffer<uint64_t*> column_words;  // per worker: an own column's words in walking order

  explicit band_arrays(int threads)
      : hists(static_cast<size_t>(threads)), positions(static_cast<size_t>(threads)),
        events(static_cast<size_t>(threads)), column_words(static_cast<size_t>(threads)) {}

  void carve(arena& a, const band_plan& p, const scan_histograms& total) {
    const int64_t n = p.n;
    cols = a.take<open_column>(static_cast<size_t>(n));
    band = a.take<uint64_t>(static_cast<size_t>(n * kBandWords));
    own = a.take<uint64_t>(static_cast<size_t>(kBand * min64(p.nw, kStripeWords)));
    for (auto& row_bits : top) row_bits = a.take<uint8_t>(static_cast<size_t>(n));
    start = a.take<int64_t>(static_cast<size_t>(n));
    if (p.ranged) sums = a.take<column_rows>(static_cast<size_t>(n - p.R0));
    for (size_t worker = 0; worker < hists.size(); ++worker) {
      hists[worker].take(a, n, total);
      positions[worker] = a.take<int32_t>(static_cast<size_t>(64 * kWalkWords + kPosRoom));
      events[worker] = a.take<uint64_t>(static_cast<size_t>(kDiagChunk * kBand + kSlots + 8));
      column_words[worker] = a.take<uint64_t>(static_cast<size_t>(kWalkWords));
    }
  }
};

/// One stripe of one band: the band's rows [r0, r0 + kBand) of every column from r0 on, and the
/// rows of the stripe's column chunks [s0, s0 + sw) below it, which the band's own columns take.
/// Its work: the chunks of 64 columns (first loop), then the own columns in groups of kOwnGroup
/// and, after the last stripe, the diagonals through the band in ranges (second loop).
struct band_stripe {
  int64_t B, r0;
  int64_t c0;  // first word (and column chunk) of the band
  int64_t hn;  // words of the band
  int64_t s0, sw;
  bool last;   // the band's last stripe
  int64_t own_cols, own_items;
  int64_t dcount, diag_items;  // diagonals through the band, and their ranges

  band_stripe(const band_plan& p, int64_t band, int64_t first_chunk, int nt)
      : B(band), r0(band * kBand), c0(band * kBand / 64), hn(min64(kBandWords, p.nw - c0)),
        s0(first_chunk), sw(min64(kStripeWords, p.nw - first_chunk)), last(s0 + sw == p.nw),
        own_cols(min64(kBand, p.n - r0)), own_items((own_cols + kOwnGroup - 1) / kOwnGroup),
        dcount(max64(p.n - r0 - p.kmin, 0)) {
    // Ranges of diagonals: up to kDiagPieces a worker, but none narrower than kDiagWidth
    // unless each worker would have none. A range's columns reach kBand - 1 past its last
    // diagonal, and those edge columns (masked, word by word) cost about as much as the
    // range's own columns again where ranges are narrower than a band: eight ranges a
    // worker made the diagonals' work at 10^5 vectors twice that of one worker from 15
    // workers on.
    diag_items = last ? min64(dcount, max64(nt, min64(kDiagPieces * nt, dcount / kDiagWidth))) : 0;
  }

  // Word s0 + k of own column r0 + jj. A group of eight columns is one piece, each word of the
  // eight one cache line: a transposed tile fills whole lines, a group is read in order.
  uint64_t& own_at(uint64_t* own, int64_t jj, int64_t k) const {
    return own[static_cast<size_t>((((jj >> 3) * sw + k) << 3) + (jj & 7))];
  }

};

/// What one worker of a band sweep holds.
struct band_worker {
  int tid, nt;
  worker_hists& h;
  int32_t* pos;
  uint64_t* colbuf;
  uint64_t* ev;
  // Tiles this worker tested in the band before, and how many of them the test settled.
  // Where it settles almost none (noise, a random walk), the test is left out until the next
  // probe band, so that it costs next to nothing where it cannot help.
  int64_t tested = 0, settled = 0;
};

/// The symmetric sweep (see above), stage by stage; run() is one worker's part.
template <int NORM, int PLOT>
class band_sweep {
 public:
  band_sweep(const scan_input& in, const scan_ctx& s, const band_plan& plan, band_arrays& a,
             int threads, progress& prog, cancel_watch& cancel)
      : plan_(plan), a_(a), walks_{a.sums, plan.n, plan.w, plan.R0},
        known_(bits_without_distances<NORM>(s.p, in.e)), words_(s, plan.n, known_, true),
        chunk_shares_(threads), item_shares_(threads),
        item_starts_(static_cast<size_t>(threads) + 1), prog_(prog), cancel_(cancel) {}

  known_bits known() const { return known_; }
  const row_range_walks& walks() const { return walks_; }

  /// Worker tid of nt: every band, stripe by stripe.
  void run(int tid, int nt) {
    band_worker wk{tid,
                   nt,
                   a_.hists[tid],
                   a_.positions[static_cast<size_t>(tid)],
                   a_.column_words[static_cast<size_t>(tid)],
                   a_.events[static_cast<size_t>(tid)]};
    if (tid == 0) prog_.draw(false);
    for (int64_t B = plan_.b0; B < plan_.b1; ++B) {
      const bool test_tiles =
          words_.tiled() && (B % kTileProbe == 0 || wk.settled * kTileWorth >= wk.tested);
      wk.tested = 0;
      wk.settled = 0;
      // The rows below the band in stripes of kStripeWords column chunks: the own columns take
      // a stripe's rows as soon as it is computed, so that their words are held for one stripe.
      for (int64_t s0 = B * kBand / 64; s0 < plan_.nw; s0 += kStripeWords) {
        const band_stripe st(plan_, B, s0, nt);
#pragma omp single
        {
          chunk_shares_.share_out(nt, st.s0, st.s0 + st.sw);
          share_items(st, nt);
        }
        for (int64_t ci = 0; chunk_shares_.take(tid, nt, ci);) {
          if (cancel_.stop()) continue;
          make_chunk(wk, st, ci, test_tiles);
        }
#pragma omp barrier
        // Then, from one pool of work items: the band's own columns, the stripe's rows, in
        // groups of kOwnGroup; and after the last stripe the diagonals through the band, in
        // ranges. Each diagonal belongs to one item.
        for (int64_t v = 0; item_shares_.take(tid, nt, v);) {
          const int64_t item = item_of(st, v, nt);
          if (cancel_.stop()) continue;
          if (item < st.own_items)
            walk_own_group(wk, st, item);
          else
            diagonal_range(wk, st, item - st.own_items);
        }
#pragma omp barrier
        // (the next band overwrites the band's words)
      }
      if (tid == 0 && !cancel_.seen()) {
        const int64_t r0 = B * kBand;
        const double rest = static_cast<double>(plan_.n - r0),
                     after = static_cast<double>(max64(plan_.n - r0 - kBand, 0));
        prog_.add(static_cast<int64_t>(rest * rest - after * after));
        prog_.draw(false);
      }
    }
  }

 private:
  // The second loop's items in shares: worker t's own items [own_items t / nt, ...) and
  // diagonal ranges [diag_items t / nt, ...) (beside its columns in the first loop), as items
  // [item_starts_[t], item_starts_[t + 1]), the ranges at the end its worker takes first: the
  // others take the small own items from the other end, so that no worker is left with a whole
  // range while the others wait.
  void share_items(const band_stripe& st, int nt) {
    for (int t = 0; t <= nt; ++t)
      item_starts_[static_cast<size_t>(t)] = st.own_items * t / nt + st.diag_items * t / nt;
    for (int t = 0; t < nt; ++t)  // (each part exactly the worker's items)
      item_shares_.set(t, item_starts_[static_cast<size_t>(t)],
                       item_starts_[static_cast<size_t>(t) + 1]);
  }

  // The item (an own group below own_items, else a diagonal range) at share position v.
  int64_t item_of(const band_stripe& st, int64_t v, int nt) const {
    int t = 0;
    while (v >= item_starts_[static_cast<size_t>(t) + 1]) ++t;
    const int64_t own0 = st.own_items * t / nt, own1 = st.own_items * (t + 1) / nt;
    const int64_t diag0 = st.diag_items * t / nt, ndiag = st.diag_items * (t + 1) / nt - diag0;
    const int64_t k = v - item_starts_[static_cast<size_t>(t)];
    if ((t & 1) == 0)  // (from the front)
      return k < ndiag ? st.own_items + diag0 + k : own0 + (k - ndiag);
    return k < own1 - own0 ? own0 + k : st.own_items + diag0 + (k - (own1 - own0));
  }

  uint64_t* band_words_of(int64_t j) const {
    return &a_.band[static_cast<size_t>(j * kBandWords)];
  }

  // The band's words of the 64 columns of chunk ci, their last rows, the own columns' words
  // (the chunks of the band's first kBandWords words: copied; the rest: transposed into place)
  // and the walks of the columns past the band over the band's rows.
  void make_chunk(band_worker& wk, const band_stripe& st, int64_t ci, bool test_tiles) {
    const int64_t n = plan_.n, r0 = st.r0, hn = st.hn;
    const int64_t j0 = ci * 64, j1 = min64(n, j0 + 64);
    uint8_t* top_now = a_.top[st.B & 1];
    for (int64_t j = j0; j < j1;) {
      const int64_t jn = min64(j1, j + kBoxRows);  // (j0 is a whole number of groups)
      uint64_t far = 0, near = 0;
      if (test_tiles) {
        words_.tiles(j / kBoxRows, r0, hn, far, near);
        const int64_t here = __builtin_popcountll(far | near);
        wk.tested += 4 * hn;
        wk.settled += here;
        // Below a quarter of the rows settled, whole words computed at once cost less than
        // the rows left computed 16 at a time.
        if (here < hn) far = near = 0;
      }
      if (far | near) {
        uint8_t open_groups[64];
        const int nopen = open_row_groups(far, near, 4 * hn, open_groups);
        words_.group(j, jn, r0, hn, near, open_groups, nopen, band_words_of(j));
      } else {
        for (int64_t jj = j; jj < jn; ++jj) words_.column(jj, r0, hn, band_words_of(jj));
      }
      for (; j < jn; ++j) top_now[j] = static_cast<uint8_t>(band_words_of(j)[kBandWords - 1] >> 63);
    }
    if (ci < st.c0 + kBandWords) {  // the band's own columns: finished in the second loop
      for (int64_t j = j0; j < j1; ++j)
        for (int64_t hh = 0; hh < hn; ++hh) st.own_at(a_.own, j - r0, hh) = band_words_of(j)[hh];
      return;
    }
    for (int64_t j = j0; j < j1; ++j) walk_past_band(wk, st, j);
    transpose_to_own(st, ci, j0, j1);
  }

  // Column j past the band takes the band's rows now.
  void walk_past_band(band_worker& wk, const band_stripe& st, int64_t j) {
    const uint64_t* wd = band_words_of(j);
    walks_.note(j, wd, st.hn, st.r0);
    uint64_t any = 0;
    for (int64_t hh = 0; hh < st.hn; ++hh) any |= wd[hh];
    open_column& col = a_.cols[j];
    if (any == 0 && !col.rec) return;  // no transition: the column's state stays
    column_walk walk(plan_.n, j, plan_.w, wk.h);
    walk.col = col;
    if (st.B == plan_.b0 && st.r0 > 0) walk.col.rec = wd[0] & 1;  // (the range's first row)
    walk.words(wd, st.hn, st.r0, wk.pos);
    col = walk.col;
    walk.flush(wk.h);
  }

  // The band's columns get their rows in chunk ci here: the chunk's words, transposed.
  void transpose_to_own(const band_stripe& st, int64_t ci, int64_t j0, int64_t j1) const {
    const int64_t n = plan_.n, r0 = st.r0;
    uint64_t tile[64];
    for (int64_t hh = 0; hh < st.hn; ++hh) {
      if (j1 - j0 == 64 && r0 + 64 * (hh + 1) <= n) {  // (own_at: eight words a line)
        transpose64_lines(&a_.band[static_cast<size_t>(j0 * kBandWords + hh)], kBandWords,
                          &st.own_at(a_.own, 64 * hh, ci - st.s0), 8 * st.sw);
        continue;
      }
      uint64_t any = 0;
      for (int64_t c = 0; c < 64; ++c) {
        tile[c] = j0 + c < n ? a_.band[static_cast<size_t>((j0 + c) * kBandWords + hh)] : 0;
        any |= tile[c];
      }
      if (any) transpose64(tile);  // (an empty tile is its own transpose)
      for (int64_t b = 0; b < 64; ++b) {
        const int64_t col = r0 + 64 * hh + b;
        if (col < n) st.own_at(a_.own, col - r0, ci - st.s0) = tile[b];
      }
    }
  }

  // The own columns of one group walk the stripe's rows; after the last stripe they are
  // finished.
  void walk_own_group(band_worker& wk, const band_stripe& st, int64_t item) {
    const int64_t n = plan_.n;
    for (int64_t jj = item * kOwnGroup; jj < min64(st.own_cols, (item + 1) * kOwnGroup); ++jj) {
      const int64_t j = st.r0 + jj;
      column_walk walk(n, j, plan_.w, wk.h);
      walk.col = a_.cols[j];
      for (int64_t k0 = 0; k0 < st.sw; k0 += kWalkWords) {
        const int64_t count = min64(kWalkWords, st.sw - k0);
        for (int64_t k = 0; k < count; ++k) wk.colbuf[k] = st.own_at(a_.own, jj, k0 + k);
        walks_.note(j, wk.colbuf, count, 64 * (st.s0 + k0));
        if (st.B == plan_.b0 && st.r0 > 0 && st.s0 == st.c0 && k0 == 0)
          walk.col.rec = wk.colbuf[0] & 1;
        walk.words(wk.colbuf, count, 64 * (st.s0 + k0), wk.pos);
      }
      if (st.last) {
        walk.finish(wk.h);
        if (plan_.ranged) walks_.end_walk(j, walk.col.state(), n, true);
      } else {
        a_.cols[j] = walk.col;
        walk.flush(wk.h);
      }
    }
  }

  // Diagonal range `piece` of the band's last stripe.
  void diagonal_range(band_worker& wk, const band_stripe& st, int64_t piece) {
    const int64_t r0 = st.r0, kmin = plan_.kmin;
    const int64_t d0 = kmin + st.dcount * piece / st.diag_items,
                  d1 = kmin + st.dcount * (piece + 1) / st.diag_items;
    const int64_t jfirst = r0 + d0, jlast = min64(plan_.n - 1, r0 + d1 - 1 + kBand - 1);
    const band_view view{band_words_of(r0), r0, r0, a_.top[(st.B + 1) & 1], 0, st.B > plan_.b0};
    if (a_.points != nullptr)
      band_diagonal_lines<false, false, true>(view, d0, d1, jfirst, jlast, a_.start, wk.h, wk.ev,
                                       entering_runs{}, a_.points);
    else
      band_diagonal_lines<false>(view, d0, d1, jfirst, jlast, a_.start, wk.h, wk.ev,
                                 entering_runs{});
  }

  const band_plan& plan_;
  band_arrays& a_;
  const row_range_walks walks_;
  const known_bits known_;
  const band_word_maker<NORM, PLOT> words_;
  work_shares chunk_shares_, item_shares_;
  buffer<int64_t> item_starts_;
  progress& prog_;
  cancel_watch& cancel_;
};

template <int NORM, int PLOT>
void scan_bands(const scan_input& in, const scan_ctx& s, scan_output& out) {
  const band_plan plan(in);
  const int64_t n = plan.n, R0 = plan.R0, R1 = plan.R1;
  const double rest0 = static_cast<double>(n - R0), rest1 = static_cast<double>(n - R1);
  progress prog(in, n, rest0 * rest0 - rest1 * rest1);
  cancel_watch cancel(in.cancel);
  const int threads = scan_threads(in);
  const scan_histograms total = reset_scan_output(out, n);

  band_arrays a(threads);
  arena sizing;
  a.carve(sizing, plan, total);
  arena mem(sizing.used());
  a.carve(mem, plan, total);
  for (int64_t d = 0; d < n; ++d) a.start[d] = -1;
  a.points = reset_diag_points(out, n, in.diagonal_points);
  band_sweep<NORM, PLOT> sweep(in, s, plan, a, threads, prog, cancel);
  if (plan.ranged) sweep.walks().begin(a.cols);

#pragma omp parallel num_threads(threads)
  sweep.run(omp_get_thread_num(), omp_get_num_threads());

  // A row range: the columns past it walk their open run to its last row.
  for (int64_t j = R1; plan.ranged && R1 > R0 && j < n && !cancel.seen(); ++j) {
    column_walk walk(n, j, plan.w, a.hists[0]);
    walk.col = a.cols[j];
    const int32_t end = static_cast<int32_t>(R1);
    walk.transitions(&end, 1);
    walk.flush(a.hists[0]);
    sweep.walks().end_walk(j, walk.col.state(), R1, false);
  }
  int64_t npoints = 0;
  for (int worker = 0; worker < threads; ++worker) a.hists[worker].add_to(total, npoints);
  out.npoints = npoints;
  if (cancel.seen()) {
    out.cancelled = true;
    return;
  }
  if (plan.ranged) {
    ranged_edges<NORM, PLOT>(s, n, plan.kmin, R0, R1, sweep.known(), threads, a.start, a.sums,
                             total, out);
  } else {
    for (int64_t d = plan.kmin; d < n; ++d) {  // runs that reach the last column
      if (a.start[d] < 0) continue;
      add_line(total.L, n - a.start[d], n);
      if (a.points != nullptr) a.points[d] += n - a.start[d];
    }
  }
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
