// Order patterns: the direct pattern number must match the swap enumeration for every
// tie structure, and the conversion must touch exactly the first value of each vector.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();

// A small silent object whose embedding members the tests then point at one vector of K
// values (m = K, one column, one vector), so makeOP and permute work on that vector alone.
struct one_vector {
  rp obj{std::vector<float>{0.0f}, 1, 1, 1, 1.0f, 0, 1, 0, standard_console()};

  explicit one_vector(int K) {
    obj.m = K;
    obj.t = 1;
    obj.ncols = 1;
    obj.nvec = 1;
  }
  float direct(const std::vector<float>& v) { return obj.makeOP(v)[0]; }
  // The enumeration itself; also checks what permute returns against the count.
  int enumerated(const std::vector<float>& v, bool expect_sorted_found) {
    std::vector<float> buf = v;
    int count = 0;
    int found = obj.permute(0, buf.data(), count);
    EXPECT_EQ(found, expect_sorted_found ? count : 0);
    return count;
  }
};

std::string show(const std::vector<float>& v) {
  std::string s = "(";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + ")";
}

int factorial(int K) {
  int f = 1;
  for (int i = 2; i <= K; ++i) f *= i;
  return f;
}

}  // namespace

TEST(order_patterns_test, known_pattern_numbers) {
  struct row {
    std::vector<float> v;
    int number;
  };
  const std::vector<row> rows = {
      {{1, 2, 3}, 1},      {{1, 3, 2}, 2},        {{2, 1, 3}, 3},      {{3, 1, 2}, 4},
      {{3, 2, 1}, 5},      {{2, 3, 1}, 6},        {{1, 1, 2}, 1},      {{2, 1, 1}, 4},
      {{2, 2, 1}, 5},      {{1, 1, 1}, 1},        {{1, 2}, 1},         {{2, 1}, 2},
      {{1, 1}, 1},         {{1, nan_f, 2}, 6},    {{nan_f, nan_f}, 2}, {{-0.0f, 0.0f}, 1},
      {{0.0f, -0.0f}, 1},  {{inf_f, -inf_f}, 2},  {{inf_f, inf_f, 1}, 5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(show(r.v));
    one_vector o(static_cast<int>(r.v.size()));
    EXPECT_EQ(o.direct(r.v), static_cast<float>(r.number));
    bool has_nan = false;
    for (float f : r.v) has_nan = has_nan || std::isnan(f);
    EXPECT_EQ(o.enumerated(r.v, !has_nan), r.number);
  }
}

// Every tie structure of K values is the order of some vector over the dense ranks
// 0 ... j - 1 (each rank used at least once), so those vectors cover all arrangements.
TEST(order_patterns_test, direct_number_equals_enumeration_for_all_tie_structures) {
  for (int K = 2; K <= 7; ++K) {
    SCOPED_TRACE("K = " + std::to_string(K));
    one_vector o(K);
    std::vector<int> digits(static_cast<size_t>(K), 0);
    long checked = 0;
    for (;;) {
      int top = -1;
      std::vector<bool> used(static_cast<size_t>(K), false);
      for (int d : digits) {
        used[static_cast<size_t>(d)] = true;
        top = d > top ? d : top;
      }
      bool dense = true;
      for (int r = 0; r <= top; ++r) dense = dense && used[static_cast<size_t>(r)];
      if (dense) {
        std::vector<float> v(digits.begin(), digits.end());
        const float direct = o.direct(v);
        const int count = o.enumerated(v, true);
        if (direct != static_cast<float>(count)) {
          ADD_FAILURE() << show(v) << ": direct " << direct << ", enumeration " << count;
          return;
        }
        ++checked;
      }
      int pos = 0;  // odometer over {0 .. K-1}^K
      while (pos < K && ++digits[static_cast<size_t>(pos)] == K) digits[static_cast<size_t>(pos++)] = 0;
      if (pos == K) break;
    }
    const long ordered_bell[] = {0, 1, 3, 13, 75, 541, 4683, 47293};
    EXPECT_EQ(checked, ordered_bell[K]);
  }
}

TEST(order_patterns_test, any_nan_gives_the_last_arrangement) {
  for (int K = 2; K <= 7; ++K) {
    one_vector o(K);
    std::vector<std::vector<float>> cases;
    for (int p = 0; p < K; ++p) {
      std::vector<float> up, down;
      for (int i = 0; i < K; ++i) {
        up.push_back(static_cast<float>(i));
        down.push_back(static_cast<float>(K - i));
      }
      up[static_cast<size_t>(p)] = nan_f;
      down[static_cast<size_t>(p)] = nan_f;
      cases.push_back(up);
      cases.push_back(down);
    }
    cases.push_back(std::vector<float>(static_cast<size_t>(K), nan_f));
    for (const auto& v : cases) {
      SCOPED_TRACE(show(v));
      EXPECT_EQ(o.direct(v), static_cast<float>(factorial(K)));
      EXPECT_EQ(o.enumerated(v, false), factorial(K));
    }
  }
}

TEST(order_patterns_test, only_the_first_value_of_each_vector_changes) {
  // One column, m = 3, t = 2: nvec = 6, vectors are samples (s, s + 2, s + 4).
  const std::vector<float> one_col = {3, 1, 2, 5, 1, 0, 4, 4, 2, 9};
  rp a(one_col, one_col, 1, 3, 2, 1.0f, 1, RP, OP, 1, 0, standard_console());
  EXPECT_EQ(a.nvec, 6);
  EXPECT_EQ(a.x, (std::vector<float>{5, 6, 3, 4, 2, 1, 4, 4, 2, 9}));
  EXPECT_EQ(a.y, a.x);

  // Two columns, m = 2, t = 1: the pattern runs over (d0 c0, d0 c1, d1 c0, d1 c1);
  // taking the columns in the other order would give 24 instead of 23 for vector 0.
  const std::vector<float> two_col = {1, 3, 2, 0, 5, 5};
  rp b(two_col, two_col, 2, 2, 1, 1.0f, 1, RP, OP, 1, 0, standard_console());
  EXPECT_EQ(b.nvec, 2);
  EXPECT_EQ(b.x, (std::vector<float>{23, 3, 7, 0, 5, 5}));
}

TEST(order_patterns_test, one_value_per_vector_warns_once_per_object) {
  const std::string warning =
      "WARNING: Order patterns not created (dimension must be larger than one).\n";
  const std::vector<float> x = {4, 1, 3};
  {
    testing::internal::CaptureStderr();
    rp a(x, x, 1, 1, 1, 5.0f, 1, RP, OP, 1, 0, standard_console());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
    EXPECT_TRUE(a.opwarned);
    EXPECT_EQ(a.x, x);
    EXPECT_EQ(a.e, 0.001f);

    testing::internal::CaptureStderr();
    EXPECT_EQ(a.makeOP(x), x);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  {
    testing::internal::CaptureStderr();
    rp b(x, x, 1, 1, 1, 5.0f, 1, CRP, OP, 1, 0, standard_console());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
  }
  {
    // Two columns with m = 1 still give two values per vector.
    testing::internal::CaptureStderr();
    rp c({5, 1, 1, 2}, {5, 1, 1, 2}, 2, 1, 1, 5.0f, 1, RP, OP, 1, 0, standard_console());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(c.opwarned);
    EXPECT_EQ(c.x, (std::vector<float>{2, 1, 1, 2}));
  }
}
