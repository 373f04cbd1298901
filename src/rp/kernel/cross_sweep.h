// The cross band sweep: recurrence plots whose pairs are all computed (cross recurrence
// plots, and blocks of columns of any plot), without a point list.
//
// Included by scan_kernel.cpp inside its per-instruction-set namespace, after the headers
// before it there: compiled once per instruction set, with its flags.
#pragma once

// ---- Every pair once, in tiles ---------------------------------------------------------
//
// The columns [kb, ke) are taken kCrossColumns at a time; within such a slice, in bands of
// kBand rows from row 0 down. Each column of the slice computes its band words and walks them
// at once into its open_column state, which it keeps until the slice's last band finishes it.
// The diagonal lines are read off the band words as in the band sweep: ranges of diagonals per
// work item, one shared start column per diagonal. A diagonal meets the slices in column order
// and, within a slice, the bands in row order, so its events still come in column order.
//
// So everything that grows with the series is shared and held once (the start of each
// diagonal's open run), and a slice's arrays are bounded; a worker holds its short histograms,
// positions and events only, whatever the length of the series.
//
// A block of columns [kb, ke) with kb > 0 computes column kb - 1 too, in its first slice:
// the runs open there become marked starts, so that a run entering the block is told from one
// starting in it. Runs still open at the block's edges are left to the output's edge arrays,
// as merge_scan_blocks joins them.

constexpr int64_t kCrossColumns = 4096;  // columns of a slice

template <int NORM, int PLOT>
void scan_cross_bands(const scan_input& in, const scan_ctx& s, scan_output& out, int64_t kb,
                      int64_t ke, bool block) {
  const int64_t n = in.nvec;
  const int64_t w = in.w;
  const int64_t kmin = max64(w, 0);
  const int64_t nw = (n + 63) / 64;  // words of a column
  const int64_t nbands = (n + kBand - 1) / kBand;
  const int64_t nslices = (ke - kb + kCrossColumns - 1) / kCrossColumns;
  const int64_t cb = kb > 0 && ke > kb ? kb - 1 : kb;  // first column computed
  // The start of a run open at column kb - 1 (entering the block); none without such a column.
  const int64_t entering = cb < kb ? cb : -2;

  // Constant bits where no distance is needed: -1 none, 0 nothing recurs, 1 all recur.
  const bool nonneg = NORM == kEuclid || NORM == kMax || NORM == kMin || NORM == kOp || NORM == kRr;
  int col_const = -1;
  if (NORM == kRr) col_const = 0.0f < in.e ? 1 : 0;
  if (nonneg && !(in.e > 0.0f)) col_const = 0;

  progress prog(in, n, static_cast<double>(n) * static_cast<double>(ke - kb));
  cancel_watch cancel(in.cancel);
  const int threads = in.threads > 0 ? in.threads : static_cast<int>(max64(1, omp_get_max_threads()));
  const scan_histograms total = reset_scan_output(out, n);
  const scan_edges edges = block ? reset_scan_edges(out, n, kb, ke, true) : scan_edges{};

  // All buffers are taken here, outside the parallel region, zeroed. A slice's arrays are
  // indexed from its first computed column: kCrossColumns + 1 of them.
  const int64_t slots = kCrossColumns + 1;
  open_column* cols = nullptr;  // the state of the slice's columns between bands
  uint64_t* band = nullptr;     // band[c * kBandWords + h]: the band's words of slot c
  uint8_t* top[2] = {};         // the last row of a band, per slot (two bands in turn)
  int64_t* start = nullptr;     // column where diagonal d's open run began, -1 when none
  buffer<counts> hists(static_cast<size_t>(threads));
  buffer<int32_t*> positions(static_cast<size_t>(threads));
  buffer<uint64_t*> events(static_cast<size_t>(threads));
  auto carve = [&](arena& a) {
    cols = a.take<open_column>(static_cast<size_t>(slots));
    band = a.take<uint64_t>(static_cast<size_t>(slots * kBandWords));
    for (auto& row_bits : top) row_bits = a.take<uint8_t>(static_cast<size_t>(slots));
    start = a.take<int64_t>(static_cast<size_t>(n));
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
  for (int64_t d = 0; d < n; ++d) start[d] = -1;

  // The band's words of column j: rows r0 ... r0 + 64 hn - 1, none past n - 1 (only the last
  // word holds such rows), zero words up to kBandWords. The usual embedding dimensions take the
  // column's terms held in registers.
  constexpr bool held = NORM == kEuclid || NORM == kMax || NORM == kMin;
  const int qc = col_const >= 0 || !held ? 0 : s.p.q_count;
  auto band_words = [&](int64_t j, int64_t r0, int64_t hn, uint64_t* wd) {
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
    int32_t* pos = positions[static_cast<size_t>(tid)];
    uint64_t* ev = events[static_cast<size_t>(tid)];
    if (tid == 0) prog.draw(false);
    for (int64_t sl = 0; sl < nslices; ++sl) {
      const int64_t s0 = kb + sl * kCrossColumns, s1 = min64(ke, s0 + kCrossColumns);
      // Computed columns [a, s1): the slice's, and the one before it, whose words give the
      // first column's diagonals their points before (the first slice of a block at column 0
      // has none). Diagonal events from column dc0 on: the column before the block too.
      const int64_t a = sl == 0 ? cb : s0 - 1;
      const int64_t dc0 = sl == 0 ? cb : s0;
      for (int64_t B = 0; B < nbands; ++B) {
        const int64_t r0 = B * kBand, r1 = min64(n, r0 + kBand);
        const int64_t hn = min64(kBandWords, nw - r0 / 64);  // words of the band
        uint8_t* top_now = top[B & 1];
        const uint8_t* top_before = top[(B + 1) & 1];

        // The band's words of the computed columns, 64 columns at a time; the slice's columns
        // walk them at once.
        const int64_t groups = (s1 - a + 63) / 64;
#pragma omp for schedule(dynamic, 1)
        for (int64_t g = 0; g < groups; ++g) {
          if (cancel.stop()) continue;
          const int64_t j0 = a + 64 * g, j1 = min64(s1, j0 + 64);
          for (int64_t j = j0; j < j1; ++j) {
            uint64_t* wd = &band[static_cast<size_t>((j - a) * kBandWords)];
            band_words(j, r0, hn, wd);
            top_now[j - a] = static_cast<uint8_t>(wd[kBandWords - 1] >> 63);
            if (j < s0) continue;  // computed for its diagonals only
            open_column& col = cols[j - s0];
            if (B == 0) col = open_column{};
            uint64_t any = 0;
            for (int64_t hh = 0; hh < hn; ++hh) any |= wd[hh];
            const bool last = B == nbands - 1;
            if (any == 0 && !col.rec && !last) continue;  // no transition: the state stays
            column_walk cw(n, j, w, h);
            cw.col = col;
            cw.words(wd, hn, r0, pos);
            if (last) {
              cw.finish(h);
            } else {
              col = cw.col;
              cw.flush(h);
            }
          }
        }

        // The diagonals through the band's computed columns, in ranges (diagonal d, column -
        // row, takes the points (j, j - d)); each diagonal belongs to one item.
        const int64_t dlo = max64(kmin, dc0 - r1 + 1), dhi = s1 - r0;  // [dlo, dhi)
        const int64_t dcount = max64(dhi - dlo, 0);
        const int64_t diag_items = min64(dcount, kDiagPieces * nt);
#pragma omp for schedule(dynamic, 1)
        for (int64_t piece = 0; piece < diag_items; ++piece) {
          if (cancel.stop()) continue;
          const int64_t d0 = dlo + dcount * piece / diag_items, d1 = dlo + dcount * (piece + 1) / diag_items;
          const int64_t jfirst = max64(dc0, r0 + d0), jlast = min64(s1 - 1, r0 + d1 - 1 + kBand - 1);
          // Columns whose band words hold only diagonals of this range: no mask needed.
          const int64_t inner0 = r0 + d0 + kBand - 1, inner1 = r0 + d1 - 1;
          int64_t* const L = h.L;
          int64_t* const shared_L = h.shared.L;
          const int64_t cap = h.cap;
          static const uint64_t kNone[kBandWords] = {};
          for (int64_t jc = jfirst; jc <= jlast && d0 < d1; jc += kDiagChunk) {
            // Events of kDiagChunk columns in column order, then applied.
            int64_t cnt = 0;
            for (int64_t j = jc; j <= min64(jlast, jc + kDiagChunk - 1); ++j) {
              const uint64_t* cw = &band[static_cast<size_t>((j - a) * kBandWords)];
              // the band words of column j - 1 (none before the first computed column)
              const bool before = j - 1 >= a;
              const uint64_t* pw = before ? &band[static_cast<size_t>((j - 1 - a) * kBandWords)] : kNone;
              // Only the words of rows j - d1 + 1 ... j - d0 hold diagonals of this range.
              const bool inner = j >= inner0 && j <= inner1;
              const int64_t hlo = inner ? 0 : (max64(r0, j - d1 + 1) - r0) >> 6;
              const int64_t hhi = inner ? kBandWords - 1 : (min64(r0 + kBand - 1, j - d0) - r0) >> 6;
              for (int64_t hh = hlo; hh <= hhi; ++hh) {
                const int64_t i0 = r0 + 64 * hh;
                // the point before each row on its diagonal; before row r0: row r0 - 1 of
                // column j - 1, from the band before
                const uint64_t carry = hh > 0 ? pw[hh - 1] >> 63 : (B > 0 && before ? top_before[j - 1 - a] : 0);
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
            int64_t nlong = 0;
            for (int64_t q = 0; q < cnt; ++q) {  // as in the band sweep: no branch on the kind
              const uint64_t event = ev[q];
              const int64_t j = static_cast<int64_t>(event >> 32);
              const int64_t d = static_cast<int64_t>((event >> 1) & 0x7fffffff);
              const int64_t began = start[d];
              if (__builtin_expect(began == entering, 0)) {
                // the end of a run that entered the block (only ends meet a run): its head
                edges.head[d] = j - kb;
                start[d] = -1;
                continue;
              }
              const int64_t len = j - began;
              const int64_t ends = static_cast<int64_t>(event & 1);
              L[min64(len, cap)] += ends << 1;
              ev[nlong] = static_cast<uint64_t>(len);
              nlong += static_cast<int64_t>(len >= cap) & ends;
              start[d] = j | -ends;  // an end: -1
            }
            for (int64_t q = 0; q < nlong; ++q)
              __atomic_fetch_add(&shared_L[ev[q]], 2, __ATOMIC_RELAXED);
          }
        }  // (the loop's barrier: the next band overwrites the band's words)
        if (tid == 0 && !cancel.seen()) {
          prog.add((r1 - r0) * (s1 - s0));
          prog.draw(false);
        }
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
    if (start[d] < 0) continue;  // (entering is a column when there is one)
    if (!block)
      add_line(total.L, ke - start[d], n);
    else if (start[d] == entering)
      edges.full[d] = 1;
    else
      edges.tail[d] = ke - start[d];
  }
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));
}
