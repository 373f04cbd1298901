// The 19 RQA measures of one scanned plot.

#include "rqa/rqa_values.h"

#include <limits>

#include "rp/rp.h"

namespace {

/// `R` is an rp object or an engine::result: both name their fields alike.
template <typename R>
rqa_values measure(const R& r, long l_min, long v_min) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const int64_t n = r.nvec;
  const bool d = r.distplot;
  rqa_values v;
  v.RR = r.RR;
  v.DET = engine::det(r.histL, n, d, l_min);
  v.LAM = engine::lam(r.histV, n, d, v_min);
  v.L = engine::l_mean(r.histL, n, d, l_min);
  v.L_entr = engine::l_entr(r.histL, n, d, l_min);
  v.TT = engine::tt(r.histV, n, d, v_min);
  v.V_entr = engine::v_entr(r.histV, n, d, v_min);
  v.W_mean = engine::w_mean(r.histW, n, d, 0);
  v.W_entr = engine::w_entr(r.histW, n, d, 0);
  v.T1 = r.T1;
  v.T2 = r.T2;
  v.F_min = r.F_min;
  v.L_max = r.L_max;
  v.V_max = r.V_max;
  v.W_max = r.W_max;
  v.W_prob = r.W_prob;

  v.det_rr_defined = v.RR > 0;
  v.det_rr = v.det_rr_defined ? v.DET / v.RR : nan;
  // det(0) is exactly 1 when any point lies on a diagonal line and 0 otherwise, so it tells
  // whether DET had a denominator at all.
  v.lam_det_defined = n >= 0 && engine::det(r.histL, n, d, 0) > 0 && v.DET > 0;
  v.lam_det = v.lam_det_defined ? v.LAM / v.DET : nan;
  v.div_defined = r.DIV > 0;
  v.DIV = v.div_defined ? r.DIV : nan;
  return v;
}

}  // namespace

rqa_values rqa_measure(const rp& plot, long l_min, long v_min) {
  return measure(plot, l_min, v_min);
}

rqa_values rqa_measure(const engine::result& r, long l_min, long v_min) {
  return measure(r, l_min, v_min);
}
