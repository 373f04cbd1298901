// The 19 RQA measures of one scanned plot, computed once for every output that shows them.
#pragma once

#include <cstdint>

#include "engine/engine.h"

class rp;

/// The measures of the results row, in its column order, with the three ratios the row may give
/// as "NaN" decided: DET/RR without recurrence points, LAM/DET without diagonal lines, DIV
/// without a diagonal line of length 1 or more. Such a ratio holds NaN and its flag is false.
/// The console report, the results file, sweeps, the surrogate test, the Python module and the
/// R package all read their numbers from here.
struct rqa_values {
  float RR, DET, det_rr, LAM, lam_det;
  int64_t L_max;
  float L, L_entr, DIV;
  int64_t V_max;
  float TT, V_entr, T1, T2;
  int64_t W_max;
  float W_mean, W_entr;
  int64_t W_prob;
  float F_min;
  bool det_rr_defined, lam_det_defined, div_defined;
};

/// The measures of a plot object after its scan, or of a scan's result (the same fields under
/// the same names), with minimal line lengths l_min and v_min.
rqa_values rqa_measure(const rp& plot, long l_min, long v_min);
rqa_values rqa_measure(const engine::result& r, long l_min, long v_min);
