// RQA measures on hand-filled histograms and on small computed plots.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"
#include "support/fixtures.h"

namespace {

/// A tiny computed object whose histograms are then replaced by hand.
std::unique_ptr<rp> plot_with(int64_t nvec, const counts& L, const counts& V, const counts& W) {
  auto p = std::make_unique<rp>(std::vector<float>{0, 1, 2}, 1, 1, 1, 0.5f, 1, 1, 0,
      standard_console());
  p->nvec = nvec;
  p->distplot = false;
  p->histL = hist(nvec, L);
  p->histV = hist(nvec, V);
  p->histW = hist(nvec, W);
  return p;
}

bool is_negative_zero(float v) { return v == 0.0f && std::signbit(v); }

}  // namespace

TEST(measures_test, ratio_and_mean_formulas) {
  // Lines: 2 of length 1, 4 of length 2, 2 of length 3 => 16 points on lines, 14 on lines >= 2.
  // The end mark at nvec + 1 = 6 must not enter any sum.
  const auto p = plot_with(5, {{1, 2}, {2, 4}, {3, 2}}, {{2, 1}, {5, 3}}, {{1, 3}, {4, 1}});
  struct row {
    const char* name;
    float got, want;
  } rows[] = {
      {"det(2)", p->det(2), 14.0f / 16.0f},
      {"det(1) is 1 whenever a point lies on a line", p->det(1), 1.0f},
      {"det(0)", p->det(0), 1.0f},
      {"det(4)", p->det(4), 0.0f},
      {"det above nvec", p->det(6), 0.0f},
      {"det negative counts from 0", p->det(-3), 1.0f},
      {"l_mean(2)", p->l_mean(2), 14.0f / 6.0f},
      {"l_mean(0)", p->l_mean(0), 16.0f / 8.0f},
      {"l_mean above nvec", p->l_mean(9), 0.0f},
      {"lam(3)", p->lam(3), 15.0f / 17.0f},
      {"lam(6)", p->lam(6), 0.0f},
      {"tt(2)", p->tt(2), 17.0f / 4.0f},
      {"tt(3)", p->tt(3), 5.0f},
      {"w_mean(0)", p->w_mean(0), 7.0f / 4.0f},
      {"w_mean(1) equals w_mean(0)", p->w_mean(1), 7.0f / 4.0f},
      {"w_mean(2)", p->w_mean(2), 4.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

TEST(measures_test, quotient_converts_each_sum_to_float_before_dividing) {
  // l_mean(1) = 16777219 / 16777218. The numerator rounds to 16777220 in float, so the float
  // quotient is 1 + 2^-23; dividing the exact sums in double would round to 1.
  const auto p = plot_with(4, {{1, 16777217}, {2, 1}}, {}, {});
  EXPECT_EQ(p->l_mean(1), 1.0f + std::ldexp(1.0f, -23));
}

TEST(measures_test, entropy_rounds_the_accumulator_to_float_every_step) {
  // Counts 3, 5, 7, 11 at lengths 2..5, plus lines of length 1 that l_min = 2 leaves out.
  // Accumulating in double and rounding once would give 1.283433198928833 instead.
  const auto p = plot_with(6, {{1, 40}, {2, 3}, {3, 5}, {4, 7}, {5, 11}},
                           {{2, 3}, {3, 5}, {4, 7}, {5, 11}}, {{1, 1}, {2, 1}});
  EXPECT_EQ(p->l_entr(2), 1.2834333181381226f);
  EXPECT_EQ(p->v_entr(2), 1.2834333181381226f);
  EXPECT_EQ(p->v_entr(0), p->v_entr(2));  // zero counts are skipped
  EXPECT_EQ(p->w_entr(0), 0.6931471824645996f);
  EXPECT_EQ(p->w_entr(1), p->w_entr(0));
  EXPECT_EQ(p->w_entr(-4), p->w_entr(0));
}

TEST(measures_test, degenerate_entropies_are_negative_zero) {
  const auto p = plot_with(5, {{1, 6}, {3, 2}}, {{4, 9}}, {});
  struct row {
    const char* name;
    float got;
  } rows[] = {
      {"a single length", p->l_entr(2)},
      {"a single length in histV", p->v_entr(0)},
      {"no count at all", p->w_entr(0)},
      {"minimal length above nvec", p->l_entr(6)},
      {"minimal length far above nvec", p->v_entr(100)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(is_negative_zero(r.got)) << r.got;
  }
  EXPECT_EQ(p->l_entr(0), p->l_entr(1));
  EXPECT_GT(p->l_entr(1), 0.0f);
}

TEST(measures_test, distance_plot_and_negative_nvec_give_empty_values) {
  auto p = plot_with(5, {{1, 2}, {3, 2}}, {{2, 4}}, {{1, 1}, {2, 2}});
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "distance plot" : "nvec < 0");
    if (variant == 0) {
      p->distplot = true;
    } else {
      p->distplot = false;
      p->nvec = -3;
    }
    for (float v : {p->det(2), p->lam(2), p->l_mean(2), p->tt(2), p->w_mean(0), p->det(-1)})
      EXPECT_EQ(v, 0.0f);
    for (float v : {p->l_entr(2), p->v_entr(2), p->w_entr(0), p->w_entr(-2)})
      EXPECT_TRUE(is_negative_zero(v)) << v;
  }
}

TEST(measures_test, computed_plots) {
  // Every pair recurs, w = 0: the two corner points are the only lines shorter than 2.
  rp all(std::vector<float>(5, 0.0f), 1, 1, 1, 1.0f, 0, 1, 0);
  EXPECT_EQ(all.det(2), 23.0f / 25.0f);
  EXPECT_EQ(all.det(1), 1.0f);
  EXPECT_EQ(all.lam(2), 1.0f);
  EXPECT_EQ(all.tt(2), 5.0f);
  EXPECT_TRUE(is_negative_zero(all.v_entr(2)));

  // A distance plot: histograms carry no meaning, every measure is empty.
  rp dist(std::vector<float>{0, 1, 3, 7}, 1, 1, 1, -1.0f, 1, 1, 0);
  EXPECT_EQ(dist.det(2), 0.0f);
  EXPECT_EQ(dist.l_mean(1), 0.0f);
  EXPECT_TRUE(is_negative_zero(dist.l_entr(1)));
}
