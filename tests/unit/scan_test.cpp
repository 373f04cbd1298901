// The recurrence scan: line and recurrence-time histograms on hand-built plots, through the
// reference scan directly and through the object (summary values, rescans, small plots).
#include <gtest/gtest.h>
#include <omp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "support/kernels_checked.h"
#include "rp/rp.h"

namespace {

using counts = std::vector<int64_t>;
const float nan_f = std::numeric_limits<float>::quiet_NaN();

// nvec + 2 entries, zero except the given ones; `end` is the value of entry nvec + 1.
counts hist(int64_t nvec, const std::map<int64_t, int64_t>& entries, int64_t end = 0) {
  counts h(static_cast<size_t>(nvec + 2), 0);
  for (const auto& [i, v] : entries) h[static_cast<size_t>(i)] = v;
  h[static_cast<size_t>(nvec + 1)] = end;
  return h;
}

// One-column, m = 1 scan of two series under the given kind and norm, by the reference
// scan; every fast kernel this CPU runs must agree with it on these hand-built plots.
kernel::scan_output reference(const std::vector<float>& x, const std::vector<float>& y,
                              int plottype, int normtype, float e, int64_t w, bool store = false,
                              engine::cross_lines lines = engine::cross_lines::every) {
  kernel::scan_input in;
  in.lines = lines;
  in.x = x.data();
  in.y = y.data();
  in.ncols = 1;
  in.m = 1;
  in.t = 1;
  in.nvec = static_cast<int64_t>(x.size());
  in.w = w;
  in.e = e;
  in.plottype = static_cast<engine::plot_kind>(plottype);
  in.normtype = static_cast<engine::distance_norm>(normtype);
  in.distplot = e < 0;
  in.store_points = store;
  kernel::scan_output out;
  kernel::reference_scan(in, out);

  const kernel::scan_isa best = kernel::best_scan_isa();
  for (kernel::scan_isa isa : {kernel::scan_isa::baseline, kernel::scan_isa::avx2,
                               kernel::scan_isa::avx512, kernel::scan_isa::avx512vbmi2}) {
    if (static_cast<int>(isa) > static_cast<int>(best)) break;
    SCOPED_TRACE("fast kernel " + std::to_string(static_cast<int>(isa)));
    kernel::scan_output fast;
    kernel::fast_scan(in, fast, isa);
    EXPECT_EQ(fast.histL, out.histL);
    EXPECT_EQ(fast.histV, out.histV);
    EXPECT_EQ(fast.histW, out.histW);
    EXPECT_EQ(fast.histT1, out.histT1);
    EXPECT_EQ(fast.histT2, out.histT2);
    EXPECT_EQ(fast.npoints, out.npoints);
    EXPECT_EQ(fast.points, out.points);
  }
  return out;
}

// Every result member of two objects, for rescan-versus-new comparisons.
void expect_same_results(const rp& a, const rp& b) {
  EXPECT_EQ(a.nvec, b.nvec);
  EXPECT_EQ(a.histL, b.histL);
  EXPECT_EQ(a.histV, b.histV);
  EXPECT_EQ(a.histW, b.histW);
  EXPECT_EQ(a.histT1, b.histT1);
  EXPECT_EQ(a.histT2, b.histT2);
  EXPECT_EQ(a.cumhistL, b.cumhistL);
  EXPECT_EQ(a.cumhistV, b.cumhistV);
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(a.npoints, b.npoints);
  EXPECT_EQ(a.RR, b.RR);
  EXPECT_EQ(a.L_max, b.L_max);
  EXPECT_EQ(a.V_max, b.V_max);
  EXPECT_EQ(a.W_max, b.W_max);
  EXPECT_EQ(a.W_prob, b.W_prob);
  EXPECT_EQ(a.DIV, b.DIV);
  EXPECT_EQ(a.F_min, b.F_min);
  EXPECT_EQ(a.T1, b.T1);
  EXPECT_EQ(a.T2, b.T2);
}

std::vector<float> seeded_series(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  for (float& f : v) {
    seed = seed * 1664525u + 1013904223u;
    f = static_cast<float>(seed >> 8) / 16777216.0f;
  }
  return v;
}

}  // namespace

// The worked cases here are compared with every kernel up to best_scan_isa().
TEST(scan_test, kernels_checked_on_this_cpu) {
  name_the_kernels_checked();
}

// One column shaped by a CRP: x is 0 at column k and far away elsewhere, y is 0 where the
// column should recur and 5 where not, so under MAX with e = 1 only column k has points.
TEST(scan_test, column_lines_times_and_white_runs) {
  struct row {
    const char* pattern;  // rows 0, 1, ... of column k: R recurs, N does not
    int64_t k, w, npoints;
    std::map<int64_t, int64_t> V, W, T1, T2;
  };
  const std::vector<row> rows = {
      {"NRNNRRN", 0, 0, 3, {{1, 1}, {2, 1}}, {{2, 1}}, {{3, 1}, {1, 1}}, {{3, 1}}},
      // Row 0 stands for "no earlier point": the time from row 0 to row 3 is lost.
      {"RNNRRN", 0, 0, 3, {{1, 1}, {2, 1}}, {{2, 1}}, {{1, 1}}, {}},
      // Row 1 always starts a line for the second kind, even after a recurrent row 0.
      {"RRNR", 0, 0, 3, {{2, 1}, {1, 1}}, {{1, 1}}, {{2, 1}}, {{2, 1}}},
      {"NNRNRNN", 0, 0, 2, {{1, 2}}, {{1, 1}}, {{2, 1}}, {{2, 1}}},
      // Rows 2..4 lie in the window: the line runs on across them.
      {"RRRRRRR", 3, 2, 4, {{4, 1}}, {}, {{4, 1}, {1, 1}}, {}},
      // A gap inside the window ends the line; the next counted point starts none.
      {"RRRNRRR", 3, 2, 4, {{2, 2}}, {{1, 1}}, {{4, 1}, {1, 1}}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " in column " + std::to_string(r.k) +
                 ", w = " + std::to_string(r.w));
    const std::string p = r.pattern;
    const int64_t n = static_cast<int64_t>(p.size());
    std::vector<float> x(p.size(), 100.0f), y;
    x[static_cast<size_t>(r.k)] = 0.0f;
    for (char c : p) y.push_back(c == 'R' ? 0.0f : 5.0f);

    const kernel::scan_output out = reference(x, y, CRP, MAX, 1.0f, r.w, true);
    EXPECT_EQ(out.histV, hist(n, r.V));
    EXPECT_EQ(out.histW, hist(n, r.W));
    EXPECT_EQ(out.histT1, hist(n, r.T1));
    EXPECT_EQ(out.histT2, hist(n, r.T2));
    EXPECT_EQ(out.npoints, r.npoints);

    std::vector<float> points;  // the counted points of column k, by row
    for (int64_t i = 0; i < n; ++i) {
      const bool in_window = (i - r.k < r.w) && (r.k - i < r.w);
      if (p[static_cast<size_t>(i)] == 'R' && !in_window)
        points.insert(points.end(), {static_cast<float>(r.k + 1), static_cast<float>(i + 1), 1});
    }
    EXPECT_EQ(out.points, points);
  }
}

// Diagonal with offset 1 of a CRP recurring as R R N R, and nothing else in the plot: by the
// every rule its lines count once, and so do those of its mirror image, which lies below the
// main diagonal (the plot of the series swapped); by the mirrored rule the upper side's count
// twice and the lower side's not at all.
TEST(scan_test, diagonal_lines_of_both_sides_by_either_rule) {
  const std::vector<float> upper_x = {1000, 0, 10, 20, 30};
  const std::vector<float> upper_y = {0, 10, 25, 30, 2000};
  const auto every = engine::cross_lines::every, mirrored = engine::cross_lines::mirrored;
  struct row {
    bool lower;
    engine::cross_lines lines;
    int64_t w;
    std::map<int64_t, int64_t> L;
  };
  const std::vector<row> rows = {
      {false, every, 0, {{1, 1}, {2, 1}}},    {false, every, 1, {{1, 1}, {2, 1}}},
      {false, every, 2, {}},                  {true, every, 0, {{1, 1}, {2, 1}}},
      {true, every, 1, {{1, 1}, {2, 1}}},     {true, every, 2, {}},
      {false, mirrored, 0, {{1, 2}, {2, 2}}}, {false, mirrored, 1, {{1, 2}, {2, 2}}},
      {false, mirrored, 2, {}},               {true, mirrored, 0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.lower ? "lower" : "upper") + " side, rule " +
                 std::to_string(static_cast<int>(r.lines)) + ", w = " + std::to_string(r.w));
    const kernel::scan_output out = reference(r.lower ? upper_y : upper_x, r.lower ? upper_x : upper_y,
                                              CRP, MAX, 1.0f, r.w, false, r.lines);
    EXPECT_EQ(out.histL, hist(5, r.L));
    EXPECT_EQ(out.npoints, r.w < 2 ? 3 : 0);
    if (r.lower && r.w == 0) {
      EXPECT_EQ(out.histV, hist(5, {{1, 3}}));
    }
  }
}

// Joint plots take the larger distance, so a NaN in the second series is ignored and one
// in the first series blocks the pair.
TEST(scan_test, joint_plot_nan_rule) {
  const std::vector<float> zeros = {0, 0, 0, 0};
  const std::vector<float> with_nan = {0, nan_f, 0, 0};
  const std::vector<float> with_far = {0, 5, 0, 0};
  struct row {
    const char* name;
    const std::vector<float>&x, &y;
    int64_t npoints;
    std::map<int64_t, int64_t> L;
  };
  const std::vector<row> rows = {
      {"NaN dy ignored", zeros, with_nan, 16, {{1, 2}, {2, 2}, {3, 2}, {4, 1}}},
      {"NaN dx blocks", with_nan, zeros, 9, {{1, 8}, {2, 2}}},
      // Unlike a NaN, a far value still recurs with itself.
      {"far dy blocks", zeros, with_far, 10, {{1, 6}, {4, 1}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const kernel::scan_output out = reference(r.x, r.y, JRP, EUCLIDEAN, 1.0f, 0);
    EXPECT_EQ(out.npoints, r.npoints);
    EXPECT_EQ(out.histL, hist(4, r.L));
  }
}

TEST(scan_test, distance_plots_list_every_pair_outside_the_window) {
  // Joint distance plot: sqrt(dx^2 + dy^2) in the column pass.
  const kernel::scan_output joint = reference({0, 3}, {0, 4}, JRP, EUCLIDEAN, -1.0f, 0, true);
  EXPECT_EQ(joint.points, (std::vector<float>{1, 1, 0, 1, 2, 5, 2, 1, 5, 2, 2, 0}));

  const std::vector<float> x = {0, 1, 3, 7};
  rp obj(x, x, 1, 1, 1, -1.0f, 1, RP, EUCLIDEAN, 1, 1);
  std::vector<float> expected;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i)
      if (i != k)
        expected.insert(expected.end(), {static_cast<float>(k + 1), static_cast<float>(i + 1),
                                         std::fabs(x[static_cast<size_t>(k)] - x[static_cast<size_t>(i)])});
  expected.insert(expected.end(), {-9999, -9999, -9999});
  EXPECT_TRUE(obj.distplot);
  EXPECT_EQ(obj.points, expected);
  EXPECT_EQ(obj.npoints, 12);
  EXPECT_EQ(obj.RR, 0.0f);
  EXPECT_EQ(obj.L_max, 0);
  EXPECT_EQ(obj.V_max, 0);
  EXPECT_EQ(obj.W_max, 0);
  EXPECT_EQ(obj.W_prob, 0);
  EXPECT_EQ(obj.DIV, -1.0f);
  EXPECT_EQ(obj.F_min, -1.0f);
  EXPECT_EQ(obj.T1, 0.0f);
  EXPECT_EQ(obj.T2, 0.0f);
  EXPECT_EQ(obj.histL.back(), -1);
}

// Under the constant norm every pair recurs; the whole result is known in closed form.
TEST(scan_test, all_pairs_recurrent) {
  struct row {
    int64_t nvec, w;
    std::map<int64_t, int64_t> L, V, T1;
    counts cumL, cumV;
    int64_t npoints;
    float RR;
    int64_t L_max, V_max;
    float DIV, T1_mean;
  };
  const std::vector<row> rows = {
      {5, 0, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}}, {{5, 5}}, {{1, 15}},
       {34, 25, 16, 9, 4, 1, -1}, {30, 25, 20, 15, 10, 5, -1}, 25, 1.0f, 5, 5, 0.2f, 1.0f},
      {5, -1, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}}, {{5, 5}}, {{1, 15}},
       {34, 25, 16, 9, 4, 1, -1}, {30, 25, 20, 15, 10, 5, -1}, 25, 1.0f, 5, 5, 0.2f, 1.0f},
      // w = 1: each column is one line of nvec - 1 points across its excluded diagonal point.
      {5, 1, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {{4, 5}}, {{1, 9}, {2, 2}},
       {28, 20, 12, 6, 2, 0, -1}, {25, 20, 15, 10, 5, 0, -1}, 20, 0.8f, 4, 4, 0.25f,
       static_cast<float>(13.0 / 11.0)},
      {1, 0, {{1, 1}}, {{1, 1}}, {}, {2, 1, -1}, {2, 1, -1}, 1, 1.0f, 1, 1, 1.0f, 0.0f},
      {1, 1, {}, {}, {}, {0, 0, -1}, {0, 0, -1}, 0, 0.0f, 0, 0, -1.0f, 0.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("nvec = " + std::to_string(r.nvec) + ", w = " + std::to_string(r.w));
    const std::vector<float> x = seeded_series(static_cast<size_t>(r.nvec), 7);
    rp obj(x, x, 1, 1, 1, 1.0f, static_cast<int>(r.w), RP, norm::RR, 1, 1);
    EXPECT_EQ(obj.histL, hist(r.nvec, r.L, -1));
    EXPECT_EQ(obj.histV, hist(r.nvec, r.V, -1));
    EXPECT_EQ(obj.histW, hist(r.nvec, {}, -1));
    EXPECT_EQ(obj.histT1, hist(r.nvec, r.T1, -1));
    EXPECT_EQ(obj.histT2, hist(r.nvec, {}, -1));
    EXPECT_EQ(obj.cumhistL, r.cumL);
    EXPECT_EQ(obj.cumhistV, r.cumV);
    EXPECT_EQ(obj.npoints, r.npoints);
    EXPECT_EQ(obj.RR, r.RR);
    EXPECT_EQ(obj.L_max, r.L_max);
    EXPECT_EQ(obj.V_max, r.V_max);
    EXPECT_EQ(obj.W_max, 0);
    EXPECT_EQ(obj.W_prob, 0);
    EXPECT_EQ(obj.DIV, r.DIV);
    EXPECT_EQ(obj.F_min, -1.0f);
    EXPECT_EQ(obj.T1, r.T1_mean);
    EXPECT_EQ(obj.T2, 0.0f);

    ASSERT_EQ(obj.points.size(), static_cast<size_t>(3 * (r.npoints + 1)));
    for (size_t p = 0; p + 3 < obj.points.size(); p += 3) {
      if (r.w == 1) {
        EXPECT_NE(obj.points[p], obj.points[p + 1]);
      }
      EXPECT_EQ(obj.points[p + 2], 1.0f);
    }
    EXPECT_EQ(std::vector<float>(obj.points.end() - 3, obj.points.end()),
              (std::vector<float>{-9999, -9999, -9999}));
  }
}

// The most frequent white line wins, the shorter one on a tie; F_min from the longest.
TEST(scan_test, white_line_summary) {
  // Column 0 of a CRP: R N R N N R N N R N N N R -> white runs 1, 2, 2, 3.
  const std::string p = "RNRNNRNNRNNNR";
  std::vector<float> x(p.size(), 100.0f), y;
  x[0] = 0.0f;
  for (char c : p) y.push_back(c == 'R' ? 0.0f : 5.0f);
  rp obj(x, y, 1, 1, 1, 1.0f, 0, CRP, MAX, 1, 0);
  EXPECT_EQ(obj.W_max, 3);
  EXPECT_EQ(obj.W_prob, 2);
  EXPECT_EQ(obj.F_min, 1.0f / 3.0f);

  y[4] = 0.0f;  // R N R N R R N N R N N N R -> 1, 1, 2, 3: now 1 is the most frequent
  rp tie(x, y, 1, 1, 1, 1.0f, 0, CRP, MAX, 1, 0);
  EXPECT_EQ(tie.W_prob, 1);
  y[1] = 0.0f;  // R R R N R R N N R N N N R -> 1, 2, 3: three-way tie, the shortest wins
  rp three(x, y, 1, 1, 1, 1.0f, 0, CRP, MAX, 1, 0);
  EXPECT_EQ(three.W_prob, 1);
  EXPECT_EQ(three.histW, hist(13, {{1, 1}, {2, 1}, {3, 1}}, -1));
}

TEST(scan_test, same_series_gives_the_same_plot_in_every_kind) {
  const std::vector<float> x = seeded_series(60, 11);
  for (norm n : {EUCLIDEAN, MAX, MIN, COS}) {
    SCOPED_TRACE("norm " + std::to_string(n));
    const float e = n == COS ? 0.99f : 0.5f;
    rp plain(x, x, 1, 2, 3, e, 1, RP, n, 1, 1);
    rp cross(x, x, 1, 2, 3, e, 1, CRP, n, 1, 1);
    rp joint(x, x, 1, 2, 3, e, 1, JRP, n, 1, 1);
    EXPECT_GT(plain.npoints, 0);
    EXPECT_LT(plain.npoints, plain.nvec * plain.nvec - plain.nvec);
    expect_same_results(plain, cross);
    expect_same_results(plain, joint);
  }
}

TEST(scan_test, rescans_equal_new_objects) {
  const std::vector<float> x = seeded_series(80, 3);
  const std::vector<float> y = seeded_series(80, 5);
  for (rptype kind : {RP, CRP, JRP}) {
    for (float e0 : {0.3f, -1.0f}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", e " + std::to_string(e0));
      const float e1 = e0 < 0 ? -2.0f : 0.6f;
      const float e2 = e0 < 0 ? -0.5f : 0.15f;
      rp a(x, y, 1, 2, 1, e0, 1, kind, EUCLIDEAN, 1, 1);
      a.setTheiler(1);
      expect_same_results(a, rp(x, y, 1, 2, 1, e0, 1, kind, EUCLIDEAN, 1, 1));
      a.setTheiler(4);
      expect_same_results(a, rp(x, y, 1, 2, 1, e0, 4, kind, EUCLIDEAN, 1, 1));
      a.set(3, 2, e1);
      expect_same_results(a, rp(x, y, 1, 3, 2, e1, 4, kind, EUCLIDEAN, 1, 1));
      a.set(1, 1);
      expect_same_results(a, rp(x, y, 1, 1, 1, e1, 4, kind, EUCLIDEAN, 1, 1));
      a.set(e2);
      expect_same_results(a, rp(x, y, 1, 1, 1, e2, 4, kind, EUCLIDEAN, 1, 1));
    }
  }
}

TEST(scan_test, order_pattern_threshold) {
  // Patterns of (x_s, x_s+1): 1, 1, 2, 2; pairs recur exactly when the patterns are equal.
  const std::vector<float> x = {1, 2, 3, 2, 1};
  rp a(x, x, 1, 2, 1, 5.0f, 0, RP, OP, 1, 0);
  EXPECT_EQ(a.e, 0.001f);
  EXPECT_FALSE(a.distplot);
  EXPECT_EQ(a.x, (std::vector<float>{1, 1, 2, 2, 1}));
  EXPECT_EQ(a.npoints, 8);

  rp d(x, x, 1, 2, 1, -1.0f, 0, RP, OP, 1, 1);
  EXPECT_EQ(d.e, 0.001f);
  EXPECT_TRUE(d.distplot);
  EXPECT_EQ(d.npoints, 16);
  EXPECT_EQ(d.points[3 * 2 + 2], 1.0f);  // column 1, row 3: patterns 1 and 2

  // A later threshold replaces the forced one; the patterns stay.
  a.set(5.0f);
  EXPECT_EQ(a.e, 5.0f);
  EXPECT_EQ(a.npoints, 16);
}

// Too short for the embedding: an empty plot with end-marked arrays; a rescan that fits
// gives a full plot again.
TEST(scan_test, plots_without_vectors) {
  const counts empty = {0, -1};
  for (size_t len : {3, 4}) {  // m = 3, t = 2: nvec = -1 and 0
    for (rptype kind : {RP, CRP, JRP}) {
      for (norm n : {EUCLIDEAN, OP}) {
        SCOPED_TRACE("length " + std::to_string(len) + ", kind " + std::to_string(kind) +
                     ", norm " + std::to_string(n));
        const std::vector<float> x = seeded_series(len, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        rp obj(x, x, 1, 3, 2, 0.5f, 1, kind, n, 0, 1);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(obj.nvec, static_cast<int64_t>(len) - 4);
        for (const counts* h : {&obj.histL, &obj.histV, &obj.histW, &obj.histT1, &obj.histT2,
                                &obj.cumhistL, &obj.cumhistV})
          EXPECT_EQ(*h, empty);
        EXPECT_EQ(obj.npoints, 0);
        EXPECT_EQ(obj.RR, 0.0f);
        EXPECT_EQ(obj.points, (std::vector<float>{-9999, -9999, -9999}));
        EXPECT_EQ(obj.DIV, -1.0f);
        EXPECT_EQ(obj.F_min, -1.0f);
        EXPECT_EQ(obj.T1, 0.0f);

        obj.silent = 1;
        obj.set(1, 1);
        EXPECT_EQ(obj.nvec, static_cast<int64_t>(len));
        EXPECT_EQ(obj.histL.size(), len + 2);
        EXPECT_EQ(obj.histL.back(), -1);
      }
    }
  }
}

// Without OMP_NUM_THREADS a scan takes no processor that another process keeps busy (a worker
// waiting for its turn holds up every band's barrier); with it, the count the runtime has.
TEST(scan_test, default_threads_leave_busy_processors_to_others) {
  const char* had = std::getenv("OMP_NUM_THREADS");
  const std::string kept = had != nullptr ? had : "";
  setenv("OMP_NUM_THREADS", "3", 1);
  EXPECT_EQ(kernel::default_scan_threads(), std::max(1, omp_get_max_threads()));
  unsetenv("OMP_NUM_THREADS");
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const int busy = online > 2 ? 2 : 1;
  std::vector<pid_t> spinners;  // processes that never sleep: runnable all the time
  for (int i = 0; i < busy; ++i) {
    const pid_t pid = fork();
    if (pid == 0)
      for (volatile unsigned spin = 0;; spin = spin + 1) {
      }
    if (pid > 0) spinners.push_back(pid);
  }
  const int threads = kernel::default_scan_threads();
  for (const pid_t pid : spinners) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (had != nullptr) setenv("OMP_NUM_THREADS", kept.c_str(), 1);
  ASSERT_EQ(spinners.size(), static_cast<size_t>(busy)) << "fork failed";
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, std::max(1L, online - busy));
}
