// The threshold of a fixed recurrence rate against the k-th smallest counted value found by
// sorting all of them, and against the scan it feeds.
#include "engine/threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

namespace {

// Every value the scan compares with e, over the pairs it counts, sorted; NaN and inf left out.
std::vector<float> counted_values(const kernel::scan_input& in) {
  std::vector<float> v;
  const int64_t nc = in.ncols;
  for (int64_t k = 0; k < in.nvec; ++k)
    for (int64_t i = 0; i < in.nvec; ++i) {
      if (!(i - k >= in.w || k - i >= in.w)) continue;
      float d = kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc,
                                      (in.plottype == CRP ? in.y : in.x) + i * nc);
      if (in.plottype == JRP) {
        const float dy =
            kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.y + k * nc, in.y + i * nc);
        d = dy > d ? dy : d;
      }
      if (std::isfinite(d)) v.push_back(d);
    }
  std::sort(v.begin(), v.end());
  return v;
}

int64_t points_at(kernel::scan_input in, float e) {
  in.e = e;
  kernel::scan_output out;
  kernel::run_scan(in, out);
  return out.npoints;
}

struct series {
  std::vector<float> x, y;
};

// Random series; `levels` > 0 rounds them to that many values, which makes many ties.
series make_series(unsigned seed, int64_t samples, int ncols, int levels) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  series s;
  for (int64_t i = 0; i < samples * ncols; ++i) {
    float a = u(gen), b = u(gen);
    if (levels > 0) {
      a = std::round(a * static_cast<float>(levels)) / static_cast<float>(levels);
      b = std::round(b * static_cast<float>(levels)) / static_cast<float>(levels);
    }
    s.x.push_back(a);
    s.y.push_back(b);
  }
  return s;
}

// threshold_for_rate on `in` against the sorted counted values and against the scan.
void check_rates(const kernel::scan_input& in, const std::vector<double>& rates) {
  const std::vector<float> all = counted_values(in);
  for (double rate : rates) {
    SCOPED_TRACE(::testing::Message() << "rate " << rate);
    rate_threshold r;
    ASSERT_TRUE(threshold_for_rate(in, rate, r));
    const int64_t k = static_cast<int64_t>(std::ceil(rate * in.nvec * in.nvec - 1e-9));
    EXPECT_EQ(r.k, k);
    const int64_t counted = static_cast<int64_t>(all.size());
    if (counted < k) {
      EXPECT_EQ(r.counted, counted);
    } else {
      EXPECT_GE(r.counted, k);
      EXPECT_LE(r.counted, counted);
    }
    const size_t rank = static_cast<size_t>(std::min<int64_t>(k, counted));
    ASSERT_GE(rank, 1u);
    EXPECT_EQ(r.kth, all[rank - 1]);
    EXPECT_EQ(r.e, std::nextafter(all[rank - 1], INFINITY));
    // The scan agrees: at e at least k points (or all), one float lower fewer than k.
    EXPECT_EQ(points_at(in, r.e),
              static_cast<int64_t>(std::upper_bound(all.begin(), all.end(), r.kth) - all.begin()));
    if (counted >= k) {
      EXPECT_GE(points_at(in, r.e), k);
      EXPECT_LT(points_at(in, r.kth), k);
    }
  }
}

kernel::scan_input input_of(const series& s, int ncols, int64_t m, int64_t t, int64_t w, int kind,
                            int normtype, int threads) {
  kernel::scan_input in;
  in.x = s.x.data();
  in.y = s.y.data();
  in.ncols = ncols;
  in.m = m;
  in.t = t;
  in.nvec = static_cast<int64_t>(s.x.size()) / ncols - (m - 1) * t;
  in.w = w;
  in.plottype = kind;
  in.normtype = normtype;
  in.threads = threads;
  return in;
}

}  // namespace

// Small plots: the two counting passes.
TEST(threshold_test, kth_counted_value_for_every_kind_norm_and_window) {
  unsigned seed = 1;
  for (int kind : {RP, CRP, JRP})
    for (int normtype : {EUCLIDEAN, MAX, MIN})
      for (int64_t w : {0, 1, 4})
        for (int levels : {0, 3}) {
          SCOPED_TRACE(::testing::Message() << "kind " << kind << " norm " << normtype << " w " << w
                                            << " levels " << levels);
          const int ncols = seed % 2 == 0 ? 1 : 2;
          ++seed;
          const series s = make_series(seed, 40 + seed % 23, ncols, levels);
          check_rates(input_of(s, ncols, 1 + seed % 3, 1 + seed % 2, w, kind, normtype,
                               1 + static_cast<int>(seed % 3) * 3),  // 1, 4, 7 threads
                      {1e-4, 0.01, 0.05, 0.3, 0.999});
        }
}

// Large plots: the sampled bracket and one pass (the two passes where the bracket fails).
TEST(threshold_test, kth_counted_value_on_large_plots) {
  unsigned seed = 100;
  for (int kind : {RP, CRP, JRP})
    for (int normtype : {EUCLIDEAN, MAX, MIN}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << " norm " << normtype);
      ++seed;
      const series s = make_series(seed, 1100, 1, seed % 2 == 0 ? 0 : 20);
      check_rates(input_of(s, 1, 2, 3, seed % 3 == 0 ? 25 : 1, kind, normtype, 2),
                  {0.002, 0.05, 0.5});
    }
}

TEST(threshold_test, decimal_rates_and_degenerate_plots) {
  std::vector<float> x(100);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
  kernel::scan_input in;
  in.x = in.y = x.data();
  in.nvec = 100;
  in.w = 0;
  rate_threshold r;
  // 0.07 and 0.29 of 10^4 pairs are 700 and 2900 points, whichever way the double rounds.
  ASSERT_TRUE(threshold_for_rate(in, 0.07, r));
  EXPECT_EQ(r.k, 700);
  ASSERT_TRUE(threshold_for_rate(in, 0.29, r));
  EXPECT_EQ(r.k, 2900);

  // A Theiler window over the whole plot leaves nothing to count: e is 0.
  in.w = 100;
  ASSERT_TRUE(threshold_for_rate(in, 0.5, r));
  EXPECT_EQ(r.counted, 0);
  EXPECT_EQ(r.e, 0.0f);

  // Fewer counted pairs than asked for: e lies just above the largest (the corner pairs, 99).
  in.w = 99;
  ASSERT_TRUE(threshold_for_rate(in, 0.5, r));
  EXPECT_EQ(r.counted, 2);
  EXPECT_EQ(r.kth, 99.0f);
  EXPECT_EQ(r.e, std::nextafter(99.0f, INFINITY));

  // NaN values never recur and are not counted.
  x[5] = std::nanf("");
  in.w = 1;
  ASSERT_TRUE(threshold_for_rate(in, 0.5, r));
  EXPECT_EQ(r.counted, 99 * 98);

  // Refused: rates outside (0, 1), distance plots, and norms where e means something else.
  in.w = 1;
  EXPECT_FALSE(threshold_for_rate(in, 0.0, r));
  EXPECT_FALSE(threshold_for_rate(in, 1.0, r));
  EXPECT_FALSE(threshold_for_rate(in, std::nan(""), r));
  for (int n : {3, 4, 5, 6, 7}) {  // OP, COR, COS, TAN, RR
    in.normtype = n;
    EXPECT_FALSE(threshold_for_rate(in, 0.5, r)) << n;
  }
  in.normtype = EUCLIDEAN;
  in.distplot = true;
  EXPECT_FALSE(threshold_for_rate(in, 0.5, r));
  in.distplot = false;
  in.nvec = 0;
  ASSERT_TRUE(threshold_for_rate(in, 0.5, r));
  EXPECT_EQ(r.counted, 0);
}

// The passes of the vector kernels and the scalar ones of the reference scan name the same
// value, with NaN in the data, on small plots (two passes) and large ones (the bracket).
TEST(threshold_test, kernel_passes_agree_with_the_reference_passes) {
  std::vector<kernel::scan_kernel_choice> kernels{kernel::scan_kernel_choice::baseline};
  if (static_cast<int>(kernel::best_scan_isa()) >= static_cast<int>(kernel::scan_isa::avx2))
    kernels.push_back(kernel::scan_kernel_choice::avx2);
  if (static_cast<int>(kernel::best_scan_isa()) >= static_cast<int>(kernel::scan_isa::avx512))
    kernels.push_back(kernel::scan_kernel_choice::avx512);
  unsigned seed = 300;
  for (int64_t samples : {50, 1100})
    for (int kind : {RP, CRP, JRP}) {
      ++seed;
      series s = make_series(seed, samples, 1, seed % 2 == 0 ? 0 : 10);
      for (size_t i = 7; i < s.x.size(); i += 37) s.x[i] = std::nanf("");
      for (size_t i = 11; i < s.y.size(); i += 41) s.y[i] = std::nanf("");
      for (int normtype : {EUCLIDEAN, MAX, MIN})
        for (double rate : {0.01, 0.2}) {
          SCOPED_TRACE(::testing::Message() << "samples " << samples << " kind " << kind
                                            << " norm " << normtype << " rate " << rate);
          kernel::scan_input in = input_of(s, 1, 2, 2, seed % 2 == 0 ? 0 : 3, kind, normtype, 2);
          in.kernel = kernel::scan_kernel_choice::reference;
          rate_threshold ref;
          ASSERT_TRUE(threshold_for_rate(in, rate, ref));
          for (kernel::scan_kernel_choice k : kernels) {
            in.kernel = k;
            rate_threshold got;
            ASSERT_TRUE(threshold_for_rate(in, rate, got));
            EXPECT_EQ(got.e, ref.e);
            EXPECT_EQ(got.kth, ref.kth);
            EXPECT_EQ(got.k, ref.k);
            EXPECT_EQ(got.counted, ref.counted);
          }
        }
    }
}
