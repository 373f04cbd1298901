// Linked against the shared engine library alone (no command line, no static engine): the
// scan entry and the rp object both work from it, and neither writes to the standard streams.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "rp/rp.h"
#include "engine/sweep_scan.h"
#include "engine/sweep_run.h"
#include "engine/threshold.h"
#include "rqa/embedding.h"
#include "rqa/rqa_report.h"
#include "rqa/surrogate_test.h"
#include "rqa/sweep_file.h"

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

// Every public entry of the engine called with its defaults: all of it links without the command
// line (whose console the defaults must not name), and with no console given nothing reaches
// the standard streams, not even the progress of a plot that is not silent or a writer's errors.
TEST(engine_shared_test, every_entry_with_its_defaults_prints_nothing) {
  std::vector<float> x(200);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.3 * i));
  char dir_template[] = "/tmp/engine_shared_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  const std::string base = std::string(dir) + "/";
  const std::string unwritable = base + "no/such/folder/file";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  engine::params p;
  p.m = 2;
  p.e = 0.3f;
  const engine::result r = engine::scan(p, x.data(), x.size());

  rp plot(x, x, 1, 2, 1, 0.3f, 1, CRP, EUCLIDEAN, 0, 1);  // not silent, keeps its points
  rp plain(x, 1, 2, 1, 0.3f, 1, 0, 1);
  rp refused(x, 1, 0, 1, 0.3f, 1, 0, 1);  // m = 0: an error, kept in `error`
  rp patterns(x, x, 1, 1, 1, 0.3f, 1, RP, OP, 0, 0);  // the order-pattern warning
  plot.showParm();
  plot.showData();
  plot.showRP();
  plot.showHistL();
  plot.showCumhistV();
  plain.slopes_l();
  plain.show_slopesL();
  (void)plain.k2();
  (void)plain.d2();
  EXPECT_TRUE(plot.showRP(base + "points.txt"));
  EXPECT_TRUE(plot.showRP(base + "plot.tif", "TIFF"));
  EXPECT_TRUE(plot.showHistL(base + "histL.txt"));
  EXPECT_FALSE(plot.showHistV(unwritable));
  EXPECT_FALSE(plot.showRP(unwritable));
  EXPECT_TRUE(write_rqa_file(plot, base + "rqa.txt", "\t", 2, 2, true, false));
  EXPECT_FALSE(write_rqa_file(plot, unwritable, "\t", 2, 2, true, false));
  EXPECT_TRUE(append_rqa_rows(base + "rows.txt", rqa_header_row("\t"), "\t", true,
                              rqa_value_row(plot, "\t", 2, 2), false));
  const std::string row = sweep_value_row(1, 100, 0.3f, plot, "\t", 2, 2);
  EXPECT_TRUE(write_sweep_file(base + "sweep.txt", "\t", row, false));
  EXPECT_FALSE(write_sweep_file(base + "rqa.txt", "\t", row, false));  // a plain run's file

  engine::params settings;
  settings.m = 2;
  const engine::sweep_scanner sweeps(settings, x, {});
  std::unique_ptr<rp> window = sweeps.make_result();
  sweeps.scan(10, 50, 0.3f, *window);
  engine::rate_threshold rate;
  EXPECT_TRUE(engine::threshold_for_rate(sweeps.input(0, sweeps.nvec(), 0), 0.05, rate));
  settings.rate = 0.05;
  EXPECT_TRUE(engine::threshold_for_rate(settings, x.data(), x.size(), nullptr, 0, rate));
  engine::sweep_plan plan;
  EXPECT_TRUE(engine::plan_sweep(sweeps.nvec(), settings, plan));

  const engine::embedding_result embedding =
      engine::estimate_embedding(engine::params(), engine::embedding_options(), x.data(),
                                 static_cast<int64_t>(x.size()));
  surrogate::request req;
  req.p = p;
  req.how = surrogate::method::shuffle;
  req.n = 3;
  surrogate::outcome tested, generated;
  surrogate::run(req, x.data(), x.size(), nullptr, 0, nullptr, tested);
  surrogate::generate(req, x.data(), x.size(), generated);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(plain.npoints, r.npoints);
  EXPECT_NE(refused.error, "");
  EXPECT_TRUE(embedding.ok()) << embedding.message;
  EXPECT_TRUE(tested.ok()) << tested.message;
  EXPECT_EQ(tested.values.size(), 4u);
  EXPECT_EQ(rate.k, static_cast<int64_t>(std::ceil(0.05 * 199.0 * 199.0)));
  for (const char* f : {"points.txt", "plot.tif", "histL.txt", "rqa.txt", "rows.txt", "sweep.txt"})
    unlink((base + f).c_str());
  rmdir(dir);
}
