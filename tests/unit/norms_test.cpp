// Distance norms: the worked values, the NaN rules and the single-precision sums.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

struct norm_case {
  const char* name;
  norm n;
  std::vector<float> a, b;  // one column, t = 1, m = size of the vector
  float expected;           // NaN: the result must be NaN
  float tol = 0.0f;         // 0: bit-exact
};

}  // namespace

TEST(norms_test, worked_values) {
  const double root2 = std::sqrt(2.0);
  const std::vector<norm_case> cases = {
      {"euclidean 3-4-5", EUCLIDEAN, {0, 0}, {3, 4}, 5.0f},
      {"max 3-4", MAX, {0, 0}, {3, 4}, 4.0f},
      {"min 3-4", MIN, {0, 0}, {3, 4}, 7.0f},
      {"max of equal vectors is 0", MAX, {-2, 7}, {-2, 7}, 0.0f},
      {"cos orthogonal", COS, {1, 0}, {0, 1}, 0.0f},
      {"cos parallel", COS, {1, 1}, {2, 2}, 1.0f},
      {"cos opposite", COS, {1, 1}, {-3, -3}, -1.0f},
      {"tan subtracts the product of lengths", TAN, {1, 0}, {1, 1},
       static_cast<float>(1.0 / (3.0 - 1.0 * root2))},
      {"tan self is 1", TAN, {2, 5}, {2, 5}, 1.0f},
      {"cor is pearson / n", COR, {1, 2, 3}, {2, 4, 6}, 1.0f / 3.0f, 1e-7f},
      {"cor anti", COR, {1, 2, 3}, {3, 2, 1}, -1.0f / 3.0f, 1e-7f},
      {"cor self of 4 values", COR, {1, 5, 2, 8}, {1, 5, 2, 8}, 0.25f, 1e-7f},
      {"op compares the first values only", OP, {5, 9}, {5, 1}, 0.0f},
      {"op absolute difference", OP, {2, 0}, {7, 0}, 5.0f},
      {"rr constant", norm::RR, {0, 0}, {100, -100}, 0.0f},
      // Sums stay in single precision: in a double the two ones would survive.
      {"min sums in float", MIN, {16777216, 1, 1}, {0, 0, 0}, 16777216.0f},
      {"euclidean sums in float", EUCLIDEAN, {4096, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, 4096.0f},
      // NaN rules.
      {"max skips a leading NaN difference", MAX, {nan_f, 1}, {0, 3}, 2.0f},
      {"max skips a trailing NaN difference", MAX, {1, nan_f}, {3, 0}, 2.0f},
      {"euclidean with NaN", EUCLIDEAN, {nan_f, 1}, {0, 3}, nan_f},
      {"cor of a constant vector", COR, {1, 1, 1}, {1, 2, 4}, nan_f},
      {"cos of a zero vector", COS, {0, 0}, {1, 2}, nan_f},
      {"tan of two zero vectors", TAN, {0, 0}, {0, 0}, nan_f},
  };
  for (const norm_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t m = static_cast<int64_t>(c.a.size());
    const float got = kernel::pair_distance(c.n, m, 1, 1, c.a.data(), c.b.data());
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << got;
    else if (c.tol > 0.0f)
      EXPECT_NEAR(got, c.expected, c.tol);
    else
      EXPECT_EQ(got, c.expected);
  }
}

// Two columns, m = 2, t = 3: the vector at flat position p is made of p, p + 1, p + 6, p + 7.
// The object's distance must read exactly those through its members.
TEST(norms_test, object_addresses_components_and_columns) {
  // 8 samples of 2 columns; vectors start at samples 0 and 1 (flat 0 and 2).
  std::vector<float> x(16, 0.0f);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i * i % 7);
  rp obj(x, x, 2, 2, 3, 1.0f, 1, RP, MIN, 1, 0);
  ASSERT_EQ(obj.nvec, 5);

  auto expected = [&](size_t p, size_t q) {
    float s = 0.0f;
    for (size_t off : {0, 1, 6, 7}) s += std::fabs(x[p + off] - x[q + off]);
    return s;
  };
  EXPECT_EQ(obj.distance(obj.x.cbegin(), obj.x.cbegin() + 2), expected(0, 2));
  EXPECT_EQ(obj.distance(obj.x.cbegin() + 4, obj.x.cbegin() + 8), expected(4, 8));

  // Changing a value the vectors do not cover leaves the distance alone; a covered one not.
  const float before = obj.distance(obj.x.cbegin(), obj.x.cbegin() + 2);
  obj.x[4] += 100.0f;  // sample 2: neither vector 0 (0,1,6,7) nor vector 1 (2,3,8,9)
  obj.x[5] += 100.0f;
  EXPECT_EQ(obj.distance(obj.x.cbegin(), obj.x.cbegin() + 2), before);
  obj.x[7] += 100.0f;  // column 1 of component 1 of vector 0
  EXPECT_NE(obj.distance(obj.x.cbegin(), obj.x.cbegin() + 2), before);
}
