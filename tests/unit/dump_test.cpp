// Console dumps of the object: stored points, parameters and the first series.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"

namespace {

std::string capture_stdout(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(dump_test, show_rp_prints_every_triple_including_zero_values) {
  // A distance plot of a series that repeats its first state: the pairs (1, 3) and (3, 1)
  // are at distance 0 and are printed all the same.
  rp plot({0, 1, 0}, {0, 1, 0}, 1, 1, 1, -1.0f, 1, RP, EUCLIDEAN, 1, 1, standard_console());
  EXPECT_EQ(capture_stdout([&] { plot.showRP(); }),
            "     1\t     2\t1.000000\n"
            "     1\t     3\t0.000000\n"
            "     2\t     1\t1.000000\n"
            "     2\t     3\t1.000000\n"
            "     3\t     1\t0.000000\n"
            "     3\t     2\t1.000000\n");

  // Wide numbers are not cut, whatever their length.
  plot.points = {1234567, 2.5f, 3.4028235e38f, -9999, -9999, -9999};
  plot.npoints = 1;
  EXPECT_EQ(capture_stdout([&] { plot.showRP(); }),
            "1234567\t     2\t340282346638528859811704183484516925440.000000\n");

  // No stored list (storeRP off): nothing, although points were counted.
  rp unstored({0, 1, 0}, {0, 1, 0}, 1, 1, 1, 0.5f, 1, RP, EUCLIDEAN, 1, 0, standard_console());
  ASSERT_GT(unstored.npoints, 0);
  EXPECT_EQ(capture_stdout([&] { unstored.showRP(); }), "");
}

TEST(dump_test, show_parm_prints_m_t_e) {
  rp plot({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 1, 3, 2, 0.5f, 1, RP, EUCLIDEAN, 1, 0,
      standard_console());
  EXPECT_EQ(capture_stdout([&] { plot.showParm(); }), "m: 3\tt: 2\te: 0.5\n");
  plot.e = 0.1f;  // widened to double, six digits: not 0.100000001
  EXPECT_EQ(capture_stdout([&] { plot.showParm(); }), "m: 3\tt: 2\te: 0.1\n");

  // The overloads that take values print and change nothing.
  EXPECT_EQ(capture_stdout([&] {
              plot.showParm(5, 6, 7.0f);
              plot.showParm(5, 6);
              plot.showParm(7.0f);
            }),
            "");
  EXPECT_EQ(plot.m, 3);
  EXPECT_EQ(plot.t, 2);
  EXPECT_EQ(plot.e, 0.1f);
}

TEST(dump_test, show_data_prints_first_ndata_values) {
  // Two columns: ndata = 3 samples, and the first three flat values are printed.
  rp plot({1, 2.5f, -3, 123.456f, 0.004f, 6}, {1, 2.5f, -3, 123.456f, 0.004f, 6}, 2, 1, 1, 0.5f, 1,
          RP, EUCLIDEAN, 1, 0, standard_console());
  ASSERT_EQ(plot.ndata, 3);
  EXPECT_EQ(capture_stdout([&] { plot.showData(); }), " 1.00\n 2.50\n-3.00\n");

  rp one_column({123.456f, 0.004f, -0.006f, 1e7f}, {123.456f, 0.004f, -0.006f, 1e7f}, 1, 1, 1, 0.5f,
                1, RP, EUCLIDEAN, 1, 0, standard_console());
  EXPECT_EQ(capture_stdout([&] { one_column.showData(); }), "123.46\n 0.00\n-0.01\n10000000.00\n");
}
