// The values of one pair of vectors as the reference rules read them: the one compared with
// the threshold, and the one a distance plot stores. Shared by the reference scan and the scan
// of a plot with missing values, which define their results through it.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

struct pair_values {
  const kernel::scan_input& in;

  float dist(const float* series_a, int64_t a, const float* series_b, int64_t b) const {
    return kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, series_a + a * in.ncols,
                                 series_b + b * in.ncols);
  }

  // The value that decides recurrence at column k, row i. Under JRP the larger of the two
  // distances; "dy > dx ? dy : dx" lets a NaN dy through but never a NaN dx.
  float recurrence_value(int64_t k, int64_t i) const {
    switch (in.plottype) {
      case CRP:
        return dist(in.x, k, in.y, i);
      case JRP: {
        const float dx = dist(in.x, k, in.x, i);
        const float dy = dist(in.y, k, in.y, i);
        return dy > dx ? dy : dx;
      }
      default:
        return dist(in.x, k, in.x, i);
    }
  }

  // The value a distance plot stores at column k, row i.
  float plot_value(int64_t k, int64_t i) const {
    if (in.plottype == JRP) {
      const float dx = dist(in.x, k, in.x, i);
      const float dy = dist(in.y, k, in.y, i);
      return std::sqrt(dx * dx + dy * dy);
    }
    return recurrence_value(k, i);
  }
};
