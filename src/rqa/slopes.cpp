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
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/engine.h"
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

  /// The steepest step (<= 0); the level is a fifth of it.
  float steepest() {
    float dx = 0.0f;
    for (int i = lo_; i < hi_; ++i) {
      const float d = diff(i);
      if (d < dx) dx = d;
    }
    level_ = 0.2f * dx;
    return dx;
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
  float level_ = 0.0f;
};

// One printf-formatted line to the object's console, at any length.
void say(const rp_console* console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(const rp_console* console, const char* format, ...) {
  if (console == nullptr || console->text == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char line[256];
  const int len = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (len >= 0 && static_cast<size_t>(len) >= sizeof line) {
    std::vector<char> wide(static_cast<size_t>(len) + 1);
    std::vsnprintf(wide.data(), wide.size(), format, again);
    console->text(wide.data());
  } else if (len >= 0) {
    console->text(line);
  }
  va_end(again);
}

void say_fit(const rp_console* console, const engine::scaling_fit& fit) {
  say(console, "startpoint=%d\tstartvalue=%5.3f\n", fit.start, static_cast<double>(fit.start_value));
  say(console, "endpoint=%d\tendvalue=%5.3f\n", fit.end, static_cast<double>(fit.end_value));
}

}  // namespace

namespace engine {

scaling_fit fit_scaling_range(const std::vector<int64_t>& C, int64_t nvec, int start_fallback,
                              float start_value_fallback, int end_fallback,
                              float end_value_fallback) {
  scaling_fit fit;
  scaling_range range(C, nvec);
  fit.smallest_dx = range.steepest();
  fit.start = start_fallback;
  fit.start_value = start_value_fallback;
  fit.start_found = range.find_start(fit.start, fit.start_value);
  fit.end = end_fallback;
  fit.end_value = end_value_fallback;
  fit.end_found = range.find_end(fit.start, fit.end, fit.end_value);
  return fit;
}

float scaling_slope(int start, float start_value, int end, float end_value) {
  if (end - start <= 0) return 0.0f;
  return (end_value - start_value) / static_cast<float>(end - start);
}

}  // namespace engine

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
      say(console, "%s%5.3f\n", "Estimate step e=", static_cast<double>(ek));
      rp plot(x, ncols, static_cast<int>(m), static_cast<int>(t), ek, static_cast<int>(w),
              silent, storeRP, console);
      // A search that finds nothing keeps the previous step's result.
      const engine::scaling_fit fit =
          engine::fit_scaling_range(plot.cumhistL, nvec, start, start_value, end, end_value);
      say(console, "smallest dx=%5.3f\n", static_cast<double>(fit.smallest_dx));
      say_fit(console, fit);
      start = fit.start;
      start_value = fit.start_value;
      end = fit.end;
      end_value = fit.end_value;
      const float s = engine::scaling_slope(start, start_value, end, end_value);
      slopesL.push_back(s);
      say(console, "slope=%12.9f\n\n", static_cast<double>(s));
    }
  }
  slopesL.push_back(-1.0f);
  return slopesL.data();
}

void rp::show_slopesL() const {
  for (size_t i = 0; i < slopesL.size() && i < 20; ++i) {
    if (!(slopesL[i] > -1.0f)) break;
    say(console, "%d\t%12.8f\n", static_cast<int>(i), static_cast<double>(slopesL[i]));
  }
}

float rp::k2() const {
  const engine::scaling_fit fit =
      engine::fit_scaling_range(cumhistL, nvec, 0, 0.0f, static_cast<int>(nvec), 0.0f);
  say(console, "smallest dx=%5.3f\n", static_cast<double>(fit.smallest_dx));
  say_fit(console, fit);
  if (fit.end - fit.start <= 0) return 0.0f;
  return engine::scaling_slope(fit.start, fit.start_value, fit.end, fit.end_value) /
         static_cast<float>(t);
}

float rp::d2() const {
  const engine::scaling_fit fit = engine::fit_scaling_range(cumhistL, nvec, 0, 0.0f, 0, 0.0f);
  say(console, "smallest dx=%5.3f\n", static_cast<double>(fit.smallest_dx));
  // Without a start point past the first entry there is no count before it to compare.
  if (!fit.start_found || fit.start <= 0) return 0.0f;
  const int j = fit.start - 1;
  const int64_t c1 = cumhistL[j];
  const float e2 = static_cast<float>(static_cast<double>(e) - 0.4 * static_cast<double>(e));
  rp plot(x, ncols, static_cast<int>(m), static_cast<int>(t), e2, static_cast<int>(w), silent,
          storeRP, console);
  if (static_cast<size_t>(j) + 1 >= plot.cumhistL.size()) return 0.0f;
  const int64_t c2 = plot.cumhistL[j];
  const float q = static_cast<float>(c1) / static_cast<float>(c2);
  return static_cast<float>(std::log(static_cast<double>(q)) / 0.5108256237659907);
}
