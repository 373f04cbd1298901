// A row-range scan of a symmetric plot (scan_input's rows_begin, rows_end) in the band sweep:
// the summaries of its columns' walks over the range and the runs at the range's edges, kept
// for merge_scan_rows.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <omp.h>

#include <cstdint>

#include "engine/row_summary.h"
#include "kernel/column_walk.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

/// The walks of the columns R0 ... n - 1 over the rows of a range from R0 (see column_rows):
/// the columns start there from the neutral state, the landmarks of their rows are noted as
/// they are walked, and each walk's state at the range's end is kept.
struct row_range_walks {
  column_rows* sums = nullptr;  // the walk of column R0 + i over the range
  int64_t n = 0, w = 0, R0 = 0;

  /// Starts the walks: column j's summary and its open run at row R0.
  void begin(open_column* cols) const {
    for (int64_t j = R0; j < n; ++j) {
      begin_column_rows(sums[j - R0], R0);
      cols[j].lastgap = static_cast<int32_t>(sums[j - R0].lastgap);
      cols[j].a = static_cast<int32_t>(R0);
    }
  }

  /// Landmarks of column j's rows from `from` (a range from R0 > 0 only), until settled.
  void note(int64_t j, const uint64_t* words, int64_t count, int64_t from) const {
    if (sums == nullptr || R0 == 0 || column_rows_settled(sums[j - R0])) return;
    int64_t lo = n, hi = n - 1;  // the window, as column_walk sets it
    if (w > 0) {
      lo = j - w + 1 < 0 ? 0 : j - w + 1;
      hi = w >= n ? n - 1 : min64(n - 1, j + w - 1);
    }
    note_column_rows(sums[j - R0], words, count, from, n, lo, hi);
  }

  /// The state column j's walk leaves after rows [R0, end), into its summary.
  void end_walk(int64_t j, const column_state& st, int64_t end, bool finished) const {
    column_rows& sm = sums[j - R0];
    sm.b = end;
    sm.vlen = st.vlen;
    sm.wlen = st.wlen;
    sm.lastrec = st.lastrec;
    sm.lastline = st.lastline;
    sm.lastgap = st.lastgap;
    if (st.seen) sm.flags |= column_rows::kSeen;
    if (finished) sm.flags |= column_rows::kFinished;
  }
};

// The edges of a row-range scan of rows [R0, R1): the column walks packed, and per diagonal
// the run through the range's first row (its head, found along the diagonal; the sweep counted
// it as a line when it ended inside the range, which is taken back) and the run open at the
// diagonal's last row in the range (its tail; kept open even where the diagonal ends).
template <int NORM, int PLOT>
void ranged_edges(const scan_ctx& s, int64_t n, int64_t kmin, int64_t R0, int64_t R1,
                  known_bits known, int threads, const int64_t* start, const column_rows* sums,
                  const scan_histograms& total, scan_output& out) {
  const scan_rows rows = reset_scan_rows(out, n, R0, R1);
  for (int64_t j = R0; j < n; ++j)
    pack_column_rows(sums[j - R0], rows.columns + (j - R0) * column_rows::kFields);
  const int64_t dend = n - R0;  // diagonals with rows in the range: d < n - R0
#pragma omp parallel for num_threads(threads) schedule(dynamic, 256)
  for (int64_t d = kmin; d < dend; ++d) {
    const int64_t rows_d = min64(R1, n - d) - R0;
    if (rows_d <= 0) continue;
    if (start[d] >= 0) {
      rows.tail[d] = min64(R1, n - d) + d - start[d];
      rows.full[d] = start[d] == R0 + d;
    }
    if (rows.full[d]) {
      rows.head[d] = rows_d;
      continue;
    }
    if (R0 == 0) continue;  // (nothing above it to join)
    int64_t len = 0;
    if (known != known_bits::computed) {
      len = known == known_bits::all ? rows_d : 0;
    } else {
      for (int64_t i = 0; i < rows_d; i += 64) {
        const int64_t cnt = min64(64, rows_d - i);
        const uint64_t bits = rec_bits<NORM, PLOT, false>(s, R0 + d + i, R0 + i) & low_bits(cnt);
        const int64_t ones = bits == ~0ULL ? 64 : __builtin_ctzll(~bits);
        len += ones;
        if (ones < cnt) break;
      }
    }
    rows.head[d] = len;
  }
  for (int64_t d = kmin; d < dend; ++d)  // heads that ended inside the range: not lines here
    if (!rows.full[d] && rows.head[d] > 0) total.L[rows.head[d]] -= 2;
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
