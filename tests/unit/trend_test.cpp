// TREND: the points of each diagonal that every scan counts on request, checked against the
// full matrix on every kernel, thread count and block split; the slope against a brute-force
// least-squares fit; the command line's line and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kernel/scan_kernel.h"
#include "support/cli_run.h"
#include "support/kernels_checked.h"
#include "support/scan_compare.h"
#include "support/thread_env.h"

namespace {

// Integer-valued series with plateaus: ties at the threshold, long diagonal lines.
std::vector<float> plateaus(std::mt19937& rng, int64_t samples, int ncols) {
  std::vector<float> v(static_cast<size_t>(samples * ncols));
  float level = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (rng() % 4 != 0) level = static_cast<float>(rng() % 4);
    v[i] = rng() % 9 == 0 ? level + 0.5f : level;
  }
  return v;
}

// Whether the pair (column k, row i) recurs, read straight from the definition of the plot:
// the distance of the two vectors below e; under JRP the larger of the two series' distances,
// where a NaN distance of the second series does not count (the project's rule). Pairs of a
// vector that the scan's masks mark are left out.
bool recurs(const kernel::scan_input& in, int64_t k, int64_t i) {
  if ((in.missing_col != nullptr && in.missing_col[k]) || (in.missing_row != nullptr && in.missing_row[i]))
    return false;
  const auto dist = [&](const float* a, const float* b) {
    return kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, a + k * in.ncols, b + i * in.ncols);
  };
  switch (in.plottype) {
    case engine::CRP: return in.e > dist(in.x, in.y);
    case engine::JRP: {
      const float dx = dist(in.x, in.x), dy = dist(in.y, in.y);
      return in.e > (dy > dx ? dy : dx);
    }
    default: return in.e > dist(in.x, in.x);
  }
}

// The points of each diagonal d = column - row >= 0 of the full matrix, none inside the
// Theiler window.
std::vector<int64_t> brute_diagonals(const kernel::scan_input& in) {
  std::vector<int64_t> points(static_cast<size_t>(in.nvec), 0);
  for (int64_t d = std::max<int64_t>(in.w, 0); d < in.nvec; ++d)
    for (int64_t i = 0; i + d < in.nvec; ++i) points[static_cast<size_t>(d)] += recurs(in, i + d, i);
  return points;
}

// The least-squares slope of y over x, from the sums of the normal equations (in long double).
double fitted_slope(const std::vector<double>& x, const std::vector<double>& y) {
  long double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const long double count = static_cast<long double>(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += static_cast<long double>(x[i]) * x[i];
    sxy += static_cast<long double>(x[i]) * y[i];
  }
  return static_cast<double>((count * sxy - sx * sy) / (count * sxx - sx * sx));
}

// TREND from the full matrix: the rate of each diagonal tau = max(w, 0) ... n - 1 - border
// among its pairs that are not left out, fitted over tau; NaN below two diagonals or without
// points on them.
double brute_trend(const kernel::scan_input& in, int64_t border) {
  std::vector<double> lags, rates;
  int64_t points = 0;
  for (int64_t tau = std::max<int64_t>(in.w, 0); tau <= in.nvec - 1 - border; ++tau) {
    int64_t pairs = 0, hits = 0;
    for (int64_t i = 0; i + tau < in.nvec; ++i) {
      const int64_t k = i + tau;
      if ((in.missing_col != nullptr && in.missing_col[k]) ||
          (in.missing_row != nullptr && in.missing_row[i]))
        continue;
      ++pairs;
      hits += recurs(in, k, i);
    }
    if (pairs == 0) continue;
    lags.push_back(static_cast<double>(tau));
    rates.push_back(static_cast<double>(hits) / static_cast<double>(pairs));
    points += hits;
  }
  if (lags.size() < 2 || points == 0) return std::numeric_limits<double>::quiet_NaN();
  return fitted_slope(lags, rates);
}

// The vectors (dimension m, delay t) of a series of `samples` that hold one of the flagged
// samples.
std::vector<unsigned char> vectors_holding(const std::vector<int64_t>& flagged, int64_t nvec,
                                           int64_t m, int64_t t) {
  std::vector<unsigned char> v(static_cast<size_t>(nvec), 0);
  for (int64_t s : flagged)
    for (int64_t d = 0; d < m; ++d)
      if (s - d * t >= 0 && s - d * t < nvec) v[static_cast<size_t>(s - d * t)] = 1;
  return v;
}

}  // namespace

TEST(trend_test, kernels_checked_on_this_cpu) { name_the_kernels_checked(); }

// Every sweep, kernel, thread count and block split counts the diagonals of the full matrix,
// and counting them changes nothing else of the scan.
TEST(trend_test, diagonal_points_of_every_scan_are_those_of_the_full_matrix) {
  std::mt19937 rng(3141);
  for (int round = 0; round < 48; ++round) {
    const int plottype = round % 3;
    const int normtype = static_cast<int>(rng() % 8);
    const int ncols = 1 + static_cast<int>(rng() % 2);
    const int64_t m = 1 + static_cast<int64_t>(rng() % 3), t = 1 + static_cast<int64_t>(rng() % 2);
    // Some plots span several bands of rows and chunks of diagonal events.
    const int64_t nvec = round % 8 == 5 ? 2100 + static_cast<int64_t>(rng() % 200)
                                        : 1 + static_cast<int64_t>(rng() % 160);
    const int64_t w = static_cast<int64_t>(rng() % 6) - 1;  // -1 ... 4
    const bool distplot = round % 11 == 3;
    const int64_t samples = nvec + (m - 1) * t;
    const std::vector<float> x = plateaus(rng, samples, ncols);
    const std::vector<float> y = plottype == 0 ? x : plateaus(rng, samples, ncols);

    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = w;
    in.e = normtype == 3 ? 0.001f : 1.0f + static_cast<float>(rng() % 3);
    in.plottype = static_cast<engine::plot_kind>(plottype);
    in.normtype = static_cast<engine::distance_norm>(normtype);
    in.distplot = distplot;
    in.store_points = round % 4 == 2;  // (the column sweep, for plots of every kind)
    in.diagonal_points = true;
    const std::string what = "round " + std::to_string(round) + " plot " + std::to_string(plottype) +
                             " norm " + std::to_string(normtype) + " n " + std::to_string(nvec) +
                             " w " + std::to_string(w) + (distplot ? " distances" : "") +
                             (in.store_points ? " points" : "");
    SCOPED_TRACE(what);
    if (normtype == 3) continue;  // (order patterns: the engine's conversion comes first)
    const std::vector<int64_t> want = brute_diagonals(in);

    kernel::scan_output ref;
    kernel::reference_scan(in, ref);
    EXPECT_EQ(ref.diag_points, want);
    kernel::scan_input plain = in;
    plain.diagonal_points = false;
    for (kernel::scan_isa isa : available_isas()) {
      for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads));
        in.threads = plain.threads = threads;
        // Seven workers with no budget share the cross band sweep's state.
        in.thread_state_budget = plain.thread_state_budget = threads == 7 ? 0 : -1;
        kernel::scan_output got, without;
        kernel::fast_scan(in, got, isa);
        EXPECT_EQ(got.diag_points, want);
        expect_same_scan(got, ref);
        kernel::fast_scan(plain, without, isa);
        EXPECT_TRUE(without.diag_points.empty());
        expect_same_scan(without, ref);
      }
      std::string trace = "blocks ";
      in.threads = 1 + static_cast<int>(rng() % 3);
      const kernel::scan_output merged = scan_in_blocks(rng, in, isa, trace);
      SCOPED_TRACE(trace);
      EXPECT_EQ(merged.diag_points, want);
      expect_same_scan(merged, ref);
    }
  }
}

// The scan of a plot with missing values counts none of the pairs it leaves out, on any
// thread count and block split.
TEST(trend_test, missing_values_leave_their_pairs_out_of_the_diagonals) {
  std::mt19937 rng(2718);
  for (int round = 0; round < 12; ++round) {
    const int plottype = round % 3;
    const int64_t m = 1 + round % 3, t = 1 + round % 2, nvec = 60 + static_cast<int64_t>(rng() % 90);
    const std::vector<float> x = plateaus(rng, nvec + (m - 1) * t, 1);
    const std::vector<float> y = plottype == 0 ? x : plateaus(rng, nvec + (m - 1) * t, 1);
    std::vector<int64_t> gone_x = {static_cast<int64_t>(rng() % nvec), 0}, gone_y = {nvec - 1};
    if (round % 4 == 1) gone_x.push_back(nvec / 2);
    const std::vector<unsigned char> vx = vectors_holding(gone_x, nvec, m, t);
    const std::vector<unsigned char> vy = vectors_holding(gone_y, nvec, m, t);
    std::vector<unsigned char> joint(vx);
    for (size_t i = 0; i < joint.size(); ++i) joint[i] |= vy[i];
    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = round % 4;
    in.e = 1.5f;
    in.plottype = static_cast<engine::plot_kind>(plottype);
    in.diagonal_points = true;
    in.missing_col = plottype == engine::JRP ? joint.data() : vx.data();
    in.missing_row = plottype == engine::RP ? vx.data() : plottype == engine::CRP ? vy.data() : joint.data();
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<int64_t> want = brute_diagonals(in);
    for (int threads : {1, 2, 7}) {
      in.threads = threads;
      kernel::scan_output got;
      kernel::missing_scan(in, got);
      EXPECT_EQ(got.diag_points, want) << "threads " << threads;
    }
    std::string trace = "blocks ";
    const kernel::scan_output merged = scan_in_blocks(rng, in, kernel::scan_isa::baseline, trace);
    EXPECT_EQ(merged.diag_points, want) << trace;
  }
}

// The engine's TREND is the least-squares slope of the full matrix's diagonal rates: every
// kind, Theiler windows, borders, missing values, and NaN where the slope has no two points.
TEST(trend_test, trend_is_the_least_squares_slope_of_the_diagonal_rates) {
  struct trend_case {
    engine::plot_kind kind;
    int64_t m, w, border;
    float e;
    bool missing;
  };
  const trend_case cases[] = {
      {engine::RP, 1, 1, 10, 1.5f, false},  {engine::RP, 2, 0, 0, 1.5f, false},
      {engine::RP, 3, 4, 3, 2.5f, false},   {engine::CRP, 1, 0, 10, 1.5f, false},
      {engine::CRP, 2, 3, 0, 2.0f, false},  {engine::JRP, 2, 2, 10, 2.0f, false},
      {engine::RP, 2, 1, 10, 1.5f, true},   {engine::CRP, 1, 2, 5, 1.5f, true},
      {engine::JRP, 1, 0, 10, 1.5f, true},
      // no two diagonals, no points: NaN
      {engine::RP, 1, 1, 118, 1.5f, false}, {engine::RP, 1, 0, 0, 0.0f, false},
      {engine::RP, 1, 119, 0, 1.5f, false},
  };
  std::mt19937 rng(1729);
  int index = 0;
  for (const trend_case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    const int64_t samples = 120 + (c.m - 1) * 2, nvec = 120;
    std::vector<float> x = plateaus(rng, samples, 1), y = plateaus(rng, samples, 1);
    if (c.kind == engine::RP) y = x;
    std::vector<int64_t> gone_x, gone_y;
    if (c.missing) {
      gone_x = {3, 50, 51};
      gone_y = {90};
      for (int64_t s : gone_x) x[static_cast<size_t>(s)] = std::nanf("");
      if (c.kind == engine::RP) y = x;
      for (int64_t s : gone_y) y[static_cast<size_t>(s)] = std::nanf("");
    }
    engine::params p;
    p.kind = c.kind;
    p.m = c.m;
    p.t = 2;
    p.w = c.w;
    p.e = c.e;
    p.trend = true;
    p.trend_border = c.border;
    p.skip_missing = c.missing;
    const std::vector<unsigned char> vx = vectors_holding(gone_x, nvec, c.m, 2);
    const std::vector<unsigned char> vy = vectors_holding(gone_y, nvec, c.m, 2);
    std::vector<unsigned char> joint(vx);
    for (size_t i = 0; i < joint.size(); ++i) joint[i] |= vy[i];
    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.m = c.m;
    in.t = 2;
    in.nvec = nvec;
    in.w = c.w;
    in.e = c.e;
    in.plottype = c.kind;
    if (c.missing) {
      in.missing_col = c.kind == engine::JRP ? joint.data() : vx.data();
      in.missing_row = c.kind == engine::RP ? vx.data() : c.kind == engine::CRP ? vy.data() : joint.data();
    }
    const double want = brute_trend(in, c.border);
    for (engine::kernel_choice k : {engine::kernel_choice::automatic, engine::kernel_choice::reference}) {
      p.kernel = k;
      const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
      ASSERT_TRUE(r.ok()) << r.message;
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(r.trend)) << r.trend;
      } else {
        EXPECT_NEAR(r.trend, want, 1e-12 + 1e-9 * std::fabs(want));
      }
    }
    p.trend = false;
    EXPECT_TRUE(std::isnan(engine::scan(p, x.data(), x.size(), y.data(), y.size()).trend));
  }
}

// A series drifting across the plot pales away from the main diagonal; a stationary one
// keeps its rate at every lag.
TEST(trend_test, drifting_series_falls_and_stationary_series_stays_flat) {
  std::mt19937 rng(99);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const int64_t n = 2000;
  std::vector<float> drift(n), flat(n);
  for (int64_t i = 0; i < n; ++i) {
    drift[static_cast<size_t>(i)] = static_cast<float>(i) / n + 0.05f * noise(rng);
    flat[static_cast<size_t>(i)] = 0.05f * noise(rng);
  }
  engine::params p;
  p.e = 0.1f;
  p.trend = true;
  const engine::result a = engine::scan(p, drift.data(), drift.size());
  const engine::result b = engine::scan(p, flat.data(), flat.size());
  // In rate over the whole range of lags: a drop of more than half, against next to nothing.
  EXPECT_LT(a.trend * n, -0.5) << a.trend;
  EXPECT_LT(std::fabs(b.trend * n), 0.05) << b.trend;
}

TEST(trend_test, trend_line_after_the_rqa_block_and_the_same_bytes_everywhere) {
  const std::string lorenz_x = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
  const std::string lorenz_y = std::string(RP_SOURCE_DIR) + "/examples/lorenz_y.txt";
  const std::vector<std::string> base = {"-i", lorenz_x, "-m", "3", "-t", "5", "-e", "2.5"};
  std::vector<std::string> quiet_args = base;
  quiet_args.insert(quiet_args.end(), {"-s", "--trend"});
  const cli_result quiet = run_rp(quiet_args);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(golden_mismatch("output/trend_lorenz.txt", quiet.out), "");

  // Without -s the line follows the report, which stays as it was.
  std::vector<std::string> loud_args = base;
  loud_args.push_back("--trend");
  const cli_result plain = run_rp(base), loud = run_rp(loud_args);
  ASSERT_EQ(loud.status, 0) << loud.err;
  EXPECT_EQ(without_time(loud.out), without_time(plain.out + quiet.out));

  // A cross plot with a Theiler window and a border: the reference scan and 1, 2, 7 threads.
  const std::vector<std::string> cross = {"-i", lorenz_x, "-j", lorenz_y, "-m", "3", "-t", "5",
                                          "-e", "2.5", "-w", "3", "-s", "--trend",
                                          "--trend-border", "100"};
  const cli_result want = run_rp(cross);
  ASSERT_EQ(want.status, 0) << want.err;
  EXPECT_EQ(want.out.rfind("TREND=", 0), 0u) << want.out;
  EXPECT_EQ(run_binary(RP_REFERENCE_BINARY, cross).out, want.out);
  for (int threads : {1, 2, 7})
    EXPECT_EQ(run_rp(cross, "", {omp_threads_within_processors(threads)}).out, want.out);
}

// The worked example of docs/measures.md, by hand: a ramp that recurs between neighbours.
TEST(trend_test, hand_made_ramp_gives_the_documented_slopes) {
  temp_dir dir;
  write_file(dir.file("ramp.txt"), "0\n1\n2\n3\n4\n5\n");
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--trend-border", "0"}, "TREND=-0.2\n"},
      {{"--trend-border", "0", "-w", "0"}, "TREND=-0.228571429\n"},  // -4 / 17.5
      {{}, "TREND=NaN\n"},  // the default border leaves no diagonal
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-i", dir.file("ramp.txt"), "-e", "1.5", "-s", "--trend"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli_result r = run_rp(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
  }
}

TEST(trend_test, refusals_name_what_cannot_go_together) {
  const std::string sine = std::string(RP_SOURCE_DIR) + "/examples/sine.txt";
  struct refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const refusal cases[] = {
      {{"--trend", "--window", "100"},
       "--trend cannot be used with --window or --thresholds: it belongs to one plot; make a "
       "plain run"},
      {{"--trend", "--thresholds", "0.1,0.2"},
       "--trend cannot be used with --window or --thresholds: it belongs to one plot; make a "
       "plain run"},
      {{"--trend", "--surrogates", "3"},
       "--trend cannot be used with --surrogates: make a plain run"},
      {{"--trend", "-e", "-1"},
       "--trend needs a threshold, but a negative -e asks for a distance plot, which has none; "
       "give -e 0 or more"},
      {{"--trend-border", "4"}, "--trend-border needs --trend: it is the border of its slope"},
      {{"--trend", "--trend-border", "x1"},
       "option --trend-border: \"x1\" is not a whole number of 0 or more"},
  };
  for (const refusal& c : cases) {
    std::vector<std::string> args = {"-i", sine, "-s"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli_result r = run_rp(args);
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_EQ(r.err, std::string("ERROR: ") + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
}
