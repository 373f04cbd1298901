// The choice of sweep for a plot: the band sweep, the cross band sweep or the column sweep.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <cstdint>

#include "kernel/band_sweep.h"
#include "kernel/column_sweep.h"
#include "kernel/cross_sweep.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

/// Whether a plot that the band sweep does not take goes to the cross band sweep: any
/// recurrence plot without a point list, on one thread (where it is the faster) and wherever the
/// workers' own diagonal blocks in the column sweep (thread_diag_bytes a vector each) would pass
/// the caller's budget.
inline bool takes_cross_bands(const scan_input& in, int all_threads) {
  const double budget = scan_state_budget(in);
  const bool over_budget =
      thread_diag_bytes(in) * static_cast<double>(in.nvec) * all_threads > budget;
  return !in.distplot && !in.store_points && (all_threads == 1 || over_budget);
}

/// Scans a plot that the band sweep does not take: the cross band sweep or the column sweep.
/// A recurrence plot comes here as the cross plot of its series with itself (PLOT kCrp).
template <int NORM, int PLOT>
void scan_off_band(const scan_input& in, const scan_ctx& s, scan_output& out) {
  const int64_t n = in.nvec;
  // Columns [kb, ke): the whole plot, or a block of it. A block of a symmetric plot takes the
  // cross band sweep: exact, but it computes both triangles, twice the band sweep's pairs.
  const scan_block cols = scan_block_of(in, n);
  const int64_t kb = cols.begin, ke = cols.end;
  const bool block = cols.block;
  const int all_threads = scan_threads(in);
  // Any other recurrence plot without a point list takes the cross band sweep, whose memory
  // does not grow with the thread count, on one thread (where it is the faster) and wherever
  // the workers' own diagonal blocks here (thread_diag_bytes a vector each) would pass the
  // caller's budget: on several threads the column sweep is the faster (its workers share no
  // state, the cross band sweep's steps share their band words and end in a barrier). This
  // sweep stays for point lists (a column's points come out whole and in column order here,
  // band by band there) and distance plots (their diagonals, counted whole in the block where
  // they start, take rows past the block).
  if (takes_cross_bands(in, all_threads)) {
    if constexpr (PLOT == kCrp)  // (a joint plot is never a cross plot)
      if (cross_bands_count_every_line(in, block))
        return scan_cross_bands<NORM, PLOT, true>(in, s, out, kb, ke, block);
    return scan_cross_bands<NORM, PLOT>(in, s, out, kb, ke, block);
  }
  return scan_columns<NORM, PLOT>(in, s, out, cols, all_threads);
}

/// Whether the sweep that scans `in` counts its lines by the rule `in` asks for: false for a
/// whole cross plot by the every rule that the column sweep takes (it reads the upper triangle
/// alone: the scan then takes the plot and its swapped side, see scan_both_sides).
inline bool counts_lines_itself(const scan_input& in) {
  if (!counts_every_line(in) || (in.store_points && in.points_only)) return true;
  const bool block = scan_block_of(in, in.nvec).block;
  if (block) return true;  // (a block counts by the mirrored rule)
  return takes_cross_bands(in, scan_threads(in)) && cross_bands_count_every_line(in, block);
}

/// Scans a plot with the sweep that suits it (see scan_kernel.cpp), but for the point lists
/// alone (the point sweep). A recurrence or joint plot of whole columns without a point list
/// or distances takes the band sweep; the other sweeps take a recurrence plot as the cross
/// plot of the series with itself (prepared_plot points its rows, s.y, at s.x), and only the
/// band sweep is made for recurrence plots.
template <int NORM, int PLOT>
void scan_plot(const scan_input& in, const scan_ctx& s, scan_output& out) {
  // (a cross plot never takes the band sweep: not even made for it)
  if constexpr (PLOT != kCrp)
    if (!in.distplot && !in.store_points && !scan_block_of(in, in.nvec).block)
      return scan_bands<NORM, PLOT>(in, s, out);
  return scan_off_band<NORM, PLOT == kJrp ? kJrp : kCrp>(in, s, out);
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
