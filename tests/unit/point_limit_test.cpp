// A kept point list too large for memory is refused before it is allocated: the estimate of
// the points, the engine's limit, the command line's --max-points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kernel/scan_kernel.h"
#include "support/cli_run.h"

namespace {

std::vector<float> uniform(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = u(gen);
  return x;
}

// The estimate: exact on a plot of up to 64 vectors (every column counted) and for a distance
// plot; near the count on a larger random one; for every kind of plot.
TEST(point_limit_test, estimate_against_the_scan) {
  const std::vector<float> x = uniform(3000, 1), y = uniform(3000, 2);
  for (int kind = 0; kind < 3; ++kind) {
    for (const int64_t nvec : {int64_t{40}, int64_t{2990}}) {
      for (const float e : {0.1f, -1.0f}) {
        SCOPED_TRACE("kind " + std::to_string(kind) + ", nvec " + std::to_string(nvec) + ", e " +
                     std::to_string(e));
        kernel::scan_input in;
        in.x = x.data();
        in.y = kind == 0 ? x.data() : y.data();
        in.m = 2;
        in.t = 3;
        in.nvec = nvec;
        in.w = 2;
        in.e = e;
        in.distplot = e < 0;
        in.plottype = kind;
        kernel::scan_output out;
        kernel::run_scan(in, out);
        const double got = engine::estimate_points(in);
        if (nvec <= 64 || e < 0) {
          EXPECT_EQ(got, static_cast<double>(out.npoints));
        } else {
          // a sample of 64 columns: well within the factor of 4 over the limit below which
          // the engine counts the points before it refuses
          EXPECT_GT(got, 0.5 * static_cast<double>(out.npoints));
          EXPECT_LT(got, 2.0 * static_cast<double>(out.npoints));
        }
      }
    }
  }
}

// The engine refuses a kept list above the limit, and keeps one at the limit exactly (a
// counting pass decides near it); without a kept list there is no limit.
TEST(point_limit_test, engine_limit_is_exact_at_its_edge) {
  const std::vector<float> x = uniform(2000, 3);
  engine::params p;
  p.e = 0.05f;
  p.store_points = true;
  const engine::result all = engine::scan(p, x.data(), x.size());
  ASSERT_TRUE(all.ok());
  ASSERT_GT(all.npoints, 1000);
  p.max_points = all.npoints;
  const engine::result at = engine::scan(p, x.data(), x.size());
  EXPECT_TRUE(at.ok()) << at.message;
  EXPECT_EQ(at.points, all.points);
  p.max_points = all.npoints - 1;
  const engine::result over = engine::scan(p, x.data(), x.size());
  EXPECT_EQ(over.code, engine::status::out_of_memory);
  EXPECT_EQ(over.message, engine::too_many_points(static_cast<double>(all.npoints),
                                                  all.npoints - 1));
  p.store_points = false;
  EXPECT_TRUE(engine::scan(p, x.data(), x.size()).ok());
}

std::string series_text(int n, unsigned seed) {
  std::ostringstream s;
  s.precision(9);
  for (const float v : uniform(n, seed)) s << v << '\n';
  return s.str();
}

// 200,000 samples at a threshold of about 10^9 points: -r none (which keeps the list) is
// refused before the scan, nothing written; --max-points raises the limit; the text list,
// which streams its points, is not limited.
TEST(point_limit_test, command_line_refuses_a_kept_list_too_large) {
  temp_dir dir;
  write_file(dir.file("big.txt"), series_text(200000, 4));
  const cli_result big =
      run_rp({"-i", "big.txt", "-s", "-e", "0.0125", "-r", "none", "-o", "rqa.txt"}, dir.path);
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(big.err.rfind("ERROR: the plot holds about ", 0), 0u) << big.err;
  EXPECT_NE(big.err.find(" GB as a point list), more than the limit of 100000000 points; "
                         "--max-points raises it\n"),
            std::string::npos)
      << big.err;
  EXPECT_FALSE(file_exists(dir.file("rqa.txt")));

  write_file(dir.file("small.txt"), series_text(500, 5));
  const cli_result plain =
      run_rp({"-i", "small.txt", "-s", "-e", "0.2", "-r", "none", "-o", "a.txt"}, dir.path);
  EXPECT_EQ(plain.status, 0);
  const cli_result low = run_rp(
      {"-i", "small.txt", "-s", "-e", "0.2", "-r", "none", "--max-points", "10"}, dir.path);
  EXPECT_EQ(low.status, 1);
  EXPECT_NE(low.err.find("more than the limit of 10 points; --max-points raises it"),
            std::string::npos)
      << low.err;
  const cli_result listed = run_rp({"-i", "small.txt", "-s", "-e", "0.2", "-r", "rp.txt",
                                    "--max-points", "10", "-o", "b.txt"},
                                   dir.path);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(read_file(dir.file("a.txt")), read_file(dir.file("b.txt")));
  const cli_result bad = run_rp({"-i", "small.txt", "--max-points", "0"}, dir.path);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "ERROR: option --max-points: \"0\" is not a whole number of 1 or more\n");
}

}  // namespace
