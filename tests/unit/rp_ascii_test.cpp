// The ASCII recurrence plot file: contents, number format, progress frames and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"
#include "support/cli_run.h"
#include "support/fixtures.h"

namespace {

// The same object a run builds: both series, m = 2, t = 1, Theiler window 1 for RP.
std::unique_ptr<rp> fixture_plot(rptype type, float e) {
  const std::vector<float> a = load_series("out_series_a.txt");
  const std::vector<float> b = type == RP ? a : load_series("out_series_b.txt");
  return std::make_unique<rp>(a, b, 1, 2, 1, e, type == RP ? 1 : 0, type, EUCLIDEAN, 1, 1,
      standard_console());
}

// An object whose point list is replaced by the given triples.
std::unique_ptr<rp> plot_with_points(const std::vector<float>& triples, int64_t nvec) {
  auto plot = std::make_unique<rp>(std::vector<float>{0, 1, 2}, std::vector<float>{0, 1, 2}, 1, 1,
                                   1, 0.5f, 1, RP, EUCLIDEAN, 1, 1, standard_console());
  plot->points = triples;
  plot->npoints = static_cast<int64_t>(triples.size() / 3);
  plot->points.insert(plot->points.end(), {-9999, -9999, -9999});
  plot->nvec = nvec;
  return plot;
}

const std::string full_bar = "\rWrite RP file |******************************| 100% ";

// The frames the meter draws for the given positions of a list of `count` triples, then
// the full bar.
std::string frames(const rp& plot, const std::vector<long>& positions, long count) {
  testing::internal::CaptureStderr();
  for (long done : positions) plot.progressmeter(done, 3 * count - 3, "Write RP file");
  return testing::internal::GetCapturedStderr() + full_bar;
}

}  // namespace

TEST(rp_ascii_test, plots_match_golden_files) {
  struct row {
    const char* golden;
    rptype type;
    float e;
  };
  const row rows[] = {
      {"output/rp_ascii_rp.txt", RP, 0.5f},
      {"output/rp_ascii_crp.txt", CRP, 0.5f},
      {"output/rp_ascii_distance.txt", RP, -1.0f},
  };
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.golden);
    auto plot = fixture_plot(r.type, r.e);
    const std::string path = dir.file("rp.txt");
    ASSERT_TRUE(plot->showRP(path));
    EXPECT_EQ(golden_mismatch(r.golden, read_file(path)), "");
  }
}

TEST(rp_ascii_test, cross_plot_is_not_symmetric) {
  temp_dir dir;
  auto plot = fixture_plot(CRP, 0.5f);
  ASSERT_TRUE(plot->showRP(dir.file("crp.txt")));
  std::istringstream lines(read_file(dir.file("crp.txt")));
  std::vector<std::pair<int, int>> pairs;
  int c, r;
  float v;
  while (lines >> c >> r >> v) pairs.emplace_back(c, r);
  ASSERT_FALSE(pairs.empty());
  size_t unmatched = 0;
  for (const auto& p : pairs) {
    unmatched +=
        std::find(pairs.begin(), pairs.end(), std::make_pair(p.second, p.first)) == pairs.end();
  }
  EXPECT_GT(unmatched, 0u);
}

TEST(rp_ascii_test, distance_plot_leaves_out_zero_distances) {
  temp_dir dir;
  auto plot = fixture_plot(RP, -1.0f);
  ASSERT_TRUE(plot->showRP(dir.file("d.txt")));
  int64_t nonzero = 0, zero = 0;
  for (int64_t k = 0; k < plot->npoints; ++k) (plot->points[3 * k + 2] == 0 ? zero : nonzero)++;
  ASSERT_GT(zero, 0) << "the fixture repeats a state";
  const std::string text = read_file(dir.file("d.txt"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), nonzero);
}

// Numbers must read exactly as the default stream notation writes them.
TEST(rp_ascii_test, numbers_use_default_stream_notation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> triples = {
      1,    2,        0.35f,        12,        40,   1e-05f,   123456,    999999, 1234567,
      1e6f, 0.1f,     -0.5f,        3,         4,    nan,      5,         6,      inf,
      7,    8,        -inf,         9,         10,   -nan,     11,        12,     0,
      13,   14,       -0.0f,        15,        16,   1e-40f,   17,        18,     3.4028235e38f,
      19,   20,       0.000123457f, 100000.5f, 2.5f, 1.0f / 3, 0.999999f, 7e6f,   65535,
      -3,   16777216, 0.0001f,
  };
  std::ostringstream expected;
  for (size_t k = 0; k < triples.size(); k += 3) {
    if (triples[k + 2] == 0) continue;
    expected << static_cast<double>(triples[k]) << ' ' << static_cast<double>(triples[k + 1]) << ' '
             << static_cast<double>(triples[k + 2]) << '\n';
  }
  temp_dir dir;
  auto plot = plot_with_points(triples, 20);
  ASSERT_TRUE(plot->showRP(dir.file("n.txt")));
  const std::string text = read_file(dir.file("n.txt"));
  EXPECT_EQ(text, expected.str());
  EXPECT_NE(text.find("3 4 nan\n"), std::string::npos);
  EXPECT_NE(text.find("12 40 1e-05\n"), std::string::npos);
}

// Lines cross the writer's internal chunks; nothing may be lost or doubled at the seams.
TEST(rp_ascii_test, long_list_is_written_whole) {
  std::vector<float> triples;
  std::ostringstream expected;
  for (int k = 0; k < 200000; ++k) {
    const float c = static_cast<float>(k % 977 + 1), r = static_cast<float>(k / 977 + 1);
    const float v = (k % 5 == 0) ? 0.0f : static_cast<float>(k) * 0.001f;
    triples.insert(triples.end(), {c, r, v});
    if (v != 0) {
      expected << static_cast<double>(c) << ' ' << static_cast<double>(r) << ' '
               << static_cast<double>(v) << '\n';
    }
  }
  temp_dir dir;
  auto plot = plot_with_points(triples, 977);
  ASSERT_TRUE(plot->showRP(dir.file("long.txt")));
  EXPECT_TRUE(read_file(dir.file("long.txt")) == expected.str());
}

TEST(rp_ascii_test, meter_schedule_and_closing_line_feed) {
  struct row {
    const char* name;
    int64_t nvec;
    int count;
    std::vector<long> positions;  // 3k of every frame before the closing one
  };
  const row rows[] = {
      // a tenth of the side is 2 entries: every second triple
      {"tenth of side", 20, 7, {0, 6, 12, 18}},
      // 30 entries: every tenth triple, although the list is much longer than ten steps
      {"dense plot", 300, 25, {0, 30, 60}},
      // no tenth to step by: every triple
      {"small side", 5, 4, {0, 3, 6, 9}},
      // nothing stored: the full bar once, with both arguments -3
      {"empty list", 20, 0, {}},
      // one point: position and total 0 would draw an empty bar; it still ends full
      {"single point", 20, 1, {0}},
  };
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<float> triples;
    for (int k = 0; k < r.count; ++k) triples.insert(triples.end(), {1.0f, 2.0f + k, 1.0f});
    auto plot = plot_with_points(triples, r.nvec);
    plot->silent = 0;
    const std::string path = dir.file("m.txt");
    write_file(path, "old contents\n");
    const captured c = capture([&] { return plot->showRP(path); });
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.err, frames(*plot, r.positions, r.count));
    EXPECT_EQ(c.out, "\n");
    const std::string text = read_file(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), r.count);

    plot->silent = 1;
    const captured quiet = capture([&] { return plot->showRP(path); });
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
  }
}

TEST(rp_ascii_test, failures_are_reported) {
  auto plot = plot_with_points({1, 2, 1, 2, 1, 1}, 20);
  plot->silent = 0;
  const captured missing = capture([&] { return plot->showRP("/nonexistent/dir/rp.txt"); });
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.err, "ERROR: could not open /nonexistent/dir/rp.txt\n");
  EXPECT_EQ(missing.out, "");

  const captured full = capture([&] { return plot->showRP("/dev/full"); });
  EXPECT_FALSE(full.ok);
  const std::string message = "ERROR: could not write /dev/full\n";
  ASSERT_GE(full.err.size(), message.size());
  EXPECT_EQ(full.err.substr(full.err.size() - message.size()), message);
  EXPECT_EQ(full.out, "\n");
}

TEST(rp_ascii_test, run_writes_the_plot_file) {
  temp_dir dir;
  const std::string data = std::string(RP_TEST_DATA) + "/out_series_a.txt";
  const cli_result r =
      run_rp({"-i", data, "-m", "2", "-t", "1", "-e", "0.5", "-r", "rp.txt"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(golden_mismatch("output/rp_ascii_rp.txt", read_file(dir.file("rp.txt"))), "");
  EXPECT_NE(r.err.find(full_bar), std::string::npos);

  const cli_result quiet =
      run_rp({"-i", data, "-m", "2", "-e", "0.5", "-r", "q.txt", "-s"}, dir.path);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(read_file(dir.file("q.txt")), read_file(dir.file("rp.txt")));

  const cli_result full = run_rp({"-i", data, "-m", "2", "-e", "0.5", "-r", "/dev/full", "-s"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "ERROR: could not write /dev/full\n");
}

// From 10^6 vectors on, column and row numbers are written whole: six significant digits
// would make 1000000 and 1000001 both "1e+06". The value keeps the stream notation.
TEST(rp_ascii_test, positions_of_large_plots_are_whole_numbers) {
  const std::vector<float> triples = {
      1,       1000000, 1,           1000001, 6,      1,     999999, 1000005, 1,
      1234567, 2,       1234567.0f,  16777216, 9999999, 0.5f,
  };
  temp_dir dir;
  auto plot = plot_with_points(triples, 16777216);
  ASSERT_TRUE(plot->showRP(dir.file("n.txt")));
  EXPECT_EQ(read_file(dir.file("n.txt")),
            "1 1000000 1\n1000001 6 1\n999999 1000005 1\n1234567 2 1.23457e+06\n"
            "16777216 9999999 0.5\n");
}
