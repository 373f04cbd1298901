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
#include <string>
#include <vector>

#include "engine/engine.h"
#include "rp/rp.h"
#include "rqa/k2_d2.h"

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

// Where the estimates' lines go: the object's console, or a text that collects them.
struct line_sink {
  const rp_console* console = nullptr;
  std::string* text = nullptr;
};

// One printf-formatted line, at any length.
void say(const line_sink& to, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(const line_sink& to, const char* format, ...) {
  const bool shown = to.console != nullptr && to.console->text != nullptr;
  if (!shown && to.text == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char line[256];
  const int len = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::vector<char> wide;
  const char* done = line;
  if (len >= 0 && static_cast<size_t>(len) >= sizeof line) {
    wide.resize(static_cast<size_t>(len) + 1);
    std::vsnprintf(wide.data(), wide.size(), format, again);
    done = wide.data();
  }
  va_end(again);
  if (len < 0) return;
  if (shown) to.console->text(done);
  if (to.text != nullptr) *to.text += done;
}

void say_fit(const line_sink& to, const engine::scaling_fit& fit) {
  say(to, "startpoint=%d\tstartvalue=%5.3f\n", fit.start, static_cast<double>(fit.start_value));
  say(to, "endpoint=%d\tendvalue=%5.3f\n", fit.end, static_cast<double>(fit.end_value));
}

// The fits of slopes_l, step after step: a search that finds nothing keeps the previous
// step's result.
class slope_steps {
 public:
  explicit slope_steps(int64_t nvec) : nvec_(nvec), end_(static_cast<int>(nvec)) {}

  float step(const std::vector<int64_t>& C, const line_sink& to) {
    const engine::scaling_fit fit =
        engine::fit_scaling_range(C, nvec_, start_, start_value_, end_, end_value_);
    say(to, "smallest dx=%5.3f\n", static_cast<double>(fit.smallest_dx));
    say_fit(to, fit);
    start_ = fit.start;
    start_value_ = fit.start_value;
    end_ = fit.end;
    end_value_ = fit.end_value;
    const float s = engine::scaling_slope(start_, start_value_, end_, end_value_);
    say(to, "slope=%12.9f\n\n", static_cast<double>(s));
    return s;
  }

 private:
  int64_t nvec_;
  int start_ = 0, end_;
  float start_value_ = 0.0f, end_value_ = 0.0f;
};

void show_slopes(const std::vector<float>& list, const line_sink& to) {
  for (size_t i = 0; i < list.size() && i < 20; ++i) {
    if (!(list[i] > -1.0f)) break;
    say(to, "%d\t%12.8f\n", static_cast<int>(i), static_cast<double>(list[i]));
  }
}

float k2_of(const std::vector<int64_t>& C, int64_t nvec, int64_t t, const line_sink& to) {
  const engine::scaling_fit fit =
      engine::fit_scaling_range(C, nvec, 0, 0.0f, static_cast<int>(nvec), 0.0f);
  say(to, "smallest dx=%5.3f\n", static_cast<double>(fit.smallest_dx));
  say_fit(to, fit);
  if (fit.end - fit.start <= 0) return 0.0f;
  return engine::scaling_slope(fit.start, fit.start_value, fit.end, fit.end_value) /
         static_cast<float>(t);
}

// The entry of C that d2 compares (its start point less one), or -1 when there is none: without
// a start point past the first entry there is no count before it to compare.
int d2_entry(const std::vector<int64_t>& C, int64_t nvec, const line_sink& to) {
  const engine::scaling_fit fit = engine::fit_scaling_range(C, nvec, 0, 0.0f, 0, 0.0f);
  say(to, "smallest dx=%5.3f\n", static_cast<double>(fit.smallest_dx));
  if (!fit.start_found || fit.start <= 0) return -1;
  return fit.start - 1;
}

float d2_of(int64_t c1, const std::vector<int64_t>& second, int j) {
  if (j < 0 || static_cast<size_t>(j) + 1 >= second.size()) return 0.0f;
  const int64_t c2 = second[static_cast<size_t>(j)];
  const float q = static_cast<float>(c1) / static_cast<float>(c2);
  return static_cast<float>(std::log(static_cast<double>(q)) / 0.5108256237659907);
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

std::vector<float> slope_thresholds(float e) {
  std::vector<float> thresholds;
  const float last = e + e;
  const float first = static_cast<float>(0.1 * static_cast<double>(e));
  const float step = (last - first) / 10.0f;
  // A zero step (e of 0, or so small that the width rounds away) would never reach the
  // last threshold; like a negative e it makes no step.
  // Near the float range the last threshold and the width overflow to infinity, and the
  // sum would stay at infinity: no more than the eleven steps of a finite e are taken.
  if (!(last < first) && step > 0.0f) {
    for (float ek = first; ek <= last && thresholds.size() < 11; ek += step)
      thresholds.push_back(ek);
  }
  return thresholds;
}

float d2_threshold(float e) {
  return static_cast<float>(static_cast<double>(e) - 0.4 * static_cast<double>(e));
}

threshold_estimates estimate_from_scans(const std::vector<int64_t>& own, int64_t nvec, int64_t t,
                                        const std::vector<float>& thresholds,
                                        const std::vector<const std::vector<int64_t>*>& steps,
                                        const std::vector<int64_t>& second) {
  threshold_estimates r;
  const line_sink to{nullptr, &r.text};
  slope_steps fits(nvec);
  for (size_t k = 0; k < thresholds.size() && k < steps.size(); ++k) {
    say(to, "%s%5.3f\n", "Estimate step e=", static_cast<double>(thresholds[k]));
    r.slopes.push_back(fits.step(*steps[k], to));
  }
  r.thresholds = thresholds;
  std::vector<float> list = r.slopes;
  list.push_back(-1.0f);
  show_slopes(list, to);
  r.k2 = k2_of(own, nvec, t, to);
  say(to, "K2=%12.9f\n", static_cast<double>(r.k2));
  const int j = d2_entry(own, nvec, to);
  r.d2 = j < 0 ? 0.0f : d2_of(own[static_cast<size_t>(j)], second, j);
  say(to, "D2=%12.9f\n", static_cast<double>(r.d2));
  return r;
}

}  // namespace engine

float* rp::slopes_l() {
  slopesL.clear();
  const line_sink to{console, nullptr};
  slope_steps fits(nvec);
  for (float ek : engine::slope_thresholds(e)) {
    say(to, "%s%5.3f\n", "Estimate step e=", static_cast<double>(ek));
    rp plot(x, ncols, static_cast<int>(m), static_cast<int>(t), ek, static_cast<int>(w), silent,
            storeRP, console);
    slopesL.push_back(fits.step(plot.cumhistL, to));
  }
  slopesL.push_back(-1.0f);
  return slopesL.data();
}

void rp::show_slopesL() const { show_slopes(slopesL, line_sink{console, nullptr}); }

float rp::k2() const { return k2_of(cumhistL, nvec, t, line_sink{console, nullptr}); }

float rp::d2() const {
  const int j = d2_entry(cumhistL, nvec, line_sink{console, nullptr});
  if (j < 0) return 0.0f;
  const int64_t c1 = cumhistL[static_cast<size_t>(j)];
  rp plot(x, ncols, static_cast<int>(m), static_cast<int>(t), engine::d2_threshold(e),
          static_cast<int>(w), silent, storeRP, console);
  return d2_of(c1, plot.cumhistL, j);
}
