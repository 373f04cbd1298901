// The straightforward recurrence scan: one distance call per visited pair, one thread.
//
// It is kept as the reference that defines the results; the fast kernels must give the
// same histograms, points and progress frames bit for bit.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "kernel/scan_kernel.h"
#include "engine/pair_values.h"
#include "rp/rp.h"

void kernel::reference_scan(const kernel::scan_input& in, kernel::scan_output& out) {
  if (in.missing_col != nullptr || in.missing_row != nullptr) return kernel::missing_scan(in, out);
  const int64_t nvec = in.nvec;
  const size_t size = static_cast<size_t>(std::max<int64_t>(nvec, 0)) + 2;
  for (auto* h : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2})
    h->assign(size, 0);
  out.points.clear();
  out.npoints = 0;
  out.cancelled = false;
  // Without these the embedded vectors reach before the series or nowhere: an empty scan.
  if (in.m < 1 || in.t < 1 || in.ncols < 1) return;

  const pair_values src{in};
  const int64_t w = in.w;
  const int64_t step = nvec / 100;
  int64_t counter = 0;

  for (int64_t k = 0; k < nvec; ++k) {
    if (in.cancel != nullptr && in.cancel->load(std::memory_order_relaxed)) {
      out.cancelled = true;
      out.points.clear();
      out.npoints = counter;
      return;
    }
    // Fewer than 100 vectors: the meter is drawn at every column.
    if (in.progress != nullptr && (step == 0 || k % step == 0))
      kernel::report_progress(in, k, nvec);

    // Diagonal with offset k: the points (j + k, j), always by the recurrence rule.
    int64_t len = 0;
    for (int64_t j = 0; j < nvec - k; ++j) {
      if (in.e > src.recurrence_value(j + k, j)) {
        if (k >= w) ++len;
      } else {
        if (len > 0 && len < nvec) out.histL[len] += 2;
        len = 0;
      }
    }
    if (len > 0 && len < nvec)
      out.histL[len] += 2;
    else if (len == nvec)
      out.histL[nvec] += 1;

    // Column k, by increasing row.
    int64_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = 0;
    bool seen = false;
    for (int64_t i = 0; i < nvec; ++i) {
      float value = 1.0f;
      bool recurs;
      if (in.distplot) {
        if (in.store_points) value = src.plot_value(k, i);
        recurs = true;
      } else {
        recurs = in.e > src.recurrence_value(k, i);
      }
      if (recurs) {
        if (wlen > 0 && seen) out.histW[wlen] += 1;
        wlen = 0;
        seen = true;
        const int64_t off = i - k;
        if (off >= w || -off >= w) {  // outside the Theiler window
          if (in.store_points) {
            out.points.push_back(static_cast<float>(k + 1));
            out.points.push_back(static_cast<float>(i + 1));
            out.points.push_back(value);
          }
          if (lastrec != 0) out.histT1[i - lastrec] += 1;
          ++vlen;
          ++counter;
          if (i - 1 == lastgap) {  // begins a vertical line
            if (lastline != 0) out.histT2[i - lastline] += 1;
            lastline = i;
          }
          lastrec = i;
        }
      } else {
        if (vlen > 0) out.histV[vlen] += 1;
        ++wlen;
        vlen = 0;
        lastgap = i;
      }
    }
    if (vlen > 0) out.histV[vlen] += 1;
  }
  kernel::report_progress(in, nvec, nvec);
  out.npoints = counter;
}
