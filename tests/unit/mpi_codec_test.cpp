// The column walks of a row-range partial result as the ranks send them: the decoded values are
// the encoded ones, for the walks of real scans and for extreme values; a message of another
// shape is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "mpi/column_codec.h"
#include "kernel/scan_kernel.h"
#include "engine/row_summary.h"

namespace {

using mpi_scan::decode_column_walks;
using mpi_scan::encode_column_walks;

constexpr size_t kFields = static_cast<size_t>(column_rows::kFields);

// The words of `walks` as sent, after a word that stands before them and one after.
std::vector<int64_t> message_of(const std::vector<int64_t>& walks) {
  std::vector<int64_t> m = {77};
  encode_column_walks(walks, m);
  m.push_back(-5);
  return m;
}

void expect_round_trip(const std::vector<int64_t>& walks) {
  const std::vector<int64_t> m = message_of(walks);
  size_t at = 1;
  std::vector<int64_t> back;
  ASSERT_TRUE(decode_column_walks(m, at, walks.size(), back));
  EXPECT_EQ(back, walks);
  EXPECT_EQ(at, m.size() - 1);  // just past the encoded words
}

// The walks of rows [r0, r1) of a Roessler-like series' plot, as a rank holds them.
std::vector<int64_t> walks_of_scan(int64_t samples, int64_t r0, int64_t r1) {
  std::vector<float> x(static_cast<size_t>(samples));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) +
                              0.3 * std::sin(0.131 * static_cast<double>(i) * 0.05 * i / samples));
  kernel::scan_input in;
  in.x = in.y = x.data();
  in.m = 3;
  in.t = 6;
  in.nvec = samples - 12;
  in.e = 0.2f;
  in.w = 2;
  in.rows_begin = r0;
  in.rows_end = r1;
  kernel::scan_output out;
  kernel::fast_scan(in, out, kernel::best_scan_isa());
  EXPECT_TRUE(out.row_range);
  return out.row_columns;
}

TEST(mpi_codec, walks_of_real_scans_come_back_and_take_fewer_bytes) {
  const int64_t n = 6000 - 12;
  for (const auto& range : {std::pair<int64_t, int64_t>{0, kernel::kScanRowStep},
                            {kernel::kScanRowStep, 3 * kernel::kScanRowStep},
                            {3 * kernel::kScanRowStep, n}}) {
    SCOPED_TRACE(range.first);
    const std::vector<int64_t> walks = walks_of_scan(6000, range.first, range.second);
    ASSERT_EQ(walks.size(), static_cast<size_t>(n - range.first) * kFields);
    expect_round_trip(walks);
    // two values to a word was the form before: the guesses must do better than that
    EXPECT_LT(message_of(walks).size() - 3, walks.size() / 4);
  }
}

TEST(mpi_codec, extreme_and_random_values_come_back) {
  expect_round_trip({});
  std::vector<int64_t> walks;
  const int64_t extremes[] = {0, -1, kNoRow, 1, 63, 64, -64, -65, (int64_t{1} << 31) - 1,
                              -(int64_t{1} << 31), std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()};
  for (int64_t v : extremes)
    for (size_t f = 0; f < kFields; ++f) {
      std::vector<int64_t> column(kFields, 5);
      column[f] = v;
      walks.insert(walks.end(), column.begin(), column.end());
    }
  expect_round_trip(walks);
  std::mt19937_64 rng(16);
  for (int round = 0; round < 50; ++round) {
    std::vector<int64_t> r(kFields * (rng() % 40));
    for (auto& v : r) v = static_cast<int64_t>(rng()) >> (rng() % 64);
    expect_round_trip(r);
  }
}

TEST(mpi_codec, messages_of_another_shape_are_refused) {
  const std::vector<int64_t> walks = walks_of_scan(3000, kernel::kScanRowStep, 3000 - 12);
  const std::vector<int64_t> good = message_of(walks);
  std::vector<int64_t> back;
  auto refused = [&](std::vector<int64_t> m, size_t count) {
    size_t at = 1;
    return !decode_column_walks(m, at, count, back);
  };
  EXPECT_FALSE(refused(good, walks.size()));
  EXPECT_TRUE(refused(good, walks.size() + kFields));  // bytes missing
  EXPECT_TRUE(refused(good, walks.size() - kFields));  // bytes left over
  EXPECT_TRUE(refused(good, walks.size() + 1));        // not whole columns
  std::vector<int64_t> m = good;
  m.resize(m.size() / 2);  // cut short
  EXPECT_TRUE(refused(m, walks.size()));
  m = good;
  m[1] = -1;  // negative byte count
  EXPECT_TRUE(refused(m, walks.size()));
  m[1] = std::numeric_limits<int64_t>::max();
  EXPECT_TRUE(refused(m, walks.size()));
  m = {0, 11, -1, -1};  // eleven bytes of one value, each saying another follows
  EXPECT_TRUE(refused(m, kFields));
  EXPECT_TRUE(refused({0}, kFields));  // nothing at all
}

}  // namespace
