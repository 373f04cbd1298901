// The threshold scales against a brute force over the full matrix: the largest and the mean
// distance of every counted pair, summed exactly in fixed point, for every kind, norm, Theiler
// window, kernel and thread count; the standard deviation against long double; the refusals
// and the faults of the data; the exact sum's rounding.
#include "engine/threshold_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine/exact_sum.h"
#include "kernel/scan_kernel.h"

namespace {

using engine::threshold_scale;

__extension__ typedef __int128 wide;

struct brute {
  int64_t counted = 0;
  float largest = 0;
  double mean = 0;
};

// Vector k of a series (m values of ncols columns, delay t) holds a NaN.
bool holds_nan(const std::vector<float>& s, int ncols, int64_t m, int64_t t, int64_t k) {
  for (int64_t d = 0; d < m; ++d)
    for (int c = 0; c < ncols; ++c)
      if (std::isnan(s[static_cast<size_t>((k + d * t) * ncols + c)])) return true;
  return false;
}

// Every pair (column k, row i) of the nvec x nvec matrix outside the Theiler window, the pairs
// of vectors holding a NaN left out under skip_missing, non-finite values left out; the sum in
// fixed point of 2^-80 (the values are checked to fit it exactly).
brute brute_force(const engine::params& p, const std::vector<float>& x,
                  const std::vector<float>& y) {
  const std::vector<float>& rows = p.kind == engine::CRP ? y : x;
  const int64_t n = static_cast<int64_t>(x.size()) / p.ncols - (p.m - 1) * p.t;
  brute b;
  wide sum = 0;
  for (int64_t k = 0; k < n; ++k)
    for (int64_t i = 0; i < n; ++i) {
      if (std::llabs(i - k) < p.w) continue;
      if (p.skip_missing) {
        const bool gap = holds_nan(x, p.ncols, p.m, p.t, k) || holds_nan(rows, p.ncols, p.m, p.t, i) ||
                         (p.kind == engine::JRP && (holds_nan(y, p.ncols, p.m, p.t, k) ||
                                                    holds_nan(y, p.ncols, p.m, p.t, i)));
        if (gap) continue;
      }
      float v = kernel::pair_distance(p.norm, p.m, p.t, p.ncols, &x[static_cast<size_t>(k * p.ncols)],
                                      &rows[static_cast<size_t>(i * p.ncols)]);
      if (p.kind == engine::JRP) {
        const float dy = kernel::pair_distance(p.norm, p.m, p.t, p.ncols,
                                               &y[static_cast<size_t>(k * p.ncols)],
                                               &y[static_cast<size_t>(i * p.ncols)]);
        v = dy > v ? dy : v;
      }
      if (!std::isfinite(v)) continue;
      ++b.counted;
      if (v > b.largest) b.largest = v;
      if (v == 0) continue;
      EXPECT_TRUE(v >= 0x1p-57f && v < 0x1p20f) << v;  // exact in the fixed point
      sum += static_cast<wide>(std::ldexp(static_cast<double>(v), 80));
    }
  if (b.counted > 0) b.mean = std::ldexp(static_cast<double>(sum), -80) / static_cast<double>(b.counted);
  return b;
}

struct series {
  std::vector<float> x, y;
};

// Uniform values in [-1, 1]; `levels` > 0 rounds them to that many steps (ties and zeros).
series make_series(unsigned seed, int64_t samples, int ncols, int levels = 0) {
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

engine::params plot(engine::plot_kind kind, engine::distance_norm norm, int64_t m, int64_t t,
                    int64_t w, int ncols) {
  engine::params p;
  p.kind = kind;
  p.norm = norm;
  p.m = m;
  p.t = t;
  p.w = w;
  p.ncols = ncols;
  return p;
}

// The kernels this CPU runs, the reference first.
std::vector<engine::kernel_choice> kernels() {
  std::vector<engine::kernel_choice> k = {engine::kernel_choice::reference,
                                          engine::kernel_choice::baseline};
  const int best = static_cast<int>(kernel::best_scan_isa());
  if (best >= 1) k.push_back(engine::kernel_choice::avx2);
  if (best >= 2) k.push_back(engine::kernel_choice::avx512);
  if (best >= 3) k.push_back(engine::kernel_choice::avx512vbmi2);
  return k;
}

// find_threshold_scale's max and mean against the brute force, bit for bit, on every kernel on
// one thread, and on the best one and the reference on 2 and 7. (The thread count changes in
// the outer loop: every change makes the runtime start or park workers, slow on a loaded
// machine.)
struct distance_case {
  engine::params p;
  const series* s;
};

void check_distances(const std::vector<distance_case>& cases) {
  std::vector<brute> want;
  for (const distance_case& c : cases) {
    want.push_back(brute_force(c.p, c.s->x, c.s->y));
    ASSERT_GT(want.back().counted, 0);
  }
  for (int threads : {1, 2, 7})
    for (engine::kernel_choice k : kernels())
      for (size_t j = 0; j < cases.size(); ++j) {
        // Every kernel on one thread; the workers' merge, common to all, on the best one.
        if (threads > 1 && k != engine::kernel_choice::reference && k != kernels().back())
          continue;
        engine::params p = cases[j].p;
        const series& s = *cases[j].s;
        SCOPED_TRACE(::testing::Message() << "kind " << p.kind << ", norm " << p.norm << ", w "
                                          << p.w << ", ncols " << p.ncols << ", kernel "
                                          << static_cast<int>(k) << ", threads " << threads);
        p.kernel = k;
        p.threads = threads;
        for (threshold_scale scale :
             {threshold_scale::max_distance, threshold_scale::mean_distance}) {
          p.e_scale = scale;
          engine::scale_found got;
          ASSERT_TRUE(engine::find_threshold_scale(p, s.x.data(), s.x.size(), s.y.data(),
                                                   s.y.size(), got));
          ASSERT_EQ(got.what, engine::scale_found::fault::none);
          EXPECT_EQ(got.pairs, want[j].counted);
          if (scale == threshold_scale::max_distance)
            EXPECT_EQ(got.factor, static_cast<double>(want[j].largest));
          else
            EXPECT_EQ(got.factor, want[j].mean);
        }
      }
}

TEST(threshold_scale_test, largest_and_mean_distance_match_the_full_matrix) {
  const series s = make_series(7, 260, 1);
  const series two = make_series(11, 150, 2);
  const series ties = make_series(3, 200, 1, 4);  // few levels: ties and distances of 0
  std::vector<distance_case> cases;
  for (engine::plot_kind kind : {engine::RP, engine::CRP, engine::JRP})
    for (engine::distance_norm norm : {engine::EUCLIDEAN, engine::MAX, engine::MIN})
      for (int64_t w : {0, 1, 5}) {
        cases.push_back({plot(kind, norm, 3, 2, w, 1), &s});
        cases.push_back({plot(kind, norm, 2, 3, w, 2), &two});
        cases.push_back({plot(kind, norm, 2, 1, w, 1), &ties});
      }
  check_distances(cases);
}

// The kernel's pass without a size hint: each worker's first chunk is checked against a split
// far too small for it and added again value by value.
void check_kernel_without_hint(const engine::params& p, const series& s) {
  const brute want = brute_force(p, s.x, s.y);
  kernel::scan_input in;
  in.x = s.x.data();
  in.y = p.kind == engine::RP ? s.x.data() : s.y.data();
  in.ncols = p.ncols;
  in.m = p.m;
  in.t = p.t;
  in.nvec = static_cast<int64_t>(s.x.size()) / p.ncols - (p.m - 1) * p.t;
  in.w = p.w;
  in.plottype = p.kind;
  in.normtype = p.norm;
  for (engine::kernel_choice k : kernels()) {
    if (k == engine::kernel_choice::reference) continue;
    for (int threads : {1, 3}) {
      in.kernel = k;
      in.threads = threads;
      kernel::key_extent got;
      ASSERT_TRUE(kernel::run_key_extent(in, 0.0f, got));
      EXPECT_EQ(got.counted, want.counted);
      EXPECT_EQ(got.largest, want.largest);
      EXPECT_EQ(got.sum / static_cast<double>(got.counted), want.mean)
          << "kernel " << static_cast<int>(k) << ", threads " << threads;
    }
  }
}

TEST(threshold_scale_test, long_columns_and_values_far_apart) {
  // Columns longer than the kernel's chunk of 4096 rows.
  const series s = make_series(5, 4700, 1);
  check_distances({{plot(engine::RP, engine::EUCLIDEAN, 2, 1, 1, 1), &s},
                   {plot(engine::CRP, engine::MAX, 2, 1, 0, 1), &s}});
  // Values 1e-7 apart, and a few 1e4 away late in the series, where the kernel's split (set by
  // the values it has seen) is far too small for them: those chunks are added again one by one.
  series far = make_series(9, 1500, 1);
  for (float& v : far.x) v *= 1e-7f;
  for (size_t i = 1400; i < 1405; ++i) far.x[i] = 1e4f + static_cast<float>(i);
  far.y = far.x;
  check_distances({{plot(engine::RP, engine::EUCLIDEAN, 2, 1, 1, 1), &far},
                   {plot(engine::CRP, engine::MIN, 1, 1, 0, 1), &far}});
  check_kernel_without_hint(plot(engine::RP, engine::EUCLIDEAN, 2, 1, 1, 1), far);
  check_kernel_without_hint(plot(engine::JRP, engine::MAX, 2, 1, 0, 1), s);
}

TEST(threshold_scale_test, missing_values_leave_their_pairs_out) {
  series s = make_series(13, 300, 1);
  for (size_t i : {0, 17, 18, 150, 299}) s.x[i] = std::numeric_limits<float>::quiet_NaN();
  for (size_t i : {40, 220}) s.y[i] = std::numeric_limits<float>::quiet_NaN();
  std::vector<distance_case> cases;
  for (engine::plot_kind kind : {engine::RP, engine::CRP, engine::JRP})
    for (engine::distance_norm norm : {engine::EUCLIDEAN, engine::MAX}) {
      engine::params p = plot(kind, norm, 3, 2, 1, 1);
      p.skip_missing = true;
      cases.push_back({p, &s});
    }
  check_distances(cases);
}

TEST(threshold_scale_test, standard_deviation_of_the_values) {
  series s = make_series(17, 500, 2);
  for (float& v : s.y) v = 3.0f * v + 5.0f;
  const auto reference = [](const std::vector<const std::vector<float>*>& parts) {
    long double sum = 0, squares = 0;
    int64_t n = 0;
    for (const auto* part : parts)
      for (float v : *part)
        if (!std::isnan(v)) {
          sum += v;
          ++n;
        }
    const long double mean = sum / n;
    for (const auto* part : parts)
      for (float v : *part)
        if (!std::isnan(v)) squares += (v - mean) * (v - mean);
    return static_cast<double>(std::sqrt(squares / n));
  };
  struct one_case {
    engine::plot_kind kind;
    std::vector<const std::vector<float>*> parts;  // the values it is taken over
  };
  s.x[3] = std::numeric_limits<float>::quiet_NaN();
  for (const one_case& c : {one_case{engine::RP, {&s.x}}, one_case{engine::CRP, {&s.x, &s.y}}}) {
    engine::params p = plot(c.kind, engine::EUCLIDEAN, 2, 1, 1, 2);
    p.e_scale = threshold_scale::std_dev;
    p.skip_missing = true;
    engine::scale_found got;
    ASSERT_TRUE(engine::find_threshold_scale(p, s.x.data(), s.x.size(), s.y.data(), s.y.size(), got));
    ASSERT_EQ(got.what, engine::scale_found::fault::none);
    const double want = reference(c.parts);
    EXPECT_NEAR(got.factor, want, want * 1e-13) << "kind " << c.kind;
    EXPECT_EQ(got.values, c.kind == engine::RP ? 999 : 1999);
    // Rounded once: float(e * std).
    EXPECT_EQ(engine::scaled_threshold(0.3f, got.factor),
              static_cast<float>(static_cast<double>(0.3f) * got.factor));
    // Without skip_missing the NaN makes it no number.
    p.skip_missing = false;
    ASSERT_TRUE(engine::find_threshold_scale(p, s.x.data(), s.x.size(), s.y.data(), s.y.size(), got));
    EXPECT_EQ(got.what, engine::scale_found::fault::std_not_finite);
  }
}

TEST(threshold_scale_test, refusals_and_faults_of_the_data) {
  struct refusal_case {
    engine::plot_kind kind;
    engine::distance_norm norm;
    float e;
    double rate;
    threshold_scale scale;
    engine::scale_refusal want;
  };
  const refusal_case cases[] = {
      {engine::RP, engine::EUCLIDEAN, -1, 0, threshold_scale::max_distance, engine::scale_refusal::distance_plot},
      {engine::RP, engine::OP, 1, 0, threshold_scale::std_dev, engine::scale_refusal::fixed_threshold},
      {engine::RP, engine::RR, 1, 0, threshold_scale::mean_distance, engine::scale_refusal::constant_distance},
      {engine::CRP, engine::COR, 1, 0, threshold_scale::max_distance, engine::scale_refusal::grows_with_similarity},
      {engine::RP, engine::COS, 1, 0, threshold_scale::std_dev, engine::scale_refusal::grows_with_similarity},
      {engine::JRP, engine::TAN, 1, 0, threshold_scale::mean_distance, engine::scale_refusal::grows_with_similarity},
      {engine::RP, engine::MAX, 1, 0.1, threshold_scale::std_dev, engine::scale_refusal::chosen_by_rate},
      {engine::JRP, engine::MAX, 1, 0, threshold_scale::std_dev, engine::scale_refusal::joint_std},
      {engine::JRP, engine::MAX, 1, 0, threshold_scale::max_distance, engine::scale_refusal::none},
      {engine::RP, engine::MIN, 0, 0, threshold_scale::mean_distance, engine::scale_refusal::none},
  };
  const series s = make_series(1, 50, 1);
  for (const refusal_case& c : cases) {
    engine::params p = plot(c.kind, c.norm, 2, 1, 1, 1);
    p.e = c.e;
    p.rate = c.rate;
    p.e_scale = c.scale;
    EXPECT_EQ(engine::scale_refusal_of(p), c.want) << c.kind << " " << c.norm;
    // The scan entry refuses with the reason's words.
    const engine::result r = engine::scan(p, s.x.data(), s.x.size(), s.y.data(), s.y.size());
    if (c.want != engine::scale_refusal::none && c.rate == 0) {
      EXPECT_EQ(r.code, engine::status::invalid_parameters);
      EXPECT_EQ(r.message, engine::scale_refusal_text(c.want));
    }
  }

  // Faults of the data: all equal, no counted pair, every distance 0.
  const std::vector<float> flat(40, 2.5f);
  engine::params p = plot(engine::RP, engine::EUCLIDEAN, 2, 1, 1, 1);
  engine::scale_found got;
  p.e_scale = threshold_scale::std_dev;
  ASSERT_TRUE(engine::find_threshold_scale(p, flat.data(), flat.size(), nullptr, 0, got));
  EXPECT_EQ(got.what, engine::scale_found::fault::std_zero);
  p.e_scale = threshold_scale::max_distance;
  ASSERT_TRUE(engine::find_threshold_scale(p, flat.data(), flat.size(), nullptr, 0, got));
  EXPECT_EQ(got.what, engine::scale_found::fault::distances_zero);
  p.e_scale = threshold_scale::mean_distance;
  p.w = 100;  // wider than the plot
  ASSERT_TRUE(engine::find_threshold_scale(p, s.x.data(), s.x.size(), nullptr, 0, got));
  EXPECT_EQ(got.what, engine::scale_found::fault::no_pairs);
  const engine::result r = engine::scan(p, s.x.data(), s.x.size());
  EXPECT_EQ(r.code, engine::status::invalid_parameters);
  EXPECT_EQ(r.message, engine::scale_fault_text(engine::scale_found::fault::no_pairs));
}

TEST(threshold_scale_test, the_scan_entry_scans_at_the_scaled_threshold) {
  const series s = make_series(21, 400, 1);
  for (threshold_scale scale :
       {threshold_scale::std_dev, threshold_scale::max_distance, threshold_scale::mean_distance}) {
    engine::params p = plot(engine::CRP, engine::EUCLIDEAN, 3, 2, 1, 1);
    p.e = 0.2f;
    p.e_scale = scale;
    engine::scale_found found;
    ASSERT_TRUE(engine::find_threshold_scale(p, s.x.data(), s.x.size(), s.y.data(), s.y.size(), found));
    const engine::result scaled = engine::scan(p, s.x.data(), s.x.size(), s.y.data(), s.y.size());
    ASSERT_TRUE(scaled.ok()) << scaled.message;
    EXPECT_EQ(scaled.e, engine::scaled_threshold(0.2f, found.factor));
    engine::params plain = p;
    plain.e_scale = threshold_scale::none;
    plain.e = scaled.e;
    const engine::result want = engine::scan(plain, s.x.data(), s.x.size(), s.y.data(), s.y.size());
    EXPECT_EQ(scaled.npoints, want.npoints);
    EXPECT_EQ(scaled.histL, want.histL);
    EXPECT_EQ(scaled.histV, want.histV);
    EXPECT_GT(want.npoints, 0);
  }
}

TEST(threshold_scale_test, exact_sum_rounds_once_to_nearest_even) {
  struct sum_case {
    std::vector<double> terms;
    double want;
  };
  const double big = 0x1p53;
  const sum_case cases[] = {
      {{}, 0.0},
      {{0.1, 0.2}, 0.30000000000000004},  // one rounding of the exact 0.1 + 0.2
      {{big, 1.0}, big},                  // a tie: to the even neighbour
      {{big, 1.0, 1.0}, big + 2.0},       // exact
      {{big, 1.0, 0x1p-60}, big + 2.0},   // just past the tie
      {{big + 2.0, 1.0}, big + 4.0},      // a tie from an odd neighbour
      {{0x1p-1074, 0x1p-1074, 0x1p-1074}, 3 * 0x1p-1074},  // subnormals
      {{1e300, 1e300}, 2e300},
      {{1.0, -5.0, std::nan(""), INFINITY}, 1.0},  // only finite terms >= 0 count
  };
  for (const sum_case& c : cases) {
    engine::exact_sum s{};
    for (double v : c.terms) engine::exact_add(s, v, 1);
    EXPECT_EQ(engine::exact_value(s), c.want);
  }
  // Many small terms beside a large one, in any order: the sum does not depend on the order.
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> terms = {1e20};
  wide fixed = static_cast<wide>(1e20) << 20;  // units of 2^-20
  for (int i = 0; i < 10000; ++i) {
    const double v = std::ldexp(std::floor(u(gen) * 1048576.0), -20);  // multiples of 2^-20
    terms.push_back(v);
    fixed += static_cast<wide>(std::ldexp(v, 20));
  }
  engine::exact_sum a{}, b{};
  for (double v : terms) engine::exact_add(a, v, 2);
  for (size_t i = terms.size(); i-- > 0;) engine::exact_add(b, terms[i], 1);
  engine::exact_merge(b, b);
  EXPECT_EQ(engine::exact_value(a), engine::exact_value(b));
  EXPECT_EQ(engine::exact_value(a), std::ldexp(static_cast<double>(fixed), -19));
}

}  // namespace
