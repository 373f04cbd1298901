// What a unit of the plain scan holds: the pieces of the sweeps, inside the unit's anonymous
// namespace (compiled once per instruction set, with its flags), and scan_norm, the scan of
// one plot under one norm. The norms are shared out between two units, scan_kernel.cpp (the
// entry point, the norms of differences) and scan_product_norms.cpp (the norms of products
// and the constant one), so that the two halves of a kernel compile side by side.
#pragma once

#include "rp/kernel/kernel_unit.h"

namespace RP_KERNEL_NS {
namespace {

#include "rp/kernel/kernel_memory.h"
#include "rp/kernel/simd.h"
#include "rp/kernel/norm_keys.h"
#include "rp/kernel/column_walk.h"
#include "rp/kernel/scan_control.h"
#include "rp/kernel/diagonal_runs.h"
#include "rp/kernel/band_sweep.h"
#include "rp/kernel/cross_sweep.h"
#include "rp/kernel/column_sweep.h"
#include "rp/kernel/point_sweep.h"

// The scan of a plot of at least one vector under NORM: the series prepared, then the sweep
// the plot takes.
template <int NORM>
void scan_norm(const scan_input& in, scan_output& out) {
  prepared_plot plot(in, NORM);
  scan_ctx& s = plot.s;
  s.p.thr = NORM == kEuclid ? euclid_bound(in.e) : in.e;
  if (in.store_points && in.points_only) {
    switch (in.plottype) {
      case kCrp: return scan_point_columns<NORM, kCrp>(in, s, out);
      case kJrp: return scan_point_columns<NORM, kJrp>(in, s, out);
      default: return scan_point_columns<NORM, kRp>(in, s, out);
    }
  }
  switch (in.plottype) {
    case kCrp: return scan_columns<NORM, kCrp>(in, s, out);
    case kJrp: return scan_columns<NORM, kJrp>(in, s, out);
    default: return scan_columns<NORM, kRp>(in, s, out);
  }
}

}  // namespace

// The correlation, cosine, Tanimoto and constant norms (scan_product_norms.cpp); `norm` is
// one of them.
void scan_product_norm(const scan_input& in, int norm, scan_output& out);

}  // namespace RP_KERNEL_NS
