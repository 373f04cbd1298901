// Threshold-scan estimates from the cumulative diagonal histogram: the slopes of its
// logarithm over the scaling range (slopes_l, k2) and the D2 estimate (d2).
//
// The scaling range is where ln cumhistL falls at a steady rate: it starts at the first
// step flatter than a fifth of the steepest step and ends before the next step steeper
// than that. Every intermediate value is rounded to float where the estimates have always
// rounded it, because the printed digits depend on it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rp/rp.h"

namespace {

/// ln of a count, taken in double from the count's float value, rounded to float.
float log_count(int64_t c) {
  return static_cast<float>(std::log(static_cast<double>(static_cast<float>(c))));
}

/// The scaling range of one cumulative histogram C, with bounds from the owning object's nvec.
class scaling_range {
 public:
  scaling_range(const std::vector<int64_t>& C, int64_t nvec) : C_(C) {
    const double n = static_cast<float>(nvec);
    lo_ = static_cast<int>(n * 0.1);
    hi_ = static_cast<int>(n * 0.9);
    // d(i) reads C[i + 1]; the last count sits at nvec, before the end mark.
    hi_ = static_cast<int>(std::min<int64_t>(hi_, std::min<int64_t>(nvec, size() - 2)));
  }

  /// Finds the steepest step and the level θ, and prints the steepest-step line.
  void steepest() {
    dx_ = 0.0f;
    for (int i = lo_; i < hi_; ++i) {
      const float d = diff(i);
      if (d < dx_) dx_ = d;
    }
    std::printf("smallest dx=%5.3f\n", static_cast<double>(dx_));
    level_ = 0.2f * dx_;
  }

  /// First i in [lo, hi) whose step is flatter than the level; false when there is none.
  bool find_start(int& point, float& value) const {
    for (int i = lo_; i < hi_; ++i) {
      if (diff(i) > level_) {
        point = i;
        value = log_count(C_[i]);
        return true;
      }
    }
    return false;
  }

  /// From `start` on, the point before the first step steeper than the level.
  bool find_end(int start, int& point, float& value) const {
    for (int q = std::max(start, 0); q < hi_; ++q) {
      if (diff(q) < level_) {
        point = q - 1;
        // A range that ends before the first entry has no value to read.
        value = point >= 0 ? log_count(C_[point]) : 0.0f;
        return true;
      }
    }
    return false;
  }

 private:
  int64_t size() const { return static_cast<int64_t>(C_.size()); }

  float diff(int i) const {
    const double a = std::log(static_cast<double>(static_cast<float>(C_[i + 1])));
    const double b = std::log(static_cast<double>(static_cast<float>(C_[i])));
    return static_cast<float>(a - b);
  }

  const std::vector<int64_t>& C_;
  int lo_ = 0, hi_ = 0;
  float dx_ = 0.0f, level_ = 0.0f;
};

void print_start(int point, float value) {
  std::printf("startpoint=%d\tstartvalue=%5.3f\n", point, static_cast<double>(value));
}

void print_end(int point, float value) {
  std::printf("endpoint=%d\tendvalue=%5.3f\n", point, static_cast<double>(value));
}

float slope(int start, float start_value, int end, float end_value) {
  if (end - start <= 0) return 0.0f;
  return (end_value - start_value) / static_cast<float>(end - start);
}

}  // namespace

float* rp::slopes_l() {
  slopesL.clear();
  const float last = e + e;
  const float first = static_cast<float>(0.1 * static_cast<double>(e));
  const float step = (last - first) / 10.0f;
  // A zero step (e of 0, or so small that the width rounds away) would never reach the
  // last threshold; like a negative e it makes no step.
  if (!(last < first) && step > 0.0f) {
    int start = 0, end = static_cast<int>(nvec);
    float start_value = 0.0f, end_value = 0.0f;
    for (float ek = first; ek <= last; ek += step) {
      std::printf("%s%5.3f\n", "Estimate step e=", static_cast<double>(ek));
      rp plot(x, ncols, static_cast<int>(m), static_cast<int>(t), ek, static_cast<int>(w),
              silent, storeRP);
      scaling_range range(plot.cumhistL, nvec);
      range.steepest();
      // A search that finds nothing keeps the previous step's result.
      range.find_start(start, start_value);
      print_start(start, start_value);
      range.find_end(start, end, end_value);
      print_end(end, end_value);
      const float s = slope(start, start_value, end, end_value);
      slopesL.push_back(s);
      std::printf("slope=%12.9f\n\n", static_cast<double>(s));
    }
  }
  slopesL.push_back(-1.0f);
  return slopesL.data();
}

void rp::show_slopesL() const {
  for (size_t i = 0; i < slopesL.size() && i < 20; ++i) {
    if (!(slopesL[i] > -1.0f)) break;
    std::printf("%d\t%12.8f\n", static_cast<int>(i), static_cast<double>(slopesL[i]));
  }
}

float rp::k2() const {
  scaling_range range(cumhistL, nvec);
  range.steepest();
  int start = 0, end = static_cast<int>(nvec);
  float start_value = 0.0f, end_value = 0.0f;
  if (!range.find_start(start, start_value)) {
    start = 0;
    start_value = 0.0f;
  }
  print_start(start, start_value);
  if (!range.find_end(start, end, end_value)) {
    end = static_cast<int>(nvec);
    end_value = 0.0f;
  }
  print_end(end, end_value);
  if (end - start <= 0) return 0.0f;
  return slope(start, start_value, end, end_value) / static_cast<float>(t);
}

float rp::d2() const {
  scaling_range range(cumhistL, nvec);
  range.steepest();
  int start = 0;
  float start_value = 0.0f;
  // Without a start point past the first entry there is no count before it to compare.
  if (!range.find_start(start, start_value) || start <= 0) return 0.0f;
  const int j = start - 1;
  const int64_t c1 = cumhistL[j];
  const float e2 = static_cast<float>(static_cast<double>(e) - 0.4 * static_cast<double>(e));
  rp plot(x, ncols, static_cast<int>(m), static_cast<int>(t), e2, static_cast<int>(w), silent,
          storeRP);
  if (static_cast<size_t>(j) + 1 >= plot.cumhistL.size()) return 0.0f;
  const int64_t c2 = plot.cumhistL[j];
  const float q = static_cast<float>(c1) / static_cast<float>(c2);
  return static_cast<float>(std::log(static_cast<double>(q)) / 0.5108256237659907);
}
