// The fast recurrence scan. Compiled once per instruction set into its own namespace
// (kernel::RP_KERNEL_NS, kernel::avx2 say); dispatch.cpp picks one at run time.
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
// Six sweeps share these pieces, four in this unit and two in threshold_kernel.cpp:
// - the band sweep (band_sweep.h, scan_bands): a recurrence or joint recurrence plot without a
//   point list. Every pair is computed once, in bands of rows, and the column state is carried
//   between bands; the diagonal lines are read off the band words (band_diagonals.h).
// - the cross band sweep (cross_sweep.h, scan_cross_bands): cross recurrence plots and blocks
//   of columns without a point list, on one thread or beyond the workers' memory budget. Every
//   pair, in bands of rows of slices of columns, the diagonal lines read as in the band sweep.
// - the column sweep (column_sweep.h, scan_columns): distance plots, point lists, and the
//   other cross plots and blocks. Whole columns in column order: in a recurrence plot the
//   diagonal lines are read off the same bits (the upper triangle of consecutive columns); a
//   distance plot, whose diagonals alone apply the threshold, gets a diagonal pass of its own
//   that computes 64 points of a diagonal per word.
// - the point sweep (point_sweep.h, scan_point_columns): the point list of a block alone.
// - the threshold sweep (multi_threshold.h, scan_threshold_group): one plot at many thresholds.
// - the key histogram (key_histogram.h, histogram_norm): the counts of the distances.
// Besides them, the recurrence words of consecutive pairs of a diagonal (diagonal_words.h) for
// the engine's passes over whole diagonals.
//
// What is compiled is what runs: the sweeps are made for six norms (order patterns and the RR
// norm take those of the city-block and maximum norms, see swept_norm) and, besides the band
// sweep, for cross and joint plots only (a recurrence plot is a cross plot of a series with
// itself there). Each instantiation costs the first build seconds per instruction set.
//
// The pieces are the headers included below, one job each, in the order they build on each
// other; this file holds the entry point.
#include "kernel/kernel_unit.h"
#include "kernel/kernel_memory.h"
#include "kernel/simd.h"
#include "kernel/norm_keys.h"
#include "kernel/column_walk.h"
#include "kernel/scan_control.h"
#include "kernel/diagonal_runs.h"
#include "kernel/bit_transpose.h"
#include "kernel/band_words.h"
#include "kernel/band_diagonals.h"
#include "kernel/band_row_range.h"
#include "kernel/band_sweep.h"
#include "kernel/cross_sweep.h"
#include "kernel/column_sweep.h"
#include "kernel/sweep_choice.h"
#include "kernel/point_sweep.h"
#include "kernel/diagonal_words.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// The sweep of a plot of norm NORM: the point sweep for a point list alone, else the one
// scan_plot chooses (sweep_choice.h). The point sweep takes a recurrence plot as the cross plot
// of the series with itself, whose rows (s.y) prepared_plot points at the columns' series (s.x).
template <int NORM>
void scan_norm(const scan_input& in, const scan_ctx& s, scan_output& out) {
  if (in.store_points && in.points_only) {
    if (in.plottype == kJrp) return scan_point_columns<NORM, kJrp>(in, s, out);
    return scan_point_columns<NORM, kCrp>(in, s, out);
  }
  switch (in.plottype) {
    case kCrp:
      return scan_plot<NORM, kCrp>(in, s, out);
    case kJrp:
      return scan_plot<NORM, kJrp>(in, s, out);
    default:
      return scan_plot<NORM, kRp>(in, s, out);
  }
}

}  // namespace

void transpose_tile(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line) {
  if (stride == 1 && line == 8) {  // (the transpose in place, as the band's last tiles take it)
    uint64_t a[64];
    std::memcpy(a, src, sizeof a);
    transpose64(a);
    std::memcpy(dst, a, sizeof a);
    return;
  }
  transpose64_lines(src, stride, dst, line);
}

bool counts_own_lines(const scan_input& in) { return counts_lines_itself(in); }

void scan(const scan_input& in, scan_output& out) {
  const int64_t n = in.nvec;
  // Rows are held in 32 bits; a plot of more than 2^31 - 1 vectors a side (4.6e18 pairs) is
  // left to the reference scan rather than miscounted.
  if (n > INT32_MAX - kPosRoom) return reference_scan(in, out);
  if (n < 1) {
    reset_scan_output(out, 0);
    report_progress(in, static_cast<long>(n), static_cast<long>(n));
    return;
  }
  const int norm = in.normtype >= kEuclid && in.normtype <= kRr ? in.normtype : kRr;
  prepared_plot plot(in, norm);
  scan_ctx& s = plot.s;
  s.p.thr = norm == kEuclid ? euclid_bound(in.e) : in.e;
  // A joint plot's second series may have a threshold of its own (and an embedding: see
  // prepared_plot).
  s.p.e2 = in.plottype == kJrp ? second_series(in).e : in.e;
  s.p.thr2 = norm == kEuclid ? euclid_bound(s.p.e2) : s.p.e2;

  switch (swept_norm(norm)) {
    case kEuclid: return scan_norm<kEuclid>(in, s, out);
    case kMax: return scan_norm<kMax>(in, s, out);
    case kMin: return scan_norm<kMin>(in, s, out);
    case kCor: return scan_norm<kCor>(in, s, out);
    case kCos: return scan_norm<kCos>(in, s, out);
    default: return scan_norm<kTan>(in, s, out);
  }
}

}  // namespace RP_KERNEL_NS
}  // namespace kernel
