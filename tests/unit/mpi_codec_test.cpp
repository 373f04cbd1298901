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
#include "mpi/settings_codec.h"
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

// Every setting a rank needs arrives as sent, each field a value of its own (no two defaults
// alike, so that fields swapped in the layout show); the hooks stay the receiver's.
TEST(mpi_settings_codec, every_setting_but_the_hooks_goes_across) {
  engine::params p;
  p.kind = engine::JRP;
  p.norm = engine::TAN;
  p.m = 3;
  p.t = 5;
  p.e = 0.25f;
  p.w = 7;
  p.ncols = 2;
  p.l_min = 11;
  p.v_min = 13;
  p.store_points = true;
  p.max_points = int64_t{1} << 40;
  p.threads = 17;
  p.kernel = engine::kernel_choice::baseline;
  p.skip_missing = true;
  p.rate = 0.07;
  p.window = 19;
  p.step = 23;
  p.thresholds = {0.5f, -0.0f, 1e-30f};
  p.choose_only = true;
  p.border = engine::border_correction::censi;
  p.skeleton = true;
  p.trend = true;
  p.trend_border = 29;
  p.lines = engine::cross_lines::mirrored;
  std::vector<char> m = {'x'};
  mpi_scan::encode_settings(p, m);
  m.push_back('y');

  engine::params back;
  int marker = 0;
  back.progress_context = &marker;
  size_t at = 1;
  ASSERT_TRUE(mpi_scan::decode_settings(m, at, back));
  EXPECT_EQ(at, m.size() - 1);
  EXPECT_EQ(back.kind, p.kind);
  EXPECT_EQ(back.norm, p.norm);
  EXPECT_EQ(back.m, p.m);
  EXPECT_EQ(back.t, p.t);
  EXPECT_EQ(back.e, p.e);
  EXPECT_EQ(back.w, p.w);
  EXPECT_EQ(back.ncols, p.ncols);
  EXPECT_EQ(back.l_min, p.l_min);
  EXPECT_EQ(back.v_min, p.v_min);
  EXPECT_EQ(back.store_points, p.store_points);
  EXPECT_EQ(back.max_points, p.max_points);
  EXPECT_EQ(back.threads, p.threads);
  EXPECT_EQ(back.kernel, p.kernel);
  EXPECT_EQ(back.skip_missing, p.skip_missing);
  EXPECT_EQ(back.rate, p.rate);
  EXPECT_EQ(back.window, p.window);
  EXPECT_EQ(back.step, p.step);
  EXPECT_EQ(back.trend, p.trend);
  EXPECT_EQ(back.trend_border, p.trend_border);
  ASSERT_EQ(back.thresholds.size(), p.thresholds.size());
  for (size_t j = 0; j < p.thresholds.size(); ++j)  // bit for bit: -0 stays -0
    EXPECT_EQ(std::signbit(back.thresholds[j]), std::signbit(p.thresholds[j]));
  EXPECT_EQ(back.thresholds, p.thresholds);
  EXPECT_EQ(back.choose_only, p.choose_only);
  EXPECT_EQ(back.border, p.border);
  EXPECT_EQ(back.skeleton, p.skeleton);
  EXPECT_EQ(back.lines, p.lines);
  EXPECT_EQ(back.progress_context, &marker);

  // Cut anywhere, the message is refused rather than read past its end.
  for (size_t cut = 1; cut < m.size() - 1; ++cut) {
    const std::vector<char> short_message(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(cut));
    size_t from = 1;
    engine::params ignored;
    EXPECT_FALSE(mpi_scan::decode_settings(short_message, from, ignored)) << cut;
  }
}

}  // namespace
