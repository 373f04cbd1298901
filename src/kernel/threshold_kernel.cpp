// The scans of one plot at many thresholds and the histogram of its distance keys. Compiled
// once per instruction set, like scan_kernel.cpp, into the same namespace
// (kernel::RP_KERNEL_NS), from the same headers; a translation unit of its own so that these
// jobs leave the code of the plain scan as the compiler builds it alone (its inlining
// decisions are per unit).
#include "kernel/kernel_unit.h"
#include "kernel/kernel_memory.h"
#include "kernel/simd.h"
#include "kernel/norm_keys.h"
#include "kernel/column_walk.h"
#include "kernel/scan_control.h"
#include "kernel/diagonal_runs.h"
#include "kernel/multi_threshold.h"
#include "kernel/key_histogram.h"
#include "kernel/key_extent.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// The threshold pass computes every pair of a recurrence plot as of a cross plot: it takes the
// cross plot's code, with rows (s.y) that prepared_plot points at the columns' series (s.x).
template <int NORM>
void threshold_group_norm(const scan_input& in, const scan_ctx& s, const float* e, int count,
                          scan_output* out) {
  if (in.plottype == kJrp) return scan_threshold_group<NORM, kJrp>(in, s, e, count, out);
  return scan_threshold_group<NORM, kCrp>(in, s, e, count, out);
}

template <int NORM>
void histogram_plot(const scan_input& in, const scan_ctx& s, float lo, float hi, int shift,
                    int64_t bins, int64_t* hist, int64_t& below, int64_t& counted) {
  switch (in.plottype) {
    case kCrp:
      return histogram_norm<NORM, kCrp>(in, s, lo, hi, shift, bins, hist, below, counted);
    case kJrp:
      return histogram_norm<NORM, kJrp>(in, s, lo, hi, shift, bins, hist, below, counted);
    default:
      return histogram_norm<NORM, kRp>(in, s, lo, hi, shift, bins, hist, below, counted);
  }
}

template <int NORM>
void extent_plot(const scan_input& in, const scan_ctx& s, float hint, key_extent& out) {
  switch (in.plottype) {
    case kCrp:
      return extent_norm<NORM, kCrp>(in, s, hint, out);
    case kJrp:
      return extent_norm<NORM, kJrp>(in, s, hint, out);
    default:
      return extent_norm<NORM, kRp>(in, s, hint, out);
  }
}

}  // namespace

// The caller (run_key_extent) sends Euclidean, maximum and city-block plots of at least one
// vector only.
void key_extent_pass(const scan_input& in, float hint, key_extent& out) {
  prepared_plot plot(in, in.normtype);
  const scan_ctx& s = plot.s;
  switch (in.normtype) {
    case kMax: return extent_plot<kMax>(in, s, hint, out);
    case kMin: return extent_plot<kMin>(in, s, hint, out);
    default: return extent_plot<kEuclid>(in, s, hint, out);
  }
}

// The caller (run_key_histogram) sends Euclidean, maximum and city-block plots of at least
// one vector only.
void key_histogram(const scan_input& in, float lo, float hi, int shift, int64_t bins,
                   int64_t* hist, int64_t& below, int64_t& counted) {
  prepared_plot plot(in, in.normtype);
  const scan_ctx& s = plot.s;
  switch (in.normtype) {
    case kMax: return histogram_plot<kMax>(in, s, lo, hi, shift, bins, hist, below, counted);
    case kMin: return histogram_plot<kMin>(in, s, lo, hi, shift, bins, hist, below, counted);
    default: return histogram_plot<kEuclid>(in, s, lo, hi, shift, bins, hist, below, counted);
  }
}

void scan(const scan_input& in, scan_output& out);

void scan_thresholds(const scan_input& in, const float* e, int count, scan_output* out) {
  const int64_t n = in.nvec;
  // The caller sends only what this pass handles; anything else gets one plain scan each.
  if (n < 1 || n > INT32_MAX - kPosRoom || count < 1 || count > kMaxThresholdGroup ||
      in.distplot || in.store_points || in.block_begin != 0 || in.block_end >= 0) {
    for (int j = 0; j < count; ++j) {
      scan_input one = in;
      one.e = e[j];
      scan(one, out[j]);
    }
    return;
  }
  const int norm = in.normtype >= kEuclid && in.normtype <= kRr ? in.normtype : kRr;
  prepared_plot plot(in, norm);
  const scan_ctx& s = plot.s;

  switch (swept_norm(norm)) {
    case kEuclid: return threshold_group_norm<kEuclid>(in, s, e, count, out);
    case kMax: return threshold_group_norm<kMax>(in, s, e, count, out);
    case kMin: return threshold_group_norm<kMin>(in, s, e, count, out);
    case kCor: return threshold_group_norm<kCor>(in, s, e, count, out);
    case kCos: return threshold_group_norm<kCos>(in, s, e, count, out);
    default: return threshold_group_norm<kTan>(in, s, e, count, out);
  }
}

}  // namespace RP_KERNEL_NS
}  // namespace kernel
