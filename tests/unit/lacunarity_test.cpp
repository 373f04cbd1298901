// Recurrence lacunarity against the gliding box counted on the full matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rqa/lacunarity.h"
#include "support/kernels_checked.h"

namespace {

using engine::box_sum;

/// Whole numbers 0 ... 4: many ties, and a threshold of 1.5 far from every distance
/// (squared distances are whole numbers, sqrt 2 < 1.5 < sqrt 3).
std::vector<float> small_values(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pick(0, 4);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = static_cast<float>(pick(gen));
  return x;
}

struct plot_case {
  int kind;  // 0 RP, 1 CRP, 2 JRP
  int norm;  // 0 Euclidean, 1 maximum
  int m, t, w;
};

/// Squared Euclidean distance or maximum distance of the vectors at i (of a) and j (of b).
double dist(const std::vector<float>& a, const std::vector<float>& b, int i, int j,
            const plot_case& c) {
  double sum = 0, most = 0;
  for (int d = 0; d < c.m; ++d) {
    const double diff = std::fabs(a[i + d * c.t] - b[j + d * c.t]);
    sum += diff * diff;
    most = std::max(most, diff);
  }
  return c.norm == 0 ? std::sqrt(sum) : most;
}

/// The plot as a matrix, [row][column], read from the definitions: column i is vector i of x,
/// row j vector j of x (RP, JRP) or of y (CRP); JRP recurs in x's plot and in y's; the pairs
/// with |i - j| < w are no recurrences.
std::vector<std::vector<int>> matrix(const std::vector<float>& x, const std::vector<float>& y,
                                     const plot_case& c, float e) {
  const int n = static_cast<int>(x.size()) - (c.m - 1) * c.t;
  std::vector<std::vector<int>> r(n, std::vector<int>(n, 0));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (std::abs(i - j) < c.w) continue;
      bool recurs;
      if (c.kind == 0) recurs = dist(x, x, i, j, c) < e;
      else if (c.kind == 1) recurs = dist(x, y, i, j, c) < e;
      else recurs = dist(x, x, i, j, c) < e && dist(y, y, i, j, c) < e;
      r[j][i] = recurs ? 1 : 0;
    }
  }
  return r;
}

struct brute_row {
  box_sum sum_m = 0, sum_m2 = 0;
};

brute_row brute(const std::vector<std::vector<int>>& r, int s) {
  const int n = static_cast<int>(r.size());
  brute_row b;
  for (int r0 = 0; r0 + s <= n; ++r0) {
    for (int c0 = 0; c0 + s <= n; ++c0) {
      int64_t m = 0;
      for (int j = r0; j < r0 + s; ++j)
        for (int i = c0; i < c0 + s; ++i) m += r[j][i];
      b.sum_m += static_cast<box_sum>(m);
      b.sum_m2 += static_cast<box_sum>(m * m);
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
  in.nvec = static_cast<int64_t>(x.size()) - (c.m - 1) * c.t;
  return in;
}

const plot_case kCases[] = {
    {0, 0, 1, 1, 1}, {0, 0, 2, 3, 0}, {0, 1, 3, 1, 4}, {1, 0, 2, 1, 1},
    {1, 1, 1, 1, 0}, {2, 0, 2, 2, 1}, {2, 1, 1, 1, 3},
};

}  // namespace

TEST(lacunarity_test, counts_equal_the_full_matrix_for_every_kind_kernel_and_pass_shape) {
  const float e = 1.5f;
  unsigned seed = 1;
  for (const plot_case& c : kCases) {
    const std::vector<float> x = small_values(47, seed++), y = small_values(47, seed++);
    const auto r = matrix(x, y, c, e);
    const int n = static_cast<int>(r.size());
    const std::vector<int64_t> sizes{1, 2, 3, 7, 16, n - 1, n};
    std::vector<brute_row> want;
    for (int64_t s : sizes) want.push_back(brute(r, static_cast<int>(s)));
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " norm " + std::to_string(c.norm) + " m " +
                 std::to_string(c.m) + " w " + std::to_string(c.w));

    std::vector<kernel::scan_kernel_choice> kernels{kernel::scan_kernel_choice::automatic,
                                            kernel::scan_kernel_choice::reference};
    for (kernel::scan_isa isa : available_isas())
      kernels.push_back(static_cast<kernel::scan_kernel_choice>(static_cast<int>(isa) + 2));
    // Blocks of 5 columns with no cache: every side trails on a stream of its own; with a
    // little cache the small sides read the leading pass's blocks and the large ones switch.
    // Counts of 800 bytes: a pass for every two sizes.
    struct shape {
      int64_t width;
      size_t cache;
      int threads;
      double state;
    } shapes[] = {{0, 1 << 20, 1, 1e9}, {5, 0, 2, 1e9}, {5, 300, 7, 1e9}, {8, 1 << 20, 7, 800}};
    // Every kernel with the first two shapes, the automatic one with all of them.
    for (kernel::scan_kernel_choice k : kernels) {
      for (const shape& sh : shapes) {
        if (k != kernel::scan_kernel_choice::automatic && &sh - shapes >= 2) continue;
        kernel::scan_input in = input_of(x, y, c, e);
        in.kernel = k;
        in.threads = sh.threads;
        engine::lacunarity_result got;
        engine::count_boxes(in, sizes, got, sh.width, sh.cache, sh.state);
        ASSERT_EQ(got.rows.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i) {
          SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(k)) + " width " +
                       std::to_string(sh.width) + " s " + std::to_string(sizes[i]));
          EXPECT_EQ(got.rows[i].s, sizes[i]);
          EXPECT_EQ(got.rows[i].boxes, (n - sizes[i] + 1) * (n - sizes[i] + 1));
          EXPECT_EQ(engine::box_sum_text(got.rows[i].sum_m), engine::box_sum_text(want[i].sum_m));
          EXPECT_EQ(engine::box_sum_text(got.rows[i].sum_m2),
                    engine::box_sum_text(want[i].sum_m2));
        }
      }
    }
  }
}

TEST(lacunarity_test, entry_of_the_drivers) {
  const std::vector<float> x = small_values(60, 7);
  engine::params p;
  p.e = 1.5f;
  p.w = 2;
  // The default sizes of 60 vectors: 2, 4 (up to a tenth).
  engine::lacunarity_result r = engine::lacunarity(p, x.data(), x.size(), nullptr, 0, {});
  ASSERT_TRUE(r.ok()) << r.message;
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].s, 2);
  EXPECT_EQ(r.rows[1].s, 4);
  const auto full = matrix(x, x, {0, 0, 1, 1, 2}, 1.5f);
  for (const engine::lacunarity_row& row : r.rows) {
    const brute_row b = brute(full, static_cast<int>(row.s));
    EXPECT_EQ(engine::box_sum_text(row.sum_m), engine::box_sum_text(b.sum_m));
    const double mean = static_cast<double>(b.sum_m) / static_cast<double>(row.boxes);
    EXPECT_DOUBLE_EQ(row.mean(), mean);
    EXPECT_DOUBLE_EQ(row.lacunarity(),
                     static_cast<double>(b.sum_m2) / static_cast<double>(row.boxes) / (mean * mean));
  }

  // A window: the sub-plot of vectors 11 ... 40 is the plot of those samples alone.
  r = engine::lacunarity(p, x.data(), x.size(), nullptr, 0, {3, 30}, 10, 30);
  ASSERT_TRUE(r.ok()) << r.message;
  const std::vector<float> part(x.begin() + 10, x.begin() + 40);
  const auto sub = matrix(part, part, {0, 0, 1, 1, 2}, 1.5f);
  ASSERT_EQ(r.nvec, 30);
  EXPECT_EQ(engine::box_sum_text(r.rows[0].sum_m2), engine::box_sum_text(brute(sub, 3).sum_m2));
  EXPECT_EQ(engine::box_sum_text(r.rows[1].sum_m), engine::box_sum_text(brute(sub, 30).sum_m));
  EXPECT_DOUBLE_EQ(r.rows[1].lacunarity(), 1.0);  // one box

  // No recurrence: Lambda is undefined.
  p.e = 0.0f;
  r = engine::lacunarity(p, x.data(), x.size(), nullptr, 0, {1, 5});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::isnan(r.rows[0].lacunarity()));
}

TEST(lacunarity_test, progress_reports_the_columns_of_every_pass_and_ends_at_the_total) {
  struct report {
    long done, total;
  };
  std::vector<report> seen;
  const auto note = [](void* context, long done, long total) {
    static_cast<std::vector<report>*>(context)->push_back({done, total});
  };
  const std::vector<float> x = small_values(80, 5);
  kernel::scan_input in = input_of(x, x, {0, 0, 1, 1, 1}, 1.5f);
  in.progress = note;
  in.progress_context = &seen;
  engine::lacunarity_result got;
  // Blocks of 4 columns; counts of 700 bytes: one pass for each of the three sizes.
  engine::count_boxes(in, {2, 5, 9}, got, 4, 1 << 20, 700);
  ASSERT_EQ(got.rows.size(), 3u);
  ASSERT_GE(seen.size(), 10u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].total, 3 * 80);
    if (i > 0) {
      EXPECT_GE(seen[i].done, seen[i - 1].done);
    }
  }
  EXPECT_EQ(seen.back().done, seen.back().total);

  // The entry reports through the settings' receiver.
  seen.clear();
  engine::params p;
  p.e = 1.5f;
  p.progress = note;
  p.progress_context = &seen;
  ASSERT_TRUE(engine::lacunarity(p, x.data(), x.size(), nullptr, 0, {2, 4}).ok());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().done, 80);
  EXPECT_EQ(seen.back().total, 80);
}

TEST(lacunarity_test, refusals) {
  const std::vector<float> x = small_values(30, 3);
  engine::params p;
  struct row {
    const char* name;
    float e;
    std::vector<int64_t> sizes;
    int64_t first, count;
    const char* message;
  } rows[] = {
      {"distance plot", -1.0f, {2}, 0, 0,
       "lacunarity counts recurrences, but a negative threshold asks for a distance plot, "
       "which has none"},
      {"too large", 1.0f, {2, 31}, 0, 0,
       "box size 31 is not within 1 ... 30, the embedded vectors of the plot"},
      {"zero", 1.0f, {0}, 0, 0, "box size 0 is not within 1 ... 30, the embedded vectors of the plot"},
      {"no default below 20 vectors", 1.0f, {}, 0, 15,
       "no box size: the default sizes 2, 4, 8, ... go up to a tenth of the 15 embedded "
       "vectors, which is below 2; give the sizes"},
      {"window beyond the series", 1.0f, {2}, 20, 11,
       "the vectors 21 ... 31 are not all among the 30 embedded vectors"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    p.e = r.e;
    const engine::lacunarity_result got =
        engine::lacunarity(p, x.data(), x.size(), nullptr, 0, r.sizes, r.first, r.count);
    EXPECT_EQ(got.code, engine::status::invalid_parameters);
    EXPECT_EQ(got.message, r.message);
    EXPECT_TRUE(got.rows.empty());
  }
}

TEST(lacunarity_test, columns_of_every_density_in_turn) {
  // Stretches of constants (full columns and rows), of a slow wave (diagonal bands) and of
  // alternating values: a strip meets columns of many points after columns of few and the
  // other way round, and each side goes from one way of counting to the other.
  std::vector<float> x;
  for (int i = 0; i < 130; ++i) {
    const int part = (i / 26) % 3;
    x.push_back(part == 0 ? 2.0f : part == 1 ? static_cast<float>(i % 5) : static_cast<float>(i % 2) * 4);
  }
  const std::vector<float> y = small_values(130, 11);
  for (const plot_case& c : {plot_case{0, 0, 1, 1, 1}, plot_case{2, 1, 1, 1, 0},
                             plot_case{1, 0, 1, 1, 2}}) {
    const auto r = matrix(x, y, c, 1.5f);
    const std::vector<int64_t> sizes{2, 9, 30, 61};
    kernel::scan_input in = input_of(x, y, c, 1.5f);
    engine::lacunarity_result got;
    engine::count_boxes(in, sizes, got, 7, 0);
    for (size_t i = 0; i < sizes.size(); ++i) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " s " + std::to_string(sizes[i]));
      const brute_row want = brute(r, static_cast<int>(sizes[i]));
      EXPECT_EQ(engine::box_sum_text(got.rows[i].sum_m), engine::box_sum_text(want.sum_m));
      EXPECT_EQ(engine::box_sum_text(got.rows[i].sum_m2), engine::box_sum_text(want.sum_m2));
    }
  }
}

TEST(lacunarity_test, sides_from_2_to_the_16_keep_their_counts_in_64_bits) {
  // 65600 vectors of values 0 ... 2999 (a recurrence: the same value, about 1 pair in 3000):
  // the sides 65536 and more have at most 65 x 65 positions, counted here from the point list,
  // each point adding 1 to the rectangle of the positions whose box holds it.
  const int n = 65600;
  std::mt19937 gen(21);
  std::uniform_int_distribution<int> pick(0, 2999);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = static_cast<float>(pick(gen));
  kernel::scan_input in = input_of(x, x, {0, 0, 1, 1, 1}, 0.5f);
  in.store_points = true;
  kernel::scan_output all;
  kernel::run_scan(in, all);
  ASSERT_FALSE(all.points.empty());
  const std::vector<int64_t> sizes{65536, 65590, n};
  engine::lacunarity_result got;
  engine::count_boxes(input_of(x, x, {0, 0, 1, 1, 1}, 0.5f), sizes, got);
  for (size_t k = 0; k < sizes.size(); ++k) {
    const int64_t s = sizes[k], p = n - s + 1;
    std::vector<int64_t> grid(static_cast<size_t>((p + 1) * (p + 1)), 0);
    const auto at = [&](int64_t r, int64_t c) -> int64_t& {
      return grid[static_cast<size_t>(r * (p + 1) + c)];
    };
    for (size_t i = 0; i < all.points.size(); i += 3) {
      const int64_t col = static_cast<int64_t>(all.points[i]) - 1;
      const int64_t row = static_cast<int64_t>(all.points[i + 1]) - 1;
      const int64_t c0 = std::max<int64_t>(0, col - s + 1), c1 = std::min(col, p - 1) + 1;
      const int64_t r0 = std::max<int64_t>(0, row - s + 1), r1 = std::min(row, p - 1) + 1;
      if (c0 >= c1 || r0 >= r1) continue;
      ++at(r0, c0);
      --at(r0, c1);
      --at(r1, c0);
      ++at(r1, c1);
    }
    box_sum sum_m = 0, sum_m2 = 0;
    for (int64_t r = 0; r < p; ++r) {
      for (int64_t c = 0; c < p; ++c) {
        if (r > 0) at(r, c) += at(r - 1, c);
        if (c > 0) at(r, c) += at(r, c - 1);
        if (r > 0 && c > 0) at(r, c) -= at(r - 1, c - 1);
        sum_m += static_cast<box_sum>(at(r, c));
        sum_m2 += static_cast<box_sum>(at(r, c)) * static_cast<box_sum>(at(r, c));
      }
    }
    SCOPED_TRACE("s " + std::to_string(s));
    EXPECT_EQ(engine::box_sum_text(got.rows[k].sum_m), engine::box_sum_text(sum_m));
    EXPECT_EQ(engine::box_sum_text(got.rows[k].sum_m2), engine::box_sum_text(sum_m2));
  }
}
