// The diagonal-wise recurrence profile against the diagonals of the full matrix.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "support/kernels_checked.h"
#include "rqa/diagonal_profile.h"

namespace {

/// Whole numbers 0 ... 4: many ties, and a threshold of 1.5 or 2.5 far from every distance
/// (squared distances are whole numbers).
std::vector<float> small_values(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pick(0, 4);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = static_cast<float>(pick(gen));
  return x;
}

std::vector<float> random_values(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> pick(0.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = pick(gen);
  return x;
}

struct plot_case {
  int kind;  // 0 RP, 1 CRP, 2 JRP
  int norm;  // engine::distance_norm
  int m, t, w;
  int ncols = 1;  // values per sample (the distances of kernel::pair_distance only)
};

/// Euclidean, maximum or city-block distance of the vectors at i (of a) and j (of b), read from
/// their definitions in double.
double definition_distance(const std::vector<float>& a, const std::vector<float>& b, int i,
                           int j, const plot_case& c) {
  double sum = 0, most = 0, city = 0;
  for (int d = 0; d < c.m; ++d) {
    const double diff = std::fabs(static_cast<double>(a[i + d * c.t]) - b[j + d * c.t]);
    sum += diff * diff;
    most = std::max(most, diff);
    city += diff;
  }
  return c.norm == engine::EUCLIDEAN ? std::sqrt(sum) : c.norm == engine::MAX ? most : city;
}

/// The plot as a matrix, [row][column]: column i is vector i of x, row j vector j of x (RP,
/// JRP) or of y (CRP); JRP recurs in x's plot and in y's; the pairs with |i - j| < w are no
/// recurrences (-1 marks them, and the pairs a missing vector leaves out). `exact`: the
/// distances of kernel::pair_distance, which the scan compares with e; otherwise those of the
/// definitions above.
std::vector<std::vector<int>> matrix(const std::vector<float>& x, const std::vector<float>& y,
                                     const plot_case& c, float e, bool exact,
                                     const std::vector<bool>& missing_x = {},
                                     const std::vector<bool>& missing_y = {}) {
  const int n = static_cast<int>(x.size()) / c.ncols - (c.m - 1) * c.t;
  const auto dist = [&](const std::vector<float>& a, const std::vector<float>& b, int i, int j) {
    if (!exact) return definition_distance(a, b, i, j, c);
    return static_cast<double>(kernel::pair_distance(c.norm, c.m, c.t, c.ncols,
                                                     &a[static_cast<size_t>(i * c.ncols)],
                                                     &b[static_cast<size_t>(j * c.ncols)]));
  };
  const auto gone = [&](const std::vector<bool>& flags, int i) {
    if (flags.empty()) return false;
    for (int d = 0; d < c.m; ++d)
      if (flags[static_cast<size_t>(i + d * c.t)]) return true;
    return false;
  };
  std::vector<std::vector<int>> r(n, std::vector<int>(n, 0));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool out = c.kind == 0 ? gone(missing_x, i) || gone(missing_x, j)
                       : c.kind == 1
                           ? gone(missing_x, i) || gone(missing_y, j)
                           : gone(missing_x, i) || gone(missing_x, j) || gone(missing_y, i) ||
                                 gone(missing_y, j);
      if (std::abs(i - j) < c.w || out) {
        r[j][i] = -1;
        continue;
      }
      bool recurs;
      if (c.kind == 0) recurs = dist(x, x, i, j) < e;
      else if (c.kind == 1) recurs = dist(x, y, i, j) < e;
      else recurs = dist(x, x, i, j) < e && dist(y, y, i, j) < e;
      r[j][i] = recurs ? 1 : 0;
    }
  }
  return r;
}

/// The row of lag tau read off the matrix: the pairs (column i, row i + tau).
engine::profile_row brute_row(const std::vector<std::vector<int>>& r, int tau, int l_min) {
  const int n = static_cast<int>(r.size());
  engine::profile_row b;
  b.lag = tau;
  std::vector<int64_t> runs;
  int64_t run = 0;
  for (int i = 0; i < n; ++i) {
    const int j = i + tau;
    if (j < 0 || j >= n) continue;
    const int v = r[j][i];
    if (v >= 0) ++b.pairs;
    if (v == 1) {
      ++run;
      ++b.points;
    } else {
      if (run > 0) runs.push_back(run);
      run = 0;
    }
  }
  if (run > 0) runs.push_back(run);
  for (int64_t len : runs) {
    b.l_max = std::max(b.l_max, len);
    if (len >= std::max(l_min, 1)) {
      b.line_points += len;
      ++b.lines;
    }
  }
  return b;
}

kernel::scan_input input_of(const std::vector<float>& x, const std::vector<float>& y,
                            const plot_case& c, float e) {
  kernel::scan_input in;
  in.x = x.data();
  in.y = c.kind == 0 ? x.data() : y.data();
  in.m = c.m;
  in.t = c.t;
  in.w = c.w;
  in.e = e;
  in.plottype = static_cast<engine::plot_kind>(c.kind);
  in.normtype = static_cast<engine::distance_norm>(c.norm);
  in.ncols = c.ncols;
  in.nvec = static_cast<int64_t>(x.size()) / c.ncols - (c.m - 1) * c.t;
  return in;
}

void expect_rows(const engine::profile_result& got, const std::vector<std::vector<int>>& r,
                 int64_t lags, int l_min) {
  ASSERT_TRUE(got.ok()) << got.message;
  ASSERT_EQ(got.rows.size(), static_cast<size_t>(2 * lags + 1));
  for (int64_t k = 0; k <= 2 * lags; ++k) {
    const engine::profile_row& g = got.rows[static_cast<size_t>(k)];
    const engine::profile_row b = brute_row(r, static_cast<int>(k - lags), l_min);
    SCOPED_TRACE("lag " + std::to_string(b.lag));
    EXPECT_EQ(g.lag, b.lag);
    EXPECT_EQ(g.pairs, b.pairs);
    EXPECT_EQ(g.points, b.points);
    EXPECT_EQ(g.line_points, b.line_points);
    EXPECT_EQ(g.lines, b.lines);
    EXPECT_EQ(g.l_max, b.l_max);
  }
}

}  // namespace

TEST(diagonal_profile_test, rows_equal_the_diagonals_of_the_full_matrix) {
  // Every kind, the three norms read from their definitions on whole numbers (ties
  // everywhere), Theiler windows 0 ... 3, l_min 0 ... 3, on 1, 2 and 7 threads and every
  // kernel.
  const plot_case cases[] = {
      {0, engine::EUCLIDEAN, 1, 1, 1}, {0, engine::EUCLIDEAN, 2, 3, 0}, {0, engine::MAX, 3, 1, 3},
      {0, engine::MIN, 2, 2, 2},       {1, engine::EUCLIDEAN, 2, 1, 1}, {1, engine::MAX, 1, 1, 0},
      {1, engine::MIN, 3, 2, 3},       {2, engine::EUCLIDEAN, 2, 2, 1}, {2, engine::MAX, 1, 1, 2},
      {2, engine::MIN, 2, 1, 0},
      // components further apart than the kernel's terms of a block of pairs reach
      {1, engine::EUCLIDEAN, 2, 3700, 1}, {2, engine::MAX, 3, 1900, 0},
  };
  unsigned seed = 1;
  for (const plot_case& c : cases) {
    for (int n : c.t > 1000 ? std::vector<int>{3998} : std::vector<int>{9, 60, 2100}) {
      const std::vector<float> x = small_values(n, seed++), y = small_values(n, seed++);
      const float e = c.norm == engine::MIN ? 2.5f : 1.5f;
      const auto r = matrix(x, y, c, e, false);
      const int64_t nvec = static_cast<int64_t>(r.size());
      const int64_t lags = n == 2100 ? 40 : nvec - 1;
      const int l_min = static_cast<int>(seed % 4);
      for (int threads : {1, 2, 7}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " norm " + std::to_string(c.norm) +
                     " m " + std::to_string(c.m) + " w " + std::to_string(c.w) + " n " +
                     std::to_string(n) + " threads " + std::to_string(threads));
        kernel::scan_input in = input_of(x, y, c, e);
        in.threads = threads;
        engine::profile_result got;
        engine::count_profile(in, lags, l_min, got);
        expect_rows(got, r, lags, l_min);
      }
      // Every kernel's recurrence words (whole words of 64 pairs at n >= 2100) give the rows.
      for (kernel::scan_isa isa : available_isas()) {
        SCOPED_TRACE(std::string("kernel ") + isa_name(isa));
        kernel::scan_input in = input_of(x, y, c, e);
        in.threads = 2;
        in.kernel = static_cast<kernel::scan_kernel_choice>(
            static_cast<int>(kernel::scan_kernel_choice::baseline) + static_cast<int>(isa));
        engine::profile_result got;
        engine::count_profile(in, lags, l_min, got);
        expect_rows(got, r, lags, l_min);
      }
    }
  }
  name_the_kernels_checked();
}

TEST(diagonal_profile_test, every_norm_takes_the_distances_of_the_scan) {
  // Random floats: a pair's distance decides only as kernel::pair_distance computes it, under
  // the norms of their own loops (one column and m up to 6 in one loop, the others in a loop a
  // component) and the others alike; thresholds near the middle of the distances put many of
  // them close to e.
  const float thresholds[][3] = {{1.2f, 3.4f, 4.8f}, {1.2f, 2.5f, 3.0f}, {2.0f, 8.0f, 15.0f},
                                 {0.3f, 0.3f, 0.3f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
                                 {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  const int shapes[][2] = {{3, 1}, {7, 1}, {4, 3}};  // m, ncols
  unsigned seed = 100;
  for (int norm = engine::EUCLIDEAN; norm <= engine::RR; ++norm) {
    for (int kind = 0; kind < 3; ++kind) {
     for (int shape = 0; shape < 3; ++shape) {
      const plot_case c{kind, norm, shapes[shape][0], 2, 1, shapes[shape][1]};
      const int size = 700 * c.ncols;
      const std::vector<float> x = random_values(size, seed++), y = random_values(size, seed++);
      const float e = thresholds[norm][shape];
      const auto r = matrix(x, y, c, e, true);
      SCOPED_TRACE("kind " + std::to_string(kind) + " norm " + std::to_string(norm) + " m " +
                   std::to_string(c.m) + " ncols " + std::to_string(c.ncols));
      kernel::scan_input in = input_of(x, y, c, e);
      in.threads = 3;
      engine::profile_result got;
      engine::count_profile(in, 120, 2, got);
      expect_rows(got, r, 120, 2);
      int64_t points = 0, pairs = 0;
      for (const engine::profile_row& row : got.rows) {
        points += row.points;
        pairs += row.pairs;
      }
      if (norm != engine::RR) {  // (a test with something in it)
        EXPECT_GT(points, pairs / 50);
        EXPECT_LT(points, pairs - pairs / 50);
      }
     }
    }
  }
}

TEST(diagonal_profile_test, a_threshold_at_a_pairs_own_distance) {
  // e equal to the value of a pair, and the float just above it: the pair recurs at the one
  // and not at the other, so a value one ulp off (another order of the sums, a square root
  // where the scan takes none) shows. Pairs of the diagonals counted, on every path.
  const int shapes[][2] = {{3, 1}, {7, 1}, {2, 3}};  // m, ncols
  unsigned seed = 500;
  for (int norm : {engine::EUCLIDEAN, engine::MAX, engine::MIN, engine::OP, engine::COR}) {
    for (int kind = 0; kind < 3; ++kind) {
      for (const auto& shape : shapes) {
        const plot_case c{kind, norm, shape[0], 2, 1, shape[1]};
        const std::vector<float> x = random_values(200 * c.ncols, seed++),
                                 y = random_values(200 * c.ncols, seed++);
        const int n = 200 - (c.m - 1) * c.t;
        std::mt19937 gen(seed++);
        for (int pick = 0; pick < 3; ++pick) {
          const int i = static_cast<int>(gen() % static_cast<unsigned>(n - 30));
          const int j = i + 1 + static_cast<int>(gen() % 29);  // column i, row j
          const auto value = [&](const std::vector<float>& a, const std::vector<float>& b) {
            return kernel::pair_distance(norm, c.m, c.t, c.ncols, &a[static_cast<size_t>(i * c.ncols)],
                                         &b[static_cast<size_t>(j * c.ncols)]);
          };
          float v = kind == 1 ? value(x, y) : value(x, x);
          if (kind == 2) v = std::max(v, value(y, y));
          for (const float e : {v, std::nextafter(v, std::numeric_limits<float>::infinity())}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " norm " + std::to_string(norm) +
                         " m " + std::to_string(c.m) + " ncols " + std::to_string(c.ncols) +
                         " e " + std::to_string(e));
            const auto r = matrix(x, y, c, e, true);
            ASSERT_EQ(r[static_cast<size_t>(j)][static_cast<size_t>(i)], e == v ? 0 : 1);
            kernel::scan_input in = input_of(x, y, c, e);
            in.threads = 2;
            engine::profile_result got;
            engine::count_profile(in, 30, 2, got);
            expect_rows(got, r, 30, 2);
          }
        }
      }
    }
  }
}

TEST(diagonal_profile_test, missing_values_leave_their_pairs_out) {
  // NaN in both series: the pairs of a vector that holds one are neither counted nor
  // recurrences, and they cut the lines through them.
  unsigned seed = 300;
  for (int kind = 0; kind < 3; ++kind) {
    for (int w : {0, 2}) {
      const plot_case c{kind, engine::EUCLIDEAN, 2, 2, w};
      std::vector<float> x = small_values(300, seed++), y = small_values(300, seed++);
      std::vector<bool> mx(x.size(), false), my(y.size(), false);
      std::mt19937 gen(seed++);
      for (int k = 0; k < 12; ++k) {
        const size_t i = gen() % x.size(), j = gen() % y.size();
        x[i] = std::numeric_limits<float>::quiet_NaN();
        y[j] = std::numeric_limits<float>::quiet_NaN();
        mx[i] = my[j] = true;
      }
      const auto r = matrix(x, y, c, 1.5f, false, mx, kind == 0 ? std::vector<bool>{} : my);
      engine::params p;
      p.kind = static_cast<engine::plot_kind>(kind);
      p.m = c.m;
      p.t = c.t;
      p.w = w;
      p.e = 1.5f;
      p.l_min = 3;
      p.threads = 2;
      p.skip_missing = true;
      SCOPED_TRACE("kind " + std::to_string(kind) + " w " + std::to_string(w));
      const engine::profile_result got =
          engine::diagonal_profile(p, x.data(), x.size(), y.data(), y.size(), 50);
      expect_rows(got, r, 50, 3);
    }
  }
}

TEST(diagonal_profile_test, a_coupled_pair_peaks_at_its_lag) {
  // y(t) = x(t - 7) + small noise: y repeats x seven samples later, so the cross plot of x
  // (columns) against y (rows) recurs most at lag +7, and that of y against x at -7.
  std::mt19937 gen(7);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> x(2000), y(2000);
  float a = 0.4f;
  for (float& v : x) {  // a chaotic logistic series
    a = 3.9f * a * (1.0f - a);
    v = a;
  }
  for (size_t i = 0; i < y.size(); ++i) y[i] = (i >= 7 ? x[i - 7] : 0.5f) + noise(gen);
  engine::params p;
  p.kind = engine::CRP;
  p.m = 2;
  p.t = 1;
  p.e = 0.05f;
  p.w = 0;
  for (int flip = 0; flip < 2; ++flip) {
    const std::vector<float>& first = flip == 0 ? x : y;
    const std::vector<float>& second = flip == 0 ? y : x;
    const engine::profile_result r =
        engine::diagonal_profile(p, first.data(), first.size(), second.data(), second.size(), 20);
    ASSERT_TRUE(r.ok()) << r.message;
    const int64_t best = engine::largest_rate_row(r);
    ASSERT_GE(best, 0);
    EXPECT_EQ(r.rows[static_cast<size_t>(best)].lag, flip == 0 ? 7 : -7);
    // Far above every other lag.
    const engine::profile_row& peak = r.rows[static_cast<size_t>(best)];
    for (const engine::profile_row& row : r.rows) {
      if (row.lag != peak.lag) {
        EXPECT_LT(row.rr() * 3, peak.rr()) << "lag " << row.lag;
      }
    }
  }
}

TEST(diagonal_profile_test, entry_of_the_drivers) {
  const std::vector<float> x = small_values(200, 11), y = small_values(200, 12);
  engine::params p;
  p.kind = engine::CRP;
  p.m = 2;
  p.t = 3;
  p.e = 1.5f;
  p.w = 1;
  // The default W is a tenth of the vectors; a sub-plot is the profile of its slice.
  engine::profile_result whole = engine::diagonal_profile(p, x.data(), x.size(), y.data(), y.size(), -1);
  ASSERT_TRUE(whole.ok()) << whole.message;
  EXPECT_EQ(whole.nvec, 197);
  EXPECT_EQ(whole.lags, 19);
  const engine::profile_result part =
      engine::diagonal_profile(p, x.data(), x.size(), y.data(), y.size(), 5, 30, 100);
  const std::vector<float> xs(x.begin() + 30, x.begin() + 133), ys(y.begin() + 30, y.begin() + 133);
  const engine::profile_result slice =
      engine::diagonal_profile(p, xs.data(), xs.size(), ys.data(), ys.size(), 5);
  ASSERT_TRUE(part.ok() && slice.ok());
  ASSERT_EQ(part.rows.size(), 11u);
  for (size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(part.rows[k].points, slice.rows[k].points);
    EXPECT_EQ(part.rows[k].lines, slice.rows[k].lines);
  }
  // The measures of a row, and of the Theiler window's diagonal (no pairs).
  const engine::profile_row& zero = whole.rows[19];
  EXPECT_EQ(zero.pairs, 0);
  EXPECT_TRUE(std::isnan(zero.rr()));
  EXPECT_EQ(zero.det(), 0.0);
  EXPECT_EQ(zero.l(), 0.0);
  engine::profile_row row;
  row.pairs = 10;
  row.points = 4;
  row.line_points = 3;
  row.lines = 1;
  EXPECT_EQ(row.rr(), 0.4);
  EXPECT_EQ(row.det(), 0.75);
  EXPECT_EQ(row.l(), 3.0);

  // Refusals.
  struct refusal {
    float e;
    int64_t lags, first, count;
    std::string message;
  } refusals[] = {
      {-1.0f, 3, 0, 0,
       "the profile counts recurrences, but a negative threshold asks for a distance plot, "
       "which has none"},
      {1.5f, 197, 0, 0,
       "lags W = 197 is not within 0 ... 196, one less than the 197 embedded vectors of the "
       "plot"},
      {1.5f, 10, 0, 10,
       "lags W = 10 is not within 0 ... 9, one less than the 10 embedded vectors of the plot"},
      {1.5f, 3, 190, 10, "the vectors 191 ... 200 are not all among the 197 embedded vectors"},
  };
  for (const refusal& f : refusals) {
    p.e = f.e;
    const engine::profile_result r =
        engine::diagonal_profile(p, x.data(), x.size(), y.data(), y.size(), f.lags, f.first, f.count);
    EXPECT_EQ(r.code, engine::status::invalid_parameters);
    EXPECT_EQ(r.message, f.message);
    EXPECT_TRUE(r.rows.empty());
  }
  p.e = 1.5f;
  EXPECT_EQ(engine::diagonal_profile(p, x.data(), x.size(), nullptr, 0, 3).message,
            "a cross or joint recurrence plot needs a second series");
  // A cancelled walk says so.
  std::atomic<bool> stop{true};
  p.cancel = &stop;
  EXPECT_EQ(engine::diagonal_profile(p, x.data(), x.size(), y.data(), y.size(), 3).code,
            engine::status::cancelled);
}
