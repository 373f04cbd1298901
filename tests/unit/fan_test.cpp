// A fixed amount of nearest neighbours (--fan, --local-rr): each column holds the rows of its K
// smallest distances (all rows at the K-th distance when it ties). The scan is checked against
// a brute force over the full matrix: every column's distances sorted, the cells read off them,
// the diagonal lines taken on every diagonal once each and the column measures by the rules of
// docs/measures.md; on several thread counts, kernels and block widths. Then the command line:
// its refusals, its warnings and its parameter block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/point_pass.h"
#include "engine/scan_summary.h"
#include "kernel/scan_kernel.h"
#include "support/brute_columns.h"
#include "support/cli_run.h"

namespace {

using engine::plot_kind;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

using brute_columns::cell;
using brute_columns::gone;
using brute_columns::none;
using brute_columns::rec;

struct brute : brute_columns::counts {
  std::vector<int64_t> L;
  int64_t valid_pairs = 0, short_columns = 0;
};

struct fan_case {
  plot_kind kind;
  engine::distance_norm norm;
  int m, t, w;
  int64_t k;
  bool integers;  // values 0 ... 3: many ties at the K-th distance
  std::vector<int> nan_x, nan_y;  // values (not samples) set to NaN
  int ncols = 1;
};

bool holds_nan(const std::vector<float>& s, int64_t v, const fan_case& c) {
  for (int64_t d = 0; d < c.m; ++d)
    for (int col = 0; col < c.ncols; ++col)
      if (std::isnan(s[(v + d * c.t) * c.ncols + col])) return true;
  return false;
}

float dist(const fan_case& c, const std::vector<float>& a, int64_t i, const std::vector<float>& b,
           int64_t j) {
  return kernel::pair_distance(c.norm, c.m, c.t, c.ncols, a.data() + i * c.ncols,
                               b.data() + j * c.ncols);
}

// Whether row i is among the K nearest of column k: its distance at most the K-th smallest of
// those the column counts (all of them when they are fewer).
std::vector<bool> nearest(const fan_case& c, const std::vector<float>& cols,
                          const std::vector<float>& rows, int64_t k, int64_t n,
                          const std::vector<bool>& lost_row, bool& short_column) {
  std::vector<float> counted;
  for (int64_t i = 0; i < n; ++i)
    if (std::llabs(i - k) >= c.w && !lost_row[i]) counted.push_back(dist(c, cols, k, rows, i));
  std::sort(counted.begin(), counted.end());
  short_column = static_cast<int64_t>(counted.size()) < c.k;
  const float kth = short_column ? std::numeric_limits<float>::infinity() : counted[c.k - 1];
  std::vector<bool> near(n);
  for (int64_t i = 0; i < n; ++i) near[i] = !lost_row[i] && dist(c, cols, k, rows, i) <= kth;
  return near;
}

// The vectors of the plot's columns and rows that hold a NaN.
struct lost_vectors {
  std::vector<bool> col, row;
  lost_vectors(const fan_case& c, const std::vector<float>& x, const std::vector<float>& y,
               int64_t n)
      : col(n), row(n) {
    const std::vector<float>& rows = c.kind == plot_kind::CRP ? y : x;
    for (int64_t v = 0; v < n; ++v) {
      col[v] = holds_nan(x, v, c) || (c.kind == plot_kind::JRP && holds_nan(y, v, c));
      row[v] = holds_nan(rows, v, c) || (c.kind == plot_kind::JRP && holds_nan(y, v, c));
    }
  }
};

// The recurrent rows of column k (of a column not left out); `short_column` when it counts
// fewer than K pairs in either series.
std::vector<bool> column_rows(const fan_case& c, const std::vector<float>& x,
                              const std::vector<float>& y, int64_t k, int64_t n,
                              const lost_vectors& lost, bool& short_column) {
  bool short_x = false, short_y = false;
  std::vector<bool> near = nearest(c, x, c.kind == plot_kind::CRP ? y : x, k, n, lost.row, short_x);
  if (c.kind == plot_kind::JRP) {
    const std::vector<bool> near_y = nearest(c, y, y, k, n, lost.row, short_y);
    for (int64_t i = 0; i < n; ++i) near[i] = near[i] && near_y[i];
  }
  short_column = short_x || short_y;
  return near;
}

brute brute_force(const fan_case& c, const std::vector<float>& x, const std::vector<float>& y) {
  const int64_t n = static_cast<int64_t>(x.size()) / c.ncols - (c.m - 1) * c.t;
  const lost_vectors lost(c, x, y, n);
  const std::vector<bool>& lost_row = lost.row;
  std::vector<std::vector<cell>> m(n, std::vector<cell>(n, gone));  // m[column][row]
  brute b;
  for (int64_t k = 0; k < n; ++k) {
    if (lost.col[k]) continue;
    bool short_column = false;
    const std::vector<bool> near = column_rows(c, x, y, k, n, lost, short_column);
    b.short_columns += short_column;
    for (int64_t i = 0; i < n; ++i) {
      m[k][i] = lost_row[i] ? gone : near[i] ? rec : none;
      b.valid_pairs += !lost_row[i];
    }
  }
  for (auto* h : {&b.L, &b.V, &b.W, &b.T1, &b.T2}) h->assign(n + 2, 0);
  const auto counted = [&](int64_t k, int64_t i) {
    return m[k][i] == rec && std::llabs(i - k) >= c.w;
  };
  // Every diagonal d = column - row, each line once.
  for (int64_t d = -(n - 1); d < n; ++d) {
    int64_t len = 0;
    for (int64_t k = std::max<int64_t>(d, 0); k <= std::min(n, n + d); ++k) {
      if (k < std::min(n, n + d) && counted(k, k - d)) {
        ++len;
      } else if (len > 0) {
        ++b.L[len];
        len = 0;
      }
    }
  }
  brute_columns::read_columns(m, c.w, b);
  return b;
}

std::vector<float> series(int n, unsigned seed, bool integers, const std::vector<int>& nan_at) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::uniform_int_distribution<int> level(0, 3);
  std::vector<float> s(n);
  for (float& v : s) v = integers ? static_cast<float>(level(gen)) : u(gen);
  for (int i : nan_at) s[i] = kNaN;
  return s;
}

void expect_brute(const brute& b, const engine::result& r, bool points) {
  ASSERT_TRUE(r.ok()) << r.message;
  const size_t n = b.L.size() - 2;
  const auto cut = [n](const std::vector<int64_t>& h) {
    return std::vector<int64_t>(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(n + 1));
  };
  EXPECT_EQ(cut(b.L), cut(r.histL));
  EXPECT_EQ(cut(b.V), cut(r.histV));
  EXPECT_EQ(cut(b.W), cut(r.histW));
  EXPECT_EQ(cut(b.T1), cut(r.histT1));
  EXPECT_EQ(cut(b.T2), cut(r.histT2));
  EXPECT_EQ(b.npoints, r.npoints);
  EXPECT_EQ(b.short_columns, r.fan_short_columns);
  EXPECT_EQ(static_cast<float>(b.npoints) / static_cast<float>(b.valid_pairs), r.RR);
  if (points) {
    EXPECT_EQ(b.points, r.points);
  }
}

constexpr auto EUC = engine::EUCLIDEAN, MAXN = engine::MAX, MINN = engine::MIN;

const fan_case kCases[] = {
    {plot_kind::RP, EUC, 1, 1, 0, 1, false, {}, {}},  // K = 1, the main diagonal its own nearest
    {plot_kind::RP, EUC, 2, 1, 1, 5, true, {}, {}},
    {plot_kind::RP, MAXN, 3, 2, 2, 8, true, {}, {}},
    {plot_kind::RP, MINN, 2, 3, 3, 4, false, {}, {}},
    {plot_kind::RP, EUC, 1, 1, 3, 83, false, {}, {}},  // more than any column counts
    {plot_kind::CRP, EUC, 2, 1, 0, 6, true, {}, {}},
    {plot_kind::CRP, MAXN, 2, 2, 1, 3, false, {}, {}},
    {plot_kind::CRP, MINN, 3, 1, 2, 10, true, {}, {}},
    {plot_kind::JRP, EUC, 2, 1, 1, 12, false, {}, {}},
    {plot_kind::JRP, MAXN, 1, 1, 0, 7, true, {}, {}},
    {plot_kind::JRP, MINN, 2, 2, 3, 9, true, {}, {}},
    {plot_kind::RP, EUC, 2, 1, 1, 6, true, {0, 30, 31}, {}},  // NaN, with --missing skip
    {plot_kind::CRP, MAXN, 1, 1, 2, 5, false, {44}, {3, 4}},
    {plot_kind::JRP, EUC, 2, 3, 0, 8, true, {10}, {70}},
    {plot_kind::RP, EUC, 2, 2, 1, 6, false, {}, {}, 2},  // two columns a sample
    {plot_kind::CRP, MAXN, 2, 1, 0, 5, true, {}, {}, 3},
    {plot_kind::JRP, MINN, 2, 1, 2, 7, false, {31}, {}, 2},
};

engine::params fan_params(const fan_case& c) {
  engine::params p;
  p.kind = c.kind;
  p.norm = c.norm;
  p.m = c.m;
  p.t = c.t;
  p.w = c.w;
  p.ncols = c.ncols;
  p.fan = c.k;
  p.e = 123.0f;  // not read
  p.skip_missing = !c.nan_x.empty() || !c.nan_y.empty();
  return p;
}

TEST(FanScan, EveryThreadCountAndKernelGivesTheBruteForce) {
  unsigned seed = 11;
  int index = 0;
  for (const fan_case& c : kCases) {
    const std::vector<float> x = series(80 * c.ncols, seed++, c.integers, c.nan_x);
    const std::vector<float> y = series(80 * c.ncols, seed++, c.integers, c.nan_y);
    const brute b = brute_force(c, x, y);
    for (engine::kernel_choice kernel :
         {engine::kernel_choice::automatic, engine::kernel_choice::reference}) {
      for (int threads : {1, 2, 7}) {
        SCOPED_TRACE("case " + std::to_string(index) + ", threads " + std::to_string(threads));
        engine::params p = fan_params(c);
        p.kernel = kernel;
        p.threads = threads;
        p.store_points = threads != 2;
        expect_brute(b, engine::scan(p, x.data(), x.size(), y.data(), y.size()), p.store_points);
      }
    }
    ++index;
  }
}

// Plots of many vectors bracket each column's K-th distance with a sample before they select
// it: the points of every column are still exactly the brute force's, ties and all.
TEST(FanScan, LargePlotsChooseEveryThresholdExactly) {
  const fan_case cases[] = {
      {plot_kind::RP, EUC, 3, 2, 2, 300, false, {}, {}},
      {plot_kind::RP, MAXN, 2, 1, 1, 50, true, {}, {}},  // ties: the bracket misses
      {plot_kind::CRP, MINN, 2, 3, 0, 1, false, {}, {}},
      {plot_kind::JRP, EUC, 2, 1, 3, 700, false, {100, 4000}, {7000}},
      {plot_kind::RP, MAXN, 2, 1, 0, 900, true, {}, {}},  // ties among many near values
  };
  unsigned seed = 40;
  for (const fan_case& c : cases) {
    const std::vector<float> x = series(9000, seed++, c.integers, c.nan_x);
    const std::vector<float> y = series(9000, seed++, c.integers, c.nan_y);
    engine::params p = fan_params(c);
    p.threads = 4;
    p.store_points = true;
    const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
    ASSERT_TRUE(r.ok()) << r.message;
    const int64_t n = r.nvec;
    std::vector<std::vector<int64_t>> got(n);
    for (size_t j = 0; j + 2 < r.points.size(); j += 3)
      got[static_cast<int64_t>(r.points[j]) - 1].push_back(
          static_cast<int64_t>(r.points[j + 1]) - 1);
    const lost_vectors lost(c, x, y, n);
    for (int64_t k = 0; k < n; k += 37) {
      std::vector<int64_t> want;
      if (!lost.col[k]) {
        bool short_column = false;
        const std::vector<bool> near = column_rows(c, x, y, k, n, lost, short_column);
        for (int64_t i = 0; i < n; ++i)
          if (near[i] && std::llabs(i - k) >= c.w) want.push_back(i);
      }
      ASSERT_EQ(want, got[k]) << "kind " << c.kind << ", column " << k;
    }
  }
}

// The writers' point passes scan a few columns at a time: each block chooses its columns'
// thresholds itself, and the points are the whole scan's.
TEST(FanScan, BlockScansGiveTheWholeScansPoints) {
  const fan_case c{plot_kind::JRP, EUC, 2, 1, 1, 6, true, {7}, {}};
  const std::vector<float> x = series(70, 5, true, c.nan_x), y = series(70, 6, true, {});
  engine::params p = fan_params(c);
  p.store_points = true;
  const engine::result whole = engine::scan(p, x.data(), x.size(), y.data(), y.size());
  ASSERT_TRUE(whole.ok());
  engine::prepared_plot plot;
  engine::prepare_plot(p, x.data(), x.size(), y.data(), y.size(), whole.nvec, plot);
  for (int64_t width : {1, 7, 69, 200}) {
    std::vector<float> got;
    engine::scan_point_blocks(plot.scan, plot.series, width, [&](const float* v, int64_t n) {
      got.insert(got.end(), v, v + 3 * n);
    });
    EXPECT_EQ(whole.points, got) << "width " << width;
  }
}

// K = ceil(R * nvec), and the scan of --local-rr R is that of --fan K.
TEST(FanScan, LocalRateIsTheFanOfItsK) {
  engine::params p;
  p.local_rr = 0.05;
  EXPECT_EQ(5, engine::fan_neighbours(p, 100));
  EXPECT_EQ(6, engine::fan_neighbours(p, 101));
  p.local_rr = 1e-9;
  EXPECT_EQ(1, engine::fan_neighbours(p, 100));
  p.local_rr = 1;
  EXPECT_EQ(100, engine::fan_neighbours(p, 100));

  const std::vector<float> x = series(60, 3, false, {});
  p.local_rr = 0.1;  // 59 vectors under m = 2: K = 6
  p.m = 2;
  engine::params q = p;
  q.local_rr = 0;
  q.fan = 6;
  const engine::result a = engine::scan(p, x.data(), x.size());
  const engine::result b = engine::scan(q, x.data(), x.size());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.histL, b.histL);
  EXPECT_EQ(a.histV, b.histV);
  EXPECT_EQ(a.npoints, b.npoints);
}

// The progress frames are those the reference scan draws for a plot of as many vectors.
TEST(FanScan, ProgressFramesAreTheReferenceScans) {
  for (int n : {40, 350}) {
    const std::vector<float> x = series(n, 9, false, {});
    std::vector<long> frames[2];
    for (int which = 0; which < 2; ++which) {
      kernel::scan_input in;
      in.x = in.y = x.data();
      in.nvec = n;
      in.e = 0.1f;
      in.fan = which == 0 ? 3 : 0;
      in.threads = 7;
      in.progress = [](void* context, long done, long) {
        static_cast<std::vector<long>*>(context)->push_back(done);
      };
      in.progress_context = &frames[which];
      kernel::scan_output out;
      kernel::reference_scan(in, out);
    }
    EXPECT_EQ(frames[1], frames[0]) << n;
  }
}

TEST(FanScan, RefusedWhereAThresholdMeansNothing) {
  const std::vector<float> x = series(50, 1, false, {});
  struct refusal {
    void (*set)(engine::params&);
    const char* text;
  };
  const refusal cases[] = {
      {[](engine::params& p) { p.norm = engine::OP; }, "order patterns"},
      {[](engine::params& p) { p.norm = engine::COS; }, "COR, COS or TAN"},
      {[](engine::params& p) { p.norm = engine::RR; }, "RR norm"},
      {[](engine::params& p) { p.e = -1; }, "distance plot"},
      {[](engine::params& p) { p.rate = 0.1; }, "fixed recurrence rate"},
      {[](engine::params& p) { p.thresholds = {0.1f}; }, "list of thresholds"},
      {[](engine::params& p) { p.local_rr = 0.2; }, "given twice"},
      {[](engine::params& p) { p.fan = -2; }, "K = -2 is below 1"},
      {[](engine::params& p) { p.fan = 0, p.local_rr = 1.5; }, "1.5 is not in (0, 1]"},
  };
  for (const refusal& c : cases) {
    engine::params p;
    p.fan = 3;
    c.set(p);
    const engine::result r = engine::scan(p, x.data(), x.size());
    EXPECT_EQ(engine::status::invalid_parameters, r.code) << c.text;
    EXPECT_NE(std::string::npos, r.message.find(c.text)) << r.message;
  }
}

// The scan's distances of a column are pair_distance's, bit for bit, on every norm.
TEST(FanScan, ColumnDistancesArePairDistances) {
  std::mt19937 gen(7);
  std::normal_distribution<float> g(0.0f, 3.0f);
  std::vector<float> a(400), b(400);
  for (float& v : a) v = g(gen);
  for (float& v : b) v = g(gen);
  for (int norm = 0; norm <= 7; ++norm) {
    for (int ncols : {1, 2}) {
      const int64_t m = 3, t = 2, count = 150;
      std::vector<float> got(count);
      kernel::column_distances(norm, m, t, ncols, a.data() + 5 * ncols, b.data(), count,
                               got.data());
      for (int64_t i = 0; i < count; ++i) {
        const float want = kernel::pair_distance(norm, m, t, ncols, a.data() + 5 * ncols,
                                                 b.data() + i * ncols);
        ASSERT_EQ(0, std::memcmp(&want, &got[i], sizeof want)) << norm << " " << ncols << " " << i;
      }
    }
  }
}

// ---- the command line ----

std::string write_series(const temp_dir& dir, const std::string& name,
                         const std::vector<float>& v) {
  std::string text;
  for (float f : v) text += std::to_string(f) + "\n";
  write_file(dir.file(name), text);
  return dir.file(name);
}

TEST(FanCommandLine, RefusalsNameTheOptionsAndTouchNoFile) {
  temp_dir dir;
  const std::string x = write_series(dir, "x.txt", series(60, 2, false, {}));
  struct refusal {
    std::vector<std::string> args;
    const char* error;
  };
  const refusal cases[] = {
      {{"--fan", "0"}, "ERROR: option --fan: \"0\" is not a whole number of 1 or more"},
      {{"--fan", "2.5"}, "ERROR: option --fan: \"2.5\" is not a whole number of 1 or more"},
      {{"--local-rr", "0"}, "ERROR: option --local-rr: \"0\" is not a rate above 0 and at most 1"},
      {{"--local-rr", "1.01"}, "is not a rate above 0 and at most 1"},
      {{"--fan", "3", "-n", "OP"},
       "ERROR: --fan cannot be used with -n OP: order patterns recur at a fixed threshold"},
      {{"--fan", "3", "-n", "RR"}, "ERROR: --fan cannot be used with -n RR"},
      {{"--local-rr", "0.1", "-n", "COR"}, "ERROR: --local-rr cannot be used with -n COR"},
      {{"--fan", "3", "-n", "TAN"}, "ERROR: --fan cannot be used with -n TAN"},
      {{"--fan", "3", "-e", "-1"},
       "ERROR: --fan chooses the thresholds, but a negative -e asks for a distance plot"},
      {{"--fan", "3", "--rr", "0.1"}, "ERROR: --fan and --rr cannot be combined"},
      {{"--fan", "3", "--thresholds", "0.1,0.2"},
       "ERROR: --fan and --thresholds cannot be combined"},
      {{"--fan", "3", "--local-rr", "0.1"}, "ERROR: --fan and --local-rr cannot be combined"},
      {{"--fan", "3", "--window", "20"}, "ERROR: --fan cannot be used with --window"},
      {{"--fan", "3", "--k2"}, "ERROR: --fan cannot be used with --k2"},
      {{"--fan", "3", "--profile", "p.txt"}, "ERROR: --fan cannot be used with --profile"},
      {{"--fan", "3", "--border", "discard"}, "ERROR: --fan cannot be used with --border"},
      {{"--local-rr", "0.1", "--skeleton"}, "ERROR: --local-rr cannot be used with --skeleton"},
      {{"--fan", "3", "--trend"}, "ERROR: --fan cannot be used with --trend"},
  };
  for (const refusal& c : cases) {
    std::vector<std::string> args{"-i", x, "-o", dir.file("out.txt"), "-p", dir.file("hl.txt")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli_result r = run_rp(args);
    EXPECT_EQ(1, r.status) << c.error;
    EXPECT_NE(std::string::npos, r.err.find(c.error)) << r.err;
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
    EXPECT_FALSE(file_exists(dir.file("hl.txt")));
  }
}

TEST(FanCommandLine, ParameterBlockWarningsAndTheEngineNumbers) {
  temp_dir dir;
  const std::vector<float> values = series(60, 4, true, {});
  const std::string x = write_series(dir, "x.txt", values);
  // -e is ignored; the block names K instead of e.
  cli_result r =
      run_rp({"-i", x, "-m", "2", "-e", "0.5", "--local-rr", "0.1", "-p", dir.file("hl.txt")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("WARNING: -e is ignored with --local-rr"));
  EXPECT_NE(std::string::npos, r.out.find("local recurrence rate     R = 0.1\n"));
  EXPECT_NE(std::string::npos, r.out.find("nearest neighbours        K = 6\n"));
  EXPECT_EQ(std::string::npos, r.out.find("recurrence threshold"));
  EXPECT_EQ(std::string::npos, r.err.find("columns count fewer"));

  // The -p file holds the engine's histogram of every diagonal.
  engine::params p;
  p.m = 2;
  p.fan = 6;
  const engine::result e = engine::scan(p, values.data(), values.size());
  ASSERT_TRUE(e.ok());
  std::vector<std::string> want;
  for (int64_t l = 1; l <= e.nvec; ++l)
    want.push_back(std::to_string(l) + " " + std::to_string(e.histL[l]));
  const std::vector<std::string> got = lines_of(read_file(dir.file("hl.txt")));
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::string g = got[i];
    std::replace(g.begin(), g.end(), '\t', ' ');
    EXPECT_EQ(want[i], g);
  }

  // Columns that count fewer pairs than K: one warning for the run. Column k of 59 counts
  // max(0, k - 19) + max(0, 39 - k) rows outside the window: fewer than 30 for k = 10 ... 48.
  r = run_rp({"-i", x, "-m", "2", "-w", "20", "--fan", "30", "-s"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string warning = "WARNING: 39 of the 59 columns count fewer than K = 30 pairs";
  EXPECT_NE(std::string::npos, r.err.find(warning)) << r.err;
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning));
}

}  // namespace
