// Linked against the shared engine library alone (no command line, no static engine): the
// scan entry and the rp object both work from it, and neither writes to the standard streams.
#include <gtest/gtest.h>

#include <vector>

#include "rp/engine.h"
#include "rp/rp.h"

TEST(engine_shared_test, scans_through_the_shared_library) {
  // 0, 1, 0, 1, 0 at e = 0.5: samples of equal value recur. Off the main diagonal that is
  // 3 * 2 pairs of zeros and 2 of ones.
  const std::vector<float> x = {0, 1, 0, 1, 0};
  engine::params p;
  p.e = 0.5f;
  p.store_points = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const engine::result r = engine::scan(p, x.data(), x.size());
  const rp obj(x, 1, 1, 1, 0.5f, 1, 0, 1, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.npoints, 8);
  EXPECT_EQ(r.RR, 8.0f / 25.0f);
  EXPECT_EQ(r.points.size(), 24u);
  EXPECT_EQ(r.histL, (std::vector<int64_t>{0, 2, 0, 2, 0, 0, -1}));  // offsets 4 and 2
  EXPECT_EQ(engine::det(r.histL, r.nvec, r.distplot, 2), 6.0f / 8.0f);
  EXPECT_EQ(obj.histL, r.histL);
  EXPECT_EQ(obj.npoints, 8);

  p.m = 0;
  EXPECT_EQ(engine::scan(p, x.data(), x.size()).code, engine::status::invalid_parameters);
}
