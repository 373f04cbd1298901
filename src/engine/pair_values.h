// The values of one pair of vectors as the reference rules read them: the one compared with
// the threshold, and the one a distance plot stores. Shared by the reference scan and the scan
// of a plot with missing values, which define their results through it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

struct pair_values {
  const kernel::scan_input& in;
  const engine::series_settings second = kernel::second_series(in);  // y's under JRP

  float dist(const float* series_a, int64_t a, const float* series_b, int64_t b) const {
    return kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, series_a + a * in.ncols,
                                 series_b + b * in.ncols);
  }

  // A joint plot's distance of y's vectors a and b, by y's own settings.
  float dist_y(int64_t a, int64_t b) const {
    return kernel::pair_distance(second.norm, second.m, second.t, in.ncols, in.y + a * in.ncols,
                                 in.y + b * in.ncols);
  }

  // Whether the pair of column k, row i recurs. Under JRP when dx < e and not dy >= e2: a NaN
  // dy lets the pair through, a NaN dx never (with e2 = e, "e > (dy > dx ? dy : dx)").
  bool recurs(int64_t k, int64_t i) const {
    switch (in.plottype) {
      case CRP:
        return in.e > dist(in.x, k, in.y, i);
      case JRP:
        return in.e > dist(in.x, k, in.x, i) && !(dist_y(k, i) >= second.e);
      default:
        return in.e > dist(in.x, k, in.x, i);
    }
  }

  // The value a distance plot stores at column k, row i.
  float plot_value(int64_t k, int64_t i) const {
    switch (in.plottype) {
      case CRP:
        return dist(in.x, k, in.y, i);
      case JRP: {
        const float dx = dist(in.x, k, in.x, i);
        const float dy = dist_y(k, i);
        return std::sqrt(dx * dx + dy * dy);
      }
      default:
        return dist(in.x, k, in.x, i);
    }
  }
};

// The bound that a Euclidean sum of squares s >= 0 stays below exactly when e > sqrt(s): the
// smallest float whose square root reaches e (the square root rounds correctly, so it never
// falls as s grows), so that the test needs no square root. 0 when nothing can recur (e <= 0
// or NaN); a NaN sum is below no bound.
inline float square_bound(float e) {
  if (!(e > 0.0f)) return 0.0f;
  if (std::isinf(e)) return e;
  uint32_t low = 0, high = 0x7f800000u;  // +0 ... +inf by their bits, in the order of the values
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    float s;
    std::memcpy(&s, &mid, sizeof s);
    if (std::sqrt(s) >= e)
      high = mid;
    else
      low = mid + 1;
  }
  float bound;
  std::memcpy(&bound, &low, sizeof bound);
  return bound;
}
