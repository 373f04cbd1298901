// Correlation-sum slopes, K2 and D2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"
#include "rqa/k2_d2.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

/// 0, 1, 0, 1, ...: every pair recurs below a threshold above 1, only pairs at an even
/// distance below a threshold of 1 or less.
std::vector<float> alternating(int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i % 2);
  return x;
}

/// An object of nvec = 20 whose cumhistL falls by the given log steps: entry i is
/// exp(level[i]) rounded, with level[20] = 10 (large enough counts that rounding them does
/// not show in three decimals) and level[i] = level[i + 1] - step[i].
std::unique_ptr<rp> with_log_steps(const std::vector<double>& step, int t = 1) {
  auto p = std::make_unique<rp>(alternating(20), 1, 1, 1, 1.5f, 1, 1, 0, standard_console());
  p->t = t;
  std::vector<double> level(21);
  level[20] = 10;
  for (int i = 19; i >= 0; --i) level[i] = level[i + 1] - step[i];
  p->cumhistL.assign(22, -1);
  for (int i = 0; i <= 20; ++i) p->cumhistL[i] = std::llround(std::exp(level[i]));
  return p;
}

/// steps[i] for i in [from, to) set to v; the rest left as they are.
std::vector<double> steps(std::vector<double> s, int from, int to, double v) {
  for (int i = from; i < to; ++i) s[i] = v;
  return s;
}

}  // namespace

TEST(slopes_test, k2_scaling_range_and_its_defaults) {
  // The search looks at steps 2 .. 17 of nvec = 20 and keeps those flatter than a fifth of
  // the steepest one.
  const std::vector<double> steep(20, -2.0);
  struct row {
    const char* name;
    std::vector<double> steps;
    int t;
    const char* printed;
    float k2;
  } rows[] = {
      {"steady between two steep parts", steps(steep, 3, 10, -0.1), 2,
       "smallest dx=-2.000\nstartpoint=3\tstartvalue=30.700\nendpoint=9\tendvalue=30.100\n",
       -0.05f},
      {"no end: end point nvec, end value 0", steps(steep, 3, 20, -0.1), 1,
       "smallest dx=-2.000\nstartpoint=3\tstartvalue=11.700\nendpoint=20\tendvalue=0.000\n",
       (0.0f - 11.7f) / 17.0f},
      {"no start: the end search stops at once before entry 0", std::vector<double>(20, -0.7),
       1, "smallest dx=-0.700\nstartpoint=0\tstartvalue=0.000\nendpoint=-1\tendvalue=0.000\n",
       0.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto p = with_log_steps(r.steps, r.t);
    CaptureStdout();
    const float k2 = p->k2();
    EXPECT_EQ(GetCapturedStdout(), r.printed);
    EXPECT_NEAR(k2, r.k2, 1e-5);
  }
}

TEST(slopes_test, k2_and_d2_of_a_computed_plot) {
  // Every pair recurs at e = 1.5: cumhistL[i] = (20 - i)(21 - i). The steps flatter than a
  // fifth of the steepest, ln(2/4), run from 2 to 5.
  rp p(alternating(20), 1, 1, 1, 1.5f, 1, 1, 0, standard_console());
  CaptureStdout();
  const float k2 = p.k2();
  EXPECT_EQ(GetCapturedStdout(),
            "smallest dx=-0.693\nstartpoint=2\tstartvalue=5.835\nendpoint=5\tendvalue=5.481\n");
  EXPECT_NEAR(k2, (std::log(240.0) - std::log(342.0)) / 3, 1e-6);

  // D2 compares entry 1 with a plot at 0.9, where only the even diagonals recur:
  // 380 segments against 2 * (18 + 16 + ... + 2) = 180.
  CaptureStdout();
  const float d2 = p.d2();
  EXPECT_EQ(GetCapturedStdout(), "smallest dx=-0.693\n");
  EXPECT_FLOAT_EQ(d2, std::log(380.0f / 180.0f) / std::log(5.0 / 3.0));
}

TEST(slopes_test, d2_without_a_start_point_past_the_first_entry_is_zero) {
  const auto none = with_log_steps(std::vector<double>(20, -0.7));
  CaptureStdout();
  EXPECT_EQ(none->d2(), 0.0f);
  EXPECT_EQ(GetCapturedStdout(), "smallest dx=-0.700\n");

  // nvec = 5: the search starts at entry 0, and the first step is already flat.
  rp small(std::vector<float>{0, 0, 0, 0, 0}, 1, 1, 1, 1.0f, 1, 1, 0, standard_console());
  small.cumhistL = {100, 99, 60, 30, 10, 5, -1};
  CaptureStdout();
  EXPECT_EQ(small.d2(), 0.0f);
  GetCapturedStdout();
}

TEST(slopes_test, slopes_l_thresholds_and_list) {
  rp p(alternating(20), 1, 1, 1, 1.0f, 1, 1, 0, standard_console());
  CaptureStdout();
  const float* list = p.slopes_l();
  const std::string out = GetCapturedStdout();

  // Cut the output into step blocks and check that each one prints back identically from
  // the values read out of it, which pins every format.
  std::vector<std::string> thresholds;
  std::vector<double> printed_slopes;
  size_t from = 0;
  while (from < out.size()) {
    const size_t to = out.find("\n\n", from);
    ASSERT_NE(to, std::string::npos) << out.substr(from);
    const std::string block = out.substr(from, to + 2 - from);
    from = to + 2;
    char e_text[16] = {};
    double dx = 0, sv = 0, ev = 0, slope = 0;
    int sp = 0, ep = 0;
    ASSERT_EQ(std::sscanf(block.c_str(),
                          "Estimate step e=%15s smallest dx=%lf startpoint=%d startvalue=%lf "
                          "endpoint=%d endvalue=%lf slope=%lf",
                          e_text, &dx, &sp, &sv, &ep, &ev, &slope),
              7)
        << block;
    char again[512];
    std::snprintf(again, sizeof again,
                  "Estimate step e=%s\nsmallest dx=%5.3f\nstartpoint=%d\tstartvalue=%5.3f\n"
                  "endpoint=%d\tendvalue=%5.3f\nslope=%12.9f\n\n",
                  e_text, dx, sp, sv, ep, ev, slope);
    EXPECT_EQ(block, again);
    thresholds.push_back(e_text);
    printed_slopes.push_back(slope);
  }
  ASSERT_EQ(thresholds.size(), 10u);
  EXPECT_EQ(thresholds.front(), "0.100");
  EXPECT_EQ(thresholds[1], "0.290");
  EXPECT_EQ(thresholds.back(), "1.810");

  ASSERT_EQ(p.slopesL.size(), 11u);
  EXPECT_EQ(list, p.slopesL.data());
  EXPECT_EQ(p.slopesL.back(), -1.0f);
  for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(p.slopesL[i], printed_slopes[i], 1e-9);

  // From 1.05 on every pair recurs, so the slope is that of the plot's own K2 at e = 1.5.
  rp full(alternating(20), 1, 1, 1, 1.5f, 1, 1, 0, standard_console());
  CaptureStdout();
  const float k2 = full.k2();
  GetCapturedStdout();
  for (size_t i = 5; i < 10; ++i) EXPECT_EQ(p.slopesL[i], k2);
  EXPECT_NE(p.slopesL[0], k2);
}

TEST(slopes_test, slopes_l_makes_no_step_without_a_positive_threshold) {
  for (float e : {-1.0f, 0.0f, 1e-45f}) {
    SCOPED_TRACE(e);
    rp p(alternating(12), 1, 1, 1, e, 1, 1, 0, standard_console());
    CaptureStdout();
    p.slopes_l();
    p.show_slopesL();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(p.slopesL, std::vector<float>{-1.0f});
  }
}

TEST(slopes_test, thresholds_near_the_float_range_end) {
  // 2e overflows to infinity: the sum of the widths would never pass it.
  const std::vector<float> big = engine::slope_thresholds(3e38f);
  EXPECT_EQ(big.size(), 11u);
  EXPECT_EQ(big.front(), static_cast<float>(0.1 * 3e38));
  EXPECT_TRUE(engine::slope_thresholds(std::numeric_limits<float>::infinity()).empty());
  EXPECT_EQ(engine::slope_thresholds(1.0f).size(), 10u);
}

TEST(slopes_test, show_slopesL_stops_at_minus_one_or_after_20_lines) {
  rp p(alternating(4), 1, 1, 1, 1.0f, 1, 1, 0, standard_console());
  struct row {
    const char* name;
    std::vector<float> list;
    std::string printed;
  } rows[] = {
      {"stops at -1", {0.25f, -0.5f, -1.0f, 3.0f}, "0\t  0.25000000\n1\t -0.50000000\n"},
      {"stops below -1", {-1.5f, 2.0f, -1.0f}, ""},
      {"never called", {}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    p.slopesL = r.list;
    CaptureStdout();
    p.show_slopesL();
    EXPECT_EQ(GetCapturedStdout(), r.printed);
  }
  p.slopesL.assign(25, 0.5f);
  CaptureStdout();
  p.show_slopesL();
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 20);
  EXPECT_EQ(out.substr(out.rfind("19\t")), "19\t  0.50000000\n");
}

TEST(slopes_test, tiny_plots_stay_inside_the_histograms) {
  // Series barely long enough for the embedding; nvec = 0 has histograms {0, -1}.
  for (int n : {2, 3, 4, 6}) {
    SCOPED_TRACE(n);
    rp p(alternating(n), 1, 2, 2, 1.5f, 1, 1, 0, standard_console());
    CaptureStdout();
    const float k2 = p.k2();
    const float d2 = p.d2();
    p.slopes_l();
    GetCapturedStdout();
    EXPECT_TRUE(std::isfinite(k2));
    EXPECT_TRUE(std::isfinite(d2));
    EXPECT_EQ(p.slopesL.back(), -1.0f);
  }
}

namespace {

std::string collected;
void collect(const char* text) { collected += text; }
const rp_console kCollecting{nullptr, nullptr, nullptr, collect, nullptr, nullptr};

std::vector<float> noisy_sine(int n, unsigned seed) {
  std::vector<float> x(static_cast<size_t>(n));
  unsigned state = seed;
  for (int i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    x[i] = std::sin(0.3f * static_cast<float>(i)) + 0.3f * static_cast<float>(state >> 16) / 65536.0f;
  }
  return x;
}

}  // namespace

TEST(slopes_test, estimates_in_one_call_equal_the_methods_of_the_object) {
  // The temporary plots, scanned together at every threshold, give the object's methods'
  // lines and values, whatever the object's own kind and norm and the thread count.
  struct row {
    rptype type;
    norm n;
    int m, t, w;
    float e;
    int samples;
  } rows[] = {
      {RP, EUCLIDEAN, 3, 2, 1, 0.8f, 400},  {RP, MAX, 2, 1, 0, 0.5f, 300},
      {CRP, EUCLIDEAN, 2, 3, 1, 0.7f, 350}, {JRP, MIN, 3, 1, 2, 1.1f, 250},
      {RP, OP, 3, 1, 1, 1.0f, 200},         {RP, EUCLIDEAN, 2, 1, 1, 1.0f, 9000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.n) + " " +
                 std::to_string(r.samples));
    rp p(noisy_sine(r.samples, 1), noisy_sine(r.samples, 2), 1, r.m, r.t, r.e, r.w, r.type, r.n,
         1, 0, &kCollecting);
    collected.clear();
    p.slopes_l();
    p.show_slopesL();
    const float k2 = p.k2();
    char line[64];
    std::snprintf(line, sizeof line, "K2=%12.9f\n", static_cast<double>(k2));
    collected += line;
    const float d2 = p.d2();
    std::snprintf(line, sizeof line, "D2=%12.9f\n", static_cast<double>(d2));
    collected += line;
    for (int threads : {1, 2, 7}) {
      const engine::threshold_estimates got = engine::estimate_k2_d2(p, threads);
      ASSERT_TRUE(got.ok()) << got.message;
      EXPECT_EQ(got.text, collected);
      EXPECT_EQ(got.k2, k2);
      EXPECT_EQ(got.d2, d2);
      std::vector<float> slopes = got.slopes;
      slopes.push_back(-1.0f);
      EXPECT_EQ(slopes, p.slopesL);
      EXPECT_EQ(got.thresholds.size() + 1, p.slopesL.size());
    }
  }
}
