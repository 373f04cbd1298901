// Joint recurrence plots whose second series has a threshold, norm, dimension or delay of its
// own (engine::params::e2, norm2, m2, t2): the points against a brute-force reading of the
// full matrix, every kernel and thread count against the reference scan, the number of
// vectors, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/engine.h"
#include "kernel/scan_kernel.h"
#include "support/cli_run.h"
#include "support/kernels_checked.h"
#include "support/scan_compare.h"

namespace {

// The kernel choice of each instruction set.
engine::kernel_choice choice_of(kernel::scan_isa isa) {
  switch (isa) {
    case kernel::scan_isa::baseline: return engine::kernel_choice::baseline;
    case kernel::scan_isa::avx2: return engine::kernel_choice::avx2;
    case kernel::scan_isa::avx512: return engine::kernel_choice::avx512;
    default: return engine::kernel_choice::avx512vbmi2;
  }
}

// One case: the embedding and norm of each series, the thresholds, the Theiler window.
struct joint_case {
  engine::distance_norm norm;
  int64_t m, t;
  float e;
  int norm2;  // -1: as norm
  int64_t m2, t2;  // 0: as m, t
  float e2;        // NaN: as e
  int64_t w;
};

// A random walk on a grid of 1/4 (distances tie with the thresholds exactly and a flow's
// neighbouring vectors share the tiles of 16 x 16 pairs), with NaN at the given samples.
std::vector<float> walk(std::mt19937& rng, size_t n, int ncols, float scale,
                        const std::vector<size_t>& nan_at = {}) {
  std::vector<float> v(n * static_cast<size_t>(ncols));
  std::uniform_int_distribution<int> step(-2, 2);
  for (int c = 0; c < ncols; ++c) {
    float at = 0;
    for (size_t i = 0; i < n; ++i) {
      at += scale * 0.25f * static_cast<float>(step(rng));
      v[i * static_cast<size_t>(ncols) + static_cast<size_t>(c)] = at;
    }
  }
  for (size_t i : nan_at) v[i * static_cast<size_t>(ncols)] = std::nanf("");
  return v;
}

engine::params params_of(const joint_case& c, int ncols) {
  engine::params p;
  p.kind = engine::JRP;
  p.norm = c.norm;
  p.m = c.m;
  p.t = c.t;
  p.e = c.e;
  p.norm2 = c.norm2;
  p.m2 = c.m2;
  p.t2 = c.t2;
  p.e2 = c.e2;
  p.w = c.w;
  p.ncols = ncols;
  return p;
}

// Whether any sample of the vector at v (m, t) holds a NaN.
bool has_nan(const std::vector<float>& s, int ncols, int64_t v, int64_t m, int64_t t) {
  for (int64_t d = 0; d < m; ++d)
    for (int c = 0; c < ncols; ++c)
      if (std::isnan(s[static_cast<size_t>((v + d * t) * ncols + c)])) return true;
  return false;
}

// The points of the plot read off the full matrix, column by column, as the scans list them
// (column + 1, row + 1, 1), and their count: every pair outside the Theiler window whose x
// vectors are within e under x's settings and whose y vectors are not e2 or farther under y's.
// With `skip`, the pairs of a vector that holds a NaN (in either series, its own embedding)
// are left out.
std::vector<float> brute_points(const engine::params& p, const std::vector<float>& x,
                                const std::vector<float>& y, int64_t nvec, bool skip) {
  const engine::series_settings a = engine::first_series(p), b = engine::second_series(p);
  const int nc = p.ncols;
  std::vector<float> points;
  for (int64_t k = 0; k < nvec; ++k) {
    for (int64_t i = 0; i < nvec; ++i) {
      if (i - k < p.w && k - i < p.w) continue;
      if (skip && (has_nan(x, nc, k, a.m, a.t) || has_nan(x, nc, i, a.m, a.t) ||
                   has_nan(y, nc, k, b.m, b.t) || has_nan(y, nc, i, b.m, b.t)))
        continue;
      const float dx = kernel::pair_distance(a.norm, a.m, a.t, nc, &x[k * nc], &x[i * nc]);
      const float dy = kernel::pair_distance(b.norm, b.m, b.t, nc, &y[k * nc], &y[i * nc]);
      if (dx < a.e && !(dy >= b.e)) points.insert(points.end(), {float(k + 1), float(i + 1), 1.0f});
    }
  }
  return points;
}

void expect_same_result(const engine::result& got, const engine::result& want) {
  ASSERT_TRUE(got.ok()) << got.message;
  EXPECT_EQ(got.nvec, want.nvec);
  EXPECT_EQ(got.histL, want.histL);
  EXPECT_EQ(got.histV, want.histV);
  EXPECT_EQ(got.histW, want.histW);
  EXPECT_EQ(got.histT1, want.histT1);
  EXPECT_EQ(got.histT2, want.histT2);
  EXPECT_EQ(got.npoints, want.npoints);
  EXPECT_EQ(bit_patterns(got.points), bit_patterns(want.points));
  EXPECT_EQ(got.RR, want.RR);
}

// Scans the case with the reference scan, checks its points against the brute force, then
// every kernel on 1, 2 and 7 threads, with and without the point list, against it.
void check_case(const joint_case& c, const std::vector<float>& x, const std::vector<float>& y,
                int ncols, bool skip, const std::string& label) {
  SCOPED_TRACE(label);
  engine::params p = params_of(c, ncols);
  p.skip_missing = skip;
  p.kernel = engine::kernel_choice::reference;
  p.store_points = true;
  const engine::result want = engine::scan(p, x.data(), x.size(), y.data(), y.size());
  ASSERT_TRUE(want.ok()) << want.message;
  const int64_t samples = static_cast<int64_t>(x.size()) / ncols;
  const engine::series_settings b = engine::second_series(p);
  ASSERT_EQ(want.nvec, std::min(samples - (c.m - 1) * c.t, samples - (b.m - 1) * b.t));
  const std::vector<float> brute = brute_points(p, x, y, want.nvec, skip);
  EXPECT_EQ(want.npoints, static_cast<int64_t>(brute.size() / 3));
  EXPECT_EQ(bit_patterns(want.points), bit_patterns(brute));

  engine::params plain = p;
  plain.store_points = false;
  const engine::result want_plain = engine::scan(plain, x.data(), x.size(), y.data(), y.size());
  for (kernel::scan_isa isa : available_isas()) {
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads));
      for (const engine::params* q : {&p, &plain}) {
        engine::params run = *q;
        run.kernel = choice_of(isa);
        run.threads = threads;
        expect_same_result(engine::scan(run, x.data(), x.size(), y.data(), y.size()),
                           q == &p ? want : want_plain);
      }
    }
  }
}

constexpr float kNaN = __builtin_nanf("");
constexpr engine::distance_norm kEuc = engine::EUCLIDEAN, kMax = engine::MAX,
                                kMin = engine::MIN, kCor = engine::COR, kCos = engine::COS,
                                kTan = engine::TAN, kRr = engine::RR;

// Thresholds of their own (distances tying with e2) and embeddings of their own on the fast
// kernels' paths; then norms of their own (missing_scan's walk), each of the seven norms on
// either side; Theiler windows 0, 1 and 5.
TEST(JointSeries, EveryKernelAndThreadCountEqualsTheReferenceAndTheBruteForce) {
  name_the_kernels_checked();
  const std::vector<joint_case> cases = {
      {kEuc, 2, 3, 1.0f, -1, 0, 0, 0.5f, 1},
      {kMax, 3, 2, 0.75f, -1, 0, 0, 2.0f, 0},
      {kMin, 2, 1, 1.5f, -1, 0, 0, 0.25f, 5},
      {kEuc, 1, 1, 0.5f, -1, 0, 0, 0.0f, 1},  // e2 = 0: nothing recurs
      {kCor, 3, 1, 0.5f, -1, 0, 0, 0.9f, 1},
      {kCos, 3, 1, 0.1f, -1, 0, 0, 0.05f, 1},
      {kTan, 2, 2, 0.5f, -1, 0, 0, 1.0f, 1},
      {kRr, 2, 2, 0.5f, -1, 0, 0, 0.0f, 1},
      {kRr, 2, 2, 0.5f, -1, 0, 0, 0.3f, 0},
      // an embedding of its own (of other terms: keys one by one; the same terms: held, tiles)
      {kEuc, 2, 3, 1.0f, -1, 4, 0, 0.5f, 1},
      {kMax, 2, 3, 1.0f, -1, 0, 7, kNaN, 0},
      {kMin, 3, 1, 1.5f, -1, 2, 4, 0.5f, 5},
      {kEuc, 2, 2, 0.75f, -1, 2, 5, 0.25f, 1},
      {kCor, 2, 2, 0.5f, -1, 3, 1, 0.8f, 1},
      {kTan, 2, 1, 0.5f, -1, 0, 3, kNaN, 1},
      {kRr, 2, 2, 0.5f, -1, 4, 1, kNaN, 1},
      // a norm of its own
      {kEuc, 2, 3, 1.0f, kMax, 0, 0, kNaN, 1},
      {kMax, 2, 3, 1.0f, kEuc, 4, 0, 0.5f, 0},
      {kMin, 3, 1, 1.25f, kCor, 2, 5, 0.5f, 1},
      {kEuc, 1, 1, 0.75f, kMin, 3, 4, 1.0f, 5},
      {kCor, 2, 2, 0.5f, kTan, 0, 1, kNaN, 1},
      {kCos, 2, 2, 0.2f, kRr, 5, 0, 1.0f, 1},
      {kRr, 2, 2, 0.5f, kEuc, 3, 3, 0.5f, 1},
      {kTan, 3, 1, 0.5f, kCos, 0, 7, 0.3f, 5},
  };
  std::mt19937 rng(30);
  for (size_t n : {size_t{90}, size_t{1300}}) {
    for (int ncols : {1, 2}) {
      // (the long first series slow: whole tiles of it recur, and y's thresholds decide them)
      const std::vector<float> x = walk(rng, n, ncols, n > 200 ? 0.1f : 1.0f),
                               y = walk(rng, n, ncols, 0.5f);
      for (size_t i = 0; i < cases.size(); ++i) {
        const joint_case& c = cases[i];
        if (n > 200 && i % 3 != 0 && c.norm2 == -1 && c.m2 == 0 && c.t2 == 0)
          continue;  // (the long series take fewer of the thresholds)
        check_case(c, x, y, ncols, false,
                   "case " + std::to_string(i) + " n " + std::to_string(n) + " ncols " +
                       std::to_string(ncols));
      }
    }
  }
}

// NaN with skip_missing: each series' vectors flagged by its own embedding, the union left
// out of both sides.
TEST(JointSeries, MissingValuesLeaveOutTheVectorsOfEachSeriesOwnEmbedding) {
  std::mt19937 rng(31);
  const std::vector<float> x = walk(rng, 120, 1, 1.0f, {7, 50}),
                           y = walk(rng, 120, 1, 0.5f, {30, 31, 100});
  check_case({kEuc, 2, 2, 1.0f, kMax, 4, 3, 0.5f, 1}, x, y, 1, true, "own embedding");
  check_case({kMax, 3, 1, 1.0f, -1, 0, 0, 0.25f, 0}, x, y, 1, true, "own threshold");
}

// The defaults and settings equal to the first series' give today's plot; a distance plot
// takes each series' own norm and embedding.
TEST(JointSeries, SettingsEqualToTheFirstSeriesChangeNothing) {
  std::mt19937 rng(32);
  const std::vector<float> x = walk(rng, 200, 1, 1.0f), y = walk(rng, 200, 1, 0.5f);
  engine::params p = params_of({kEuc, 3, 2, 0.75f, -1, 0, 0, kNaN, 1}, 1);
  p.store_points = true;
  const engine::result plain = engine::scan(p, x.data(), x.size(), y.data(), y.size());
  engine::params same = p;
  same.e2 = p.e;
  same.norm2 = p.norm;
  same.m2 = p.m;
  same.t2 = p.t;
  expect_same_result(engine::scan(same, x.data(), x.size(), y.data(), y.size()), plain);

  engine::params dist = params_of({kEuc, 2, 1, -1.0f, kMax, 3, 2, kNaN, 1}, 1);
  dist.store_points = true;
  const engine::result d = engine::scan(dist, x.data(), x.size(), y.data(), y.size());
  ASSERT_TRUE(d.ok()) << d.message;
  ASSERT_EQ(d.nvec, 196);
  // Column 11, row 41 (1-based): the first point outside the window w = 1 of column 11 whose
  // row is 41 sits at offset 10 * (nvec - 1) + 39 (the window leaves row 11 out).
  const size_t at = 3 * static_cast<size_t>(10 * (d.nvec - 1) + 39);
  ASSERT_EQ(d.points[at], 11.0f);
  ASSERT_EQ(d.points[at + 1], 41.0f);
  const float dx = kernel::pair_distance(kEuc, 2, 1, 1, &x[10], &x[40]);
  const float dy = kernel::pair_distance(kMax, 3, 2, 1, &y[10], &y[40]);
  EXPECT_EQ(d.points[at + 2], std::sqrt(dx * dx + dy * dy));
}

// The refusals of the engine, each with its fault.
TEST(JointSeries, RefusesWhatItCannotTake) {
  const std::vector<float> x(50, 1.0f);
  struct refusal {
    const char* label;
    void (*set)(engine::params&);
    engine::fault what;
  };
  const refusal refusals[] = {
      {"not joint", [](engine::params& p) { p.kind = engine::CRP; p.e2 = 0.5f; },
       engine::fault::second_not_joint},
      {"m2", [](engine::params& p) { p.m2 = -1; }, engine::fault::m2_below_1},
      {"t2", [](engine::params& p) { p.t2 = -3; }, engine::fault::t2_below_1},
      {"norm2", [](engine::params& p) { p.norm2 = 9; }, engine::fault::norm2_unknown},
      {"patterns", [](engine::params& p) { p.norm2 = engine::OP; },
       engine::fault::second_with_patterns},
      {"rate", [](engine::params& p) { p.e2 = 0.5f; p.rate = 0.1; },
       engine::fault::second_with_sweep},
      {"too few", [](engine::params& p) { p.m2 = 30; p.t2 = 2; }, engine::fault::second_too_few},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.label);
    engine::params p;
    p.kind = engine::JRP;
    r.set(p);
    const engine::result got = engine::scan(p, x.data(), x.size(), x.data(), x.size());
    EXPECT_EQ(got.code, engine::status::invalid_parameters);
    EXPECT_EQ(got.fault.what, r.what);
    EXPECT_TRUE(got.histL.empty());
  }
  engine::params p;
  p.kind = engine::JRP;
  p.m2 = 30;
  p.t2 = 2;
  EXPECT_EQ(engine::validate(p, 50, 1),
            "the data holds 50 samples, too few for m2 = 30 and t2 = 2, which need at least 59; "
            "lower --m2 or --t2, or give a longer series");
}

// The series of the command-line tests as text, one value a line.
std::string text_of(const std::vector<float>& v) {
  std::string t;
  for (float f : v) t += std::to_string(f) + "\n";
  return t;
}

// The command line: rp and rp_reference write the same files on 1 and 7 threads (the point
// list and the PNG picture from the writers' block scans, both histograms, the results file),
// and the parameter block names the second series' settings where they differ.
TEST(JointSeriesCli, FilesEqualTheReferenceBuildsAndTheBlockNamesTheSecondSeries) {
  temp_dir dir;
  std::mt19937 rng(33);
  write_file(dir.file("x.txt"), text_of(walk(rng, 300, 1, 1.0f)));
  write_file(dir.file("y.txt"), text_of(walk(rng, 300, 1, 0.5f)));
  const std::vector<std::vector<std::string>> settings = {
      {"--e2", "0.5"}, {"--n2", "max", "--m2", "4", "--t2", "1", "--e2", "0.75"}};
  for (const auto& own : settings) {
    for (const char* format : {"ASCII", "PNG"}) {
      std::string files;
      for (const char* binary : {RP_BINARY, RP_REFERENCE_BINARY}) {
        for (const char* threads : {"OMP_NUM_THREADS=1", "OMP_NUM_THREADS=7"}) {
          std::vector<std::string> args = {"-i", "x.txt", "-j", "y.txt", "-J", "-m", "2",
                                            "-t", "3", "-e", "1", "-s", "-f", format,
                                            "-r", "plot", "-p", "l.txt", "-q", "v.txt",
                                            "-o", "rqa.txt"};
          args.insert(args.end(), own.begin(), own.end());
          std::remove(dir.file("rqa.txt").c_str());
          const cli_result run = run_binary(binary, args, dir.path, {threads});
          ASSERT_EQ(run.status, 0) << run.err;
          std::string all;
          for (const char* f : {"plot", "l.txt", "v.txt", "rqa.txt"}) all += read_file(dir.file(f)) + "|";
          if (files.empty()) files = all;
          EXPECT_TRUE(all == files) << binary << " " << threads << " " << format;
        }
      }
    }
  }

  const std::string second =
      "                 second series (joint plot):\n"
      "                 embedding dimension      m2 = 4\n"
      "                 embedding delay          t2 = 3\n"
      "                 recurrence threshold     e2 = 0.5\n"
      "                 maximum norm used\n";
  const std::vector<std::string> base = {"-i", "x.txt", "-j", "y.txt", "-J", "-m", "2", "-t", "3"};
  // The console text without its computation time, which a busy machine may change.
  auto block = [&](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    const cli_result run = run_rp(more, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text;
    for (const std::string& line : lines_of(run.out))
      if (line.rfind("Computation time:", 0) != 0) text += line + "\n";
    return text;
  };
  const std::string plain = block({});
  EXPECT_EQ(plain.find("second series"), std::string::npos);
  // Settings equal to the first series' change no byte of the report.
  EXPECT_EQ(block({"--e2", "1", "--n2", "euclidean", "--m2", "2", "--t2", "3"}), plain);
  const std::string own = block({"--e2", "0.5", "--n2", "max", "--m2", "4"});
  EXPECT_NE(own.find("Euclidean norm used (compute joint recurrence plot)\n" + second),
            std::string::npos)
      << own;
}

// The refusals: an ERROR, exit status 1, and no file written.
TEST(JointSeriesCli, RefusalsStopBeforeAnyFile) {
  temp_dir dir;
  std::string series;
  for (int i = 0; i < 100; ++i) series += std::to_string((i * 37) % 101 / 10.0) + "\n";
  write_file(dir.file("x.txt"), series);
  const std::vector<std::string> joint = {"-i", "x.txt", "-j", "x.txt", "-J", "-o", "out.txt"};
  struct refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<refusal> table = {
      {{"-i", "x.txt", "-o", "out.txt", "--m2", "3"},
       "option --m2 needs a joint recurrence plot (-j FILE -J)"},
      {{"-i", "x.txt", "-j", "x.txt", "-o", "out.txt", "--e2", "0.5"},
       "option --e2 needs a joint recurrence plot (-j FILE -J)"},
      {{"--m2", "0"}, "option --m2: \"0\" is not a whole number from 1 to 2147483647"},
      {{"--t2", "x"}, "option --t2: \"x\" is not a whole number from 1 to 2147483647"},
      {{"--e2", "-1"}, "option --e2: \"-1\" is negative; a threshold of the second series is 0 or more"},
      {{"--e2", "nan"}, "option --e2: \"nan\" is not a number"},
      {{"--n2", "foo"}, "option --n2: unknown norm \"foo\" (use EUCLIDEAN, MAX, MIN, RR, COR, COS or TAN)"},
      {{"--n2", "op"}, "--e2, --n2, --m2 and --t2 cannot be combined with order patterns"},
      {{"-n", "op", "--e2", "1"}, "--e2, --n2, --m2 and --t2 cannot be combined with order patterns"},
      {{"--e2", "1", "--rr", "0.1"}, "cannot be combined with --rr, --window or --thresholds"},
      {{"--m2", "2", "--thresholds", "0.1,0.2"}, "cannot be combined with --rr, --window or --thresholds"},
      {{"--e2", "1", "-e", "-1"}, "option --e2 cannot be combined with a distance plot"},
      {{"--m2", "2", "--network", "net.txt"}, "cannot be combined with --network"},
      {{"--t2", "2", "--lacunarity", "lac.txt"}, "cannot be combined with --network"},
      {{"--m2", "60", "--t2", "2"},
       "the data holds 100 samples, too few for m2 = 60 and t2 = 2, which need at least 119; "
       "lower --m2 or --t2, or give a longer series"},
  };
  for (const refusal& r : table) {
    std::vector<std::string> args = r.args;
    if (args[0] != "-i") args.insert(args.begin(), joint.begin(), joint.end());
    const cli_result run = run_rp(args, dir.path);
    EXPECT_EQ(run.status, 1) << r.message;
    EXPECT_NE(run.err.find(std::string("ERROR: ") + ""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists(dir.file("out.txt"))) << r.message;
  }
  // rp_mpi's command line refuses them all.
  parse_result parsed = parse_options({"rp_mpi", "-i", "x.txt", "-j", "x.txt", "-J", "--e2", "1"});
  EXPECT_EQ(check_second_series(parsed.settings, true),
            "--e2, --n2, --m2 and --t2 are not available in rp_mpi; use rp");
  EXPECT_EQ(check_second_series(parsed.settings, false), "");
}

}  // namespace
