// One plot at many thresholds in one pass (run_threshold_scans) against the reference scan run
// once per threshold: every kernel, kind and norm, Theiler windows, 1, 2 and 7 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "support/scan_compare.h"

namespace {

std::vector<kernel::scan_kernel_choice> fast_choices() {
  std::vector<kernel::scan_kernel_choice> k{kernel::scan_kernel_choice::baseline};
  const kernel::scan_isa best = kernel::best_scan_isa();
  if (static_cast<int>(best) >= static_cast<int>(kernel::scan_isa::avx2))
    k.push_back(kernel::scan_kernel_choice::avx2);
  if (static_cast<int>(best) >= static_cast<int>(kernel::scan_isa::avx512))
    k.push_back(kernel::scan_kernel_choice::avx512);
  if (best == kernel::scan_isa::avx512vbmi2) k.push_back(kernel::scan_kernel_choice::avx512vbmi2);
  return k;
}

// Integer values (ties, distances exactly at a threshold) or uniform ones with a few NaN.
std::vector<float> make_series(std::mt19937& rng, int kind, int64_t values) {
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(values));
  for (float& x : v) {
    if (kind == 0)
      x = static_cast<float>(rng() % 4);
    else if (kind == 1)
      x = rng() % 29 == 0 ? std::nanf("") : uni(rng);
    else
      x = uni(rng);
  }
  return v;
}

// Thresholds in no order, with repeats: distances of actual pairs (ties), 0, infinity, NaN,
// a negative value (which recurs under the correlation norms) and values in between.
std::vector<float> pick_thresholds(std::mt19937& rng, const kernel::scan_input& in, int count) {
  std::vector<float> es;
  const int64_t n = in.nvec;
  for (int i = 0; i < count; ++i) {
    const int64_t a = static_cast<int64_t>(rng() % n), b = static_cast<int64_t>(rng() % n);
    const float d = kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + a * in.ncols,
                                          in.x + b * in.ncols);
    es.push_back(std::isfinite(d) ? d * (rng() % 2 ? 1.0f : 1.37f) : 0.5f);
  }
  es.push_back(0.0f);
  es.push_back(-0.25f);
  es.push_back(std::numeric_limits<float>::infinity());
  es.push_back(std::nanf(""));
  es.push_back(es[0]);
  es.push_back(es[1]);
  return es;
}

// run_threshold_scans with each fast kernel at 1, 2 and 7 threads against one reference scan
// per threshold.
void expect_same_as_reference_scans(kernel::scan_input in, const std::vector<float>& es) {
  std::vector<kernel::scan_output> ref(es.size());
  for (size_t j = 0; j < es.size(); ++j) {
    kernel::scan_input one = in;
    one.e = es[j];
    kernel::reference_scan(one, ref[j]);
  }
  for (kernel::scan_kernel_choice kernel : fast_choices()) {
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + " threads " +
                   std::to_string(threads));
      in.kernel = kernel;
      in.threads = threads;
      std::vector<kernel::scan_output> got(es.size());
      kernel::run_threshold_scans(in, es.data(), es.size(), got.data());
      for (size_t j = 0; j < es.size(); ++j) {
        SCOPED_TRACE("threshold " + std::to_string(j) + " e " + std::to_string(es[j]));
        EXPECT_EQ(got[j].histL, ref[j].histL);
        EXPECT_EQ(got[j].histV, ref[j].histV);
        EXPECT_EQ(got[j].histW, ref[j].histW);
        EXPECT_EQ(got[j].histT1, ref[j].histT1);
        EXPECT_EQ(got[j].histT2, ref[j].histT2);
        EXPECT_EQ(got[j].npoints, ref[j].npoints);
        EXPECT_FALSE(got[j].cancelled);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

const int64_t kSizes[] = {1, 2, 5, 17, 63, 64, 65, 129, 300, 577};

TEST(multi_threshold_test, matches_reference_scans_on_random_inputs) {
  std::mt19937 rng(20261217);
  for (int iter = 0; iter < 96; ++iter) {
    const int plottype = iter % 3;
    const int normtype = (iter / 3) % 8;
    const int64_t nvec = kSizes[rng() % (sizeof kSizes / sizeof kSizes[0])];
    const int ncols = rng() % 4 == 0 ? 2 : 1;
    const int64_t m = 1 + rng() % 3, t = 1 + rng() % 3;
    const int64_t windows[] = {0, 1, 2, 5, nvec, nvec + 3, -2};
    const int64_t values = (nvec + (m - 1) * t) * ncols;
    const int kx = static_cast<int>(rng() % 3), ky = static_cast<int>(rng() % 3);
    const std::vector<float> x = make_series(rng, kx, values), y = make_series(rng, ky, values);
    kernel::scan_input in;
    in.x = x.data();
    in.y = plottype == 0 ? x.data() : y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = windows[rng() % 7];
    in.plottype = plottype;
    in.normtype = normtype;
    const std::vector<float> es = pick_thresholds(rng, in, 8);
    SCOPED_TRACE("plot " + std::to_string(plottype) + " norm " + std::to_string(normtype) +
                 " nvec " + std::to_string(nvec) + " m " + std::to_string(m) + " t " +
                 std::to_string(t) + " ncols " + std::to_string(ncols) + " w " +
                 std::to_string(in.w) + " series " + std::to_string(kx) + "/" +
                 std::to_string(ky));
    expect_same_as_reference_scans(in, es);
    if (HasFailure()) return;
  }
}

// More distinct thresholds than one pass takes (several groups), and lines, white lines and
// recurrence times longer than the short part of each threshold's histograms: a sawtooth of
// period 1050 over 1100 vectors, and a constant series whose lines run the whole plot.
TEST(multi_threshold_test, many_thresholds_and_long_lines) {
  const int64_t n = 1100;
  std::vector<float> saw(n), flat(n, 0.25f);
  for (int64_t i = 0; i < n; ++i) saw[i] = static_cast<float>(i % 1050) * 0.01f;
  std::vector<float> many;
  for (int i = 79; i >= 0; --i) many.push_back(static_cast<float>(i) * 0.004f);
  for (const std::vector<float>* x : {&saw, &flat}) {
    for (int plottype : {0, 1, 2}) {
      SCOPED_TRACE("plot " + std::to_string(plottype) + (x == &flat ? " constant" : " sawtooth"));
      kernel::scan_input in;
      in.x = x->data();
      in.y = x->data();
      in.nvec = n;
      in.w = plottype == 1 ? 0 : 1;
      in.plottype = plottype;
      expect_same_as_reference_scans(in, many);
      if (HasFailure()) return;
    }
  }
}

// Plots of more than 4096 vectors, so that the maps of a column's non-zero words and of the open
// diagonal windows take more than one word: lines and vertical runs across the words of the
// maps, in the upper and lower triangle, with and without a Theiler window.
TEST(multi_threshold_test, plots_wider_than_one_map_word) {
  const int64_t n = 4300;
  std::vector<float> x(n + 8), y(n + 8);
  for (size_t i = 0; i < x.size(); ++i) {
    const double a = static_cast<double>(i);
    x[i] = static_cast<float>(std::sin(0.031 * a) + 0.4 * std::sin(0.0077 * a));
    y[i] = static_cast<float>(std::sin(0.029 * a + 1.0));
  }
  const std::vector<float> es = {0.02f, 0.09f, 0.3f, 1.1f};
  for (int plottype : {0, 1, 2}) {
    for (int64_t w : {0, 70}) {
      SCOPED_TRACE("plot " + std::to_string(plottype) + " w " + std::to_string(w));
      kernel::scan_input in;
      in.x = x.data();
      in.y = plottype == 0 ? x.data() : y.data();
      in.m = 3;
      in.t = 4;
      in.nvec = n;
      in.w = w;
      in.plottype = plottype;
      expect_same_as_reference_scans(in, es);
      if (HasFailure()) return;
    }
  }
}

// Distances on a coarse grid (an integer series) under thresholds four times finer: between
// neighbouring thresholds the plot often does not change at all, and where it does, a pair's
// level jumps over several thresholds at once, so that runs of many thresholds start and end
// at the same pair. Thresholds below every distance and above all of them too.
TEST(multi_threshold_test, thresholds_finer_than_the_distances) {
  std::mt19937 rng(1218);
  const int64_t n = 700;
  std::vector<float> x(n + 8), y(n + 8);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(rng() % 4);
    y[i] = static_cast<float>((i / 3 + rng() % 2) % 4);
  }
  std::vector<float> es;
  for (int i = 0; i <= 24; ++i) es.push_back(-0.5f + 0.25f * static_cast<float>(i));
  for (int plottype : {0, 1, 2}) {
    for (int normtype : {0, 1}) {
      for (int64_t w : {0, 1, 40}) {
        SCOPED_TRACE("plot " + std::to_string(plottype) + " norm " + std::to_string(normtype) +
                     " w " + std::to_string(w));
        kernel::scan_input in;
        in.x = x.data();
        in.y = plottype == 0 ? x.data() : y.data();
        in.m = 2;
        in.t = 3;
        in.nvec = n;
        in.w = w;
        in.plottype = plottype;
        in.normtype = normtype;
        expect_same_as_reference_scans(in, es);
        if (HasFailure()) return;
      }
    }
  }
}

// Slow curves, where whole 16 x 16 tiles lie beyond the largest threshold or within the
// smallest and are settled from the boxes of their vectors: the largest and the smallest
// threshold put a few ulps either side of an actual pair's distance (those pairs must be
// computed), a NaN or an infinity in the series (its boxes prove nothing), Theiler windows, every
// kind and the norms with boxes, from one to four terms a vector.
TEST(multi_threshold_test, tiles_settled_by_boxes) {
  std::mt19937 rng(5150);
  const int64_t n = 1000;
  for (int iter = 0; iter < 36; ++iter) {
    const int plottype = iter % 3;
    const int normtype = (iter / 3) % 3;
    const int ncols = iter % 4 == 3 ? 2 : 1;
    const int64_t m = 1 + static_cast<int64_t>(rng() % 2), t = 1 + static_cast<int64_t>(rng() % 7);
    const double fx = 0.002 + 0.01 * static_cast<double>(rng() % 8), fy = 0.003 + 0.01 * static_cast<double>(rng() % 5);
    // Every other case a staircase, constant over the 16 vectors of a box (m = 1, or t = 16):
    // there a box's bound is the very distance of its pairs, and only the margin keeps the
    // pairs within a few ulps of a threshold computed.
    const bool stairs = iter % 2 == 1;
    const int64_t t_used = stairs && m > 1 ? 16 : t;
    const int64_t values = (n + (m - 1) * t_used) * ncols;
    std::vector<float> x(static_cast<size_t>(values)), y(static_cast<size_t>(values));
    for (int64_t i = 0; i < values; ++i) {
      const double a = static_cast<double>(stairs ? i / ncols / 16 * 16 : i);
      x[static_cast<size_t>(i)] = static_cast<float>(std::sin(fx * a) + 0.3 * std::sin(0.37 * fx * a));
      y[static_cast<size_t>(i)] = static_cast<float>(std::cos(fy * a));
    }
    if (iter % 5 == 1) x[static_cast<size_t>(rng() % values)] = std::nanf("");
    if (iter % 5 == 3) y[static_cast<size_t>(rng() % values)] = std::numeric_limits<float>::infinity();
    kernel::scan_input in;
    in.x = x.data();
    in.y = plottype == 0 ? x.data() : y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t_used;
    in.nvec = n;
    in.w = iter % 4 == 0 ? 0 : iter % 4 == 1 ? 1 : 37;
    in.plottype = plottype;
    in.normtype = normtype;
    // Distances of pairs under the plot's first series, nudged by a few ulps.
    auto near_pair = [&](int ulps) {
      const int64_t a = static_cast<int64_t>(rng() % n), b = static_cast<int64_t>(rng() % n);
      float d =
          kernel::pair_distance(normtype, m, t_used, ncols, in.x + a * ncols, in.x + b * ncols);
      if (!std::isfinite(d) || d <= 0.0f) d = 0.25f;
      for (int i = 0; i < std::abs(ulps); ++i) d = std::nextafter(d, ulps > 0 ? 10.0f : 0.0f);
      return d;
    };
    std::vector<float> es;
    const float top = near_pair(static_cast<int>(rng() % 13) - 6);
    const float bottom = near_pair(static_cast<int>(rng() % 13) - 6);
    es.push_back(std::max(top, bottom));
    es.push_back(std::min(top, bottom));
    es.push_back(std::nextafter(es[0], 10.0f));
    es.push_back(0.5f * (top + bottom));
    SCOPED_TRACE("plot " + std::to_string(plottype) + " norm " + std::to_string(normtype) + " m " +
                 std::to_string(m) + " t " + std::to_string(t_used) + " ncols " + std::to_string(ncols) +
                 " w " + std::to_string(in.w));
    expect_same_as_reference_scans(in, es);
    if (HasFailure()) return;
  }
}

// Joint plots whose second series holds a NaN or an infinity: its pairs' NaN second keys do not
// stop them from recurring at any threshold, however far apart their other terms are
// (joint_ramp).
TEST(multi_threshold_test, joint_plots_where_the_second_series_is_not_finite) {
  const int64_t n = 1000;
  for (int normtype : {0, 1, 2})
    for (float odd : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
      joint_ramp c(n, normtype);
      c.y[500] = odd;
      SCOPED_TRACE("norm " + std::to_string(normtype) + " value " + std::to_string(odd));
      expect_same_as_reference_scans(c.in, {0.5f, 1.5f, 7.0f});
      if (HasFailure()) return;
    }
}

// The reference engine, a distance plot and a single threshold take one plain scan each: the
// same results.
TEST(multi_threshold_test, plain_scans_where_the_pass_does_not_apply) {
  std::mt19937 rng(7);
  const std::vector<float> x = make_series(rng, 2, 200);
  kernel::scan_input in;
  in.x = x.data();
  in.y = x.data();
  in.nvec = 199;
  in.m = 2;
  const std::vector<float> es = {0.3f, 0.1f, 0.3f};
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    kernel::scan_input v = in;
    size_t count = es.size();
    if (variant == 0) v.kernel = kernel::scan_kernel_choice::reference;
    if (variant == 1) v.store_points = true;
    if (variant == 2) count = 1;
    std::vector<kernel::scan_output> got(count);
    kernel::run_threshold_scans(v, es.data(), count, got.data());
    for (size_t j = 0; j < count; ++j) {
      kernel::scan_input one = v;
      one.e = es[j];
      kernel::scan_output ref;
      kernel::reference_scan(one, ref);
      EXPECT_EQ(got[j].histL, ref.histL);
      EXPECT_EQ(got[j].histV, ref.histV);
      EXPECT_EQ(got[j].npoints, ref.npoints);
      EXPECT_EQ(got[j].points, ref.points);
    }
  }
}

}  // namespace
