// Missing values (--missing skip): every pair whose vector holds a NaN is left out. The scans
// are checked against a brute force over the full matrix of cells, written from the rules in
// docs/measures.md, on every kernel and several thread counts; the command line against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/reader.h"
#include "engine/engine.h"
#include "support/brute_columns.h"
#include "support/cli_run.h"
#include "support/kernels_checked.h"

namespace {

// Draws reproducible random series, puts NaN at chosen samples and works out the expected result
// by visiting every pair of vectors. That result, held in a brute, is what the engine's scans and
// the rp command are compared with. Further tests fix the parts around the scan: the flags for
// samples and vectors, the progress calls, the reader's treatment of NaN words and the messages
// for refused options.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using brute_columns::cell;
using brute_columns::gone;
using brute_columns::none;
using brute_columns::rec;

// The inherited part holds the column histograms and the points. L is indexed by line length;
// valid_pairs is the denominator of RR and also counts pairs inside the Theiler window.
struct brute : brute_columns::counts {
  std::vector<int64_t> L;
  int64_t valid_pairs = 0;
};

// Euclidean distance of the vectors at a and b (m values, delay t, one column each).
float dist(const std::vector<float>& s, int64_t a, int64_t b, int64_t m, int64_t t) {
  float sum = 0;
  for (int64_t d = 0; d < m; ++d) {
    const float diff = s[a + d * t] - s[b + d * t];
    sum += diff * diff;
  }
  // Callers compare with a strict less-than, so a distance equal to e is no recurrence.
  return std::sqrt(sum);
}

// Vector k holds the samples k, k + t, ... k + (m - 1) * t, and one NaN among them is enough to
// lose it. The last of these indices must lie inside s.
bool holds_nan(const std::vector<float>& s, int64_t k, int64_t m, int64_t t) {
  for (int64_t d = 0; d < m; ++d)
    if (std::isnan(s[k + d * t])) return true;
  return false;
}

// The whole plot, then every line and time read off it.
brute brute_force(engine::plot_kind kind, const std::vector<float>& x, const std::vector<float>& y,
                  int64_t m, int64_t t, float e, int64_t w,
                  engine::cross_lines lines = engine::cross_lines::every) {
  // Taken from x alone, so y must be at least as long. 150 samples with m = 3 and t = 2 give 146
  // vectors.
  const int64_t n = static_cast<int64_t>(x.size()) - (m - 1) * t;
  std::vector<std::vector<cell>> c(n, std::vector<cell>(n));  // c[column][row]
  brute b;
  for (int64_t k = 0; k < n; ++k) {
    for (int64_t i = 0; i < n; ++i) {
      bool lost, near;
      if (kind == engine::plot_kind::RP) {
        lost = holds_nan(x, k, m, t) || holds_nan(x, i, m, t);
        near = !lost && dist(x, k, i, m, t) < e;
      } else if (kind == engine::plot_kind::CRP) {
        lost = holds_nan(x, k, m, t) || holds_nan(y, i, m, t);
        float sum = 0;  // x's vector k against y's vector i
        for (int64_t d = 0; d < m; ++d) sum += (x[k + d * t] - y[i + d * t]) * (x[k + d * t] - y[i + d * t]);
        near = !lost && std::sqrt(sum) < e;
      } else {
        // In a joint plot the pair is compared in both series, so a gap in any of the four vectors
        // removes it.
        lost = holds_nan(x, k, m, t) || holds_nan(x, i, m, t) || holds_nan(y, k, m, t) ||
               holds_nan(y, i, m, t);
        near = !lost && dist(x, k, i, m, t) < e && dist(y, k, i, m, t) < e;
      }
      // A lost pair is kept apart from a plain non-recurrence: both end a diagonal line, but only
      // the second counts as a valid pair.
      c[k][i] = lost ? gone : near ? rec : none;
      if (!lost) ++b.valid_pairs;
    }
  }
  // Sized before any line is counted, because lengths are used as indices. Lengths reach n;
  // expect_equal takes n back from the size of L.
  for (auto* h : {&b.L, &b.V, &b.W, &b.T1, &b.T2}) h->assign(n + 2, 0);
  // A cross plot by the every rule: the lines of every diagonal, once each. Else those of the
  // upper triangle, twice each (once for the whole main diagonal).
  const bool every = kind == engine::plot_kind::CRP && lines == engine::cross_lines::every;
  // d is column minus row. Negative diagonals are visited only under the every rule; otherwise the
  // weight of 2 below stands for them.
  for (int64_t d = every ? 1 - n : w; d < n; ++d) {
    if (std::llabs(d) < w) continue;
    int64_t len = 0;
    // Runs one step past the diagonal's end so that a line touching the border is still counted;
    // the bound is tested before the cell is read. With n = 5 and d = 2, j = 0, 1, 2 are cells and
    // j = 3 only closes the line.
    for (int64_t j = std::max<int64_t>(0, -d); j <= std::min(n, n - d); ++j) {
      if (j < std::min(n, n - d) && c[j + d][j] == rec) {
        ++len;
      } else if (len > 0) {
        // Only an unbroken main diagonal has length n. With n = 5, w = 0 and the middle vector
        // lost, a mirrored count gets two pieces of length 2, each counted twice, so L[2] grows by
        // 4.
        b.L[len] += every || len == n ? 1 : 2;
        len = 0;
      }
    }
  }
  // Fills what the diagonals do not give: the vertical, white and recurrence time histograms, and
  // the points with their number.
  brute_columns::read_columns(c, w, b);
  return b;
}

std::vector<float> series(int n, unsigned seed, std::vector<int> nan_at) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> s(n);
  for (float& v : s) v = u(gen);
  // The gaps are set after all values are drawn, so the same n and seed give the same series apart
  // from them. Tests that compare a clean series with a holed one rely on this.
  for (int i : nan_at) s[i] = kNaN;
  return s;
}

void expect_equal(const brute& b, const engine::result& r, bool points) {
  ASSERT_TRUE(r.ok()) << r.message;
  const size_t n = b.L.size() - 2;
  // Compares entries 0 to n and drops the one at n + 1, which is no line length.
  auto cut = [n](const std::vector<int64_t>& h) { return std::vector<int64_t>(h.begin(), h.begin() + n + 1); };
  EXPECT_EQ(cut(b.L), cut(r.histL));
  EXPECT_EQ(cut(b.V), cut(r.histV));
  EXPECT_EQ(cut(b.W), cut(r.histW));
  EXPECT_EQ(cut(b.T1), cut(r.histT1));
  EXPECT_EQ(cut(b.T2), cut(r.histT2));
  EXPECT_EQ(b.npoints, r.npoints);
  // Compared exactly, so both counts are converted to float before the division, not after it.
  EXPECT_EQ(static_cast<float>(b.npoints) / static_cast<float>(b.valid_pairs), r.RR);
  if (points) {
    EXPECT_EQ(b.points, r.points);
  }
}

struct missing_case {
  engine::plot_kind kind;
  int m, t, w;
  // Sample indices, not vector indices; for m > 1 one sample can spoil several vectors.
  std::vector<int> nan_x, nan_y;
};

// The indices assume series of 150 samples. In the third case, with m = 3 and t = 2, sample 90
// spoils vectors 86, 88 and 90, and the run 40 to 42 spoils all of 36 to 42, so 10 of the 146
// vectors are lost.
const missing_case kCases[] = {
    {engine::plot_kind::RP, 1, 1, 1, {0}, {}},              // the first sample
    {engine::plot_kind::RP, 1, 1, 0, {149}, {}},            // the last
    {engine::plot_kind::RP, 3, 2, 1, {40, 41, 42, 90}, {}}, // a run, and one in several vectors
    {engine::plot_kind::RP, 2, 1, 3, {0, 1, 75, 148, 149}, {}},
    {engine::plot_kind::CRP, 1, 1, 1, {10, 11}, {100}},
    {engine::plot_kind::CRP, 2, 3, 0, {}, {0, 70, 71, 72}},
    {engine::plot_kind::JRP, 2, 2, 1, {5}, {120, 121}},
    {engine::plot_kind::JRP, 1, 1, 2, {0, 149}, {0, 60}},
};

std::vector<engine::kernel_choice> kernels() {
  std::vector<engine::kernel_choice> k{engine::kernel_choice::automatic,
                                       engine::kernel_choice::reference};
  // Indexed by the value of scan_isa, so the order here must follow that enumeration. Only
  // instruction sets available on the running machine are added.
  const engine::kernel_choice fast[] = {engine::kernel_choice::baseline, engine::kernel_choice::avx2,
                                        engine::kernel_choice::avx512,
                                        engine::kernel_choice::avx512vbmi2};
  for (kernel::scan_isa isa : available_isas()) k.push_back(fast[static_cast<int>(isa)]);
  return k;
}

TEST(MissingScan, EveryKernelAndThreadCountGivesTheBruteForce) {
  unsigned seed = 1;
  for (const missing_case& c : kCases) {
    const std::vector<float> x = series(150, seed++, c.nan_x);
    const std::vector<float> y = series(150, seed++, c.nan_y);
    // Distances grow with the number of values in a vector, so the longer vectors get a larger
    // threshold.
    const float e = c.m == 1 ? 0.2f : 0.35f;
    for (engine::cross_lines lines : {engine::cross_lines::every, engine::cross_lines::mirrored}) {
    // The line rule changes the expected lines of a cross plot only. For the other kinds both
    // rounds expect the same numbers, so the engine must ignore the setting there.
    const brute b = brute_force(c.kind, x, y, c.m, c.t, e, c.w, lines);
    for (engine::kernel_choice k : kernels()) {
      for (int threads : {1, 2, 7}) {
        // Two seeds are used up per case, so seed / 2 is the case's number counted from 1.
        SCOPED_TRACE("case " + std::to_string(seed / 2) + ", kernel " +
                     std::to_string(static_cast<int>(k)) + ", threads " + std::to_string(threads) +
                     ", lines " + std::to_string(static_cast<int>(lines)));
        engine::params p;
        p.lines = lines;
        p.kind = c.kind;
        p.m = c.m;
        p.t = c.t;
        p.w = c.w;
        p.e = e;
        p.kernel = k;
        p.threads = threads;
        p.skip_missing = true;
        // Scans with 1 and 7 threads store the points and those with 2 only count, so both ways
        // are checked against the same histograms.
        p.store_points = threads != 2;
        const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
        expect_equal(b, r, p.store_points);
      }
    }
    }
  }
  name_the_kernels_checked();
}

TEST(MissingScan, WithoutNaNOrWithoutTheOptionNothingChanges) {
  const std::vector<float> clean = series(200, 7, {});
  engine::params p;
  p.e = 0.1f;
  p.store_points = true;
  const engine::result plain = engine::scan(p, clean.data(), clean.size());
  p.skip_missing = true;
  const engine::result skipped = engine::scan(p, clean.data(), clean.size());
  EXPECT_EQ(plain.histW, skipped.histW);
  EXPECT_EQ(plain.histT2, skipped.histT2);
  EXPECT_EQ(plain.points, skipped.points);
  EXPECT_EQ(plain.RR, skipped.RR);
  // Without the option a NaN is an ordinary value that never recurs: its pairs are white.
  const std::vector<float> holed = series(200, 7, {100});
  p.skip_missing = false;
  const engine::result kept = engine::scan(p, holed.data(), holed.size());
  p.skip_missing = true;
  const engine::result left_out = engine::scan(p, holed.data(), holed.size());
  EXPECT_EQ(kept.npoints, left_out.npoints);
  // The recurrences are equal in number, but leaving the pairs out shrinks the denominator, so RR
  // rises.
  EXPECT_LT(kept.RR, left_out.RR);
  EXPECT_NE(kept.histW, left_out.histW);
}

TEST(MissingScan, ProgressFramesAreTheReferenceScans) {
  using frames = std::vector<std::pair<long, long>>;
  // Captures nothing, so it converts to a plain function pointer; the list to fill arrives through
  // context. It appends without a lock and therefore needs the calls to come one after another.
  auto record = [](void* context, long done, long total) {
    static_cast<frames*>(context)->emplace_back(done, total);
  };
  for (int n : {40, 100, 357}) {
    const std::vector<float> clean = series(n, 5, {}), holed = series(n, 5, {n / 2});
    frames want, got;
    engine::params p;
    p.e = 0.2f;
    p.progress = record;
    p.kernel = engine::kernel_choice::reference;
    p.progress_context = &want;
    engine::scan(p, clean.data(), clean.size());
    p.skip_missing = true;
    p.threads = 7;
    p.progress_context = &got;
    engine::scan(p, holed.data(), holed.size());
    // Order and values must both agree: neither the gap in the middle nor seven threads may change
    // what the caller sees.
    EXPECT_EQ(want, got) << n;
  }
}

TEST(MissingScan, DistancePlotLeavesThePairsOut) {
  const std::vector<float> x = series(40, 3, {0, 17});
  engine::params p;
  // A negative threshold asks for the distance plot.
  p.e = -1;
  p.w = 0;
  p.store_points = true;
  p.skip_missing = true;
  const engine::result r = engine::scan(p, x.data(), x.size());
  ASSERT_TRUE(r.ok());
  // With w = 0 the main diagonal is included, so the 38 samples left of 40 give 38 * 38 pairs,
  // three floats each.
  ASSERT_EQ(r.points.size(), size_t{38 * 38 * 3});
  for (size_t i = 0; i < r.points.size(); i += 3) {
    EXPECT_TRUE(std::isfinite(r.points[i + 2]));
    // Points count from 1, so the missing samples 0 and 17 would appear as 1 and 18.
    EXPECT_NE(r.points[i], 1.0f);
    EXPECT_NE(r.points[i + 1], 18.0f);
  }
}

TEST(MissingScan, VectorFlagsFollowTheEmbedding) {
  const std::vector<float> s = {0, kNaN, 2, 3, 4, 5, kNaN};
  // The NaNs are samples 1 and 6, so vector 1 (samples 1 and 3) and vector 4 (samples 4 and 6) are
  // lost.
  const std::vector<unsigned char> samples = engine::missing_samples(s.data(), s.size(), 1);
  // m = 2, t = 2: vector k holds samples k and k + 2.
  EXPECT_EQ(engine::missing_vectors(samples, 2, 2, 5),
            (std::vector<unsigned char>{0, 1, 0, 0, 1}));
  const std::vector<float> two_columns = {0, 1, 2, kNaN, 4, 5};
  // The length is the number of values, not of rows: 6 values in 2 columns are 3 samples, and a
  // NaN in either column marks the whole sample.
  EXPECT_EQ(engine::missing_samples(two_columns.data(), 6, 2), (std::vector<unsigned char>{0, 1, 0}));
  // Only the first value, 0, is looked at; with no NaN the result is empty, not a list of zeros.
  EXPECT_TRUE(engine::missing_samples(s.data(), 1, 1).empty());
}

std::string text_of(const std::vector<float>& s) {
  std::ostringstream out;
  // Nine significant digits bring a float back unchanged, so rp reads exactly the values given to
  // the brute force.
  out.precision(9);
  for (float v : s) {
    if (std::isnan(v))
      out << "NaN\n";
    else
      out << v << '\n';
  }
  return out.str();
}

// The value after "label:" in the RQA report.
std::string reported(const std::string& out, const std::string& label) {
  const size_t at = out.find(label + ":");
  // The empty string makes std::stof in the caller throw, so a missing label fails the test.
  if (at == std::string::npos) return "";
  std::istringstream in(out.substr(at + label.size() + 1));
  std::string v;
  in >> v;
  return v;
}

TEST(MissingCli, ReadsNanAndGivesTheEngineNumbersAndPoints) {
  temp_dir dir;
  const std::vector<float> x = series(120, 11, {0, 50, 51, 119});
  const std::vector<float> y = series(120, 12, {30});
  write_file(dir.file("x.txt"), text_of(x));
  write_file(dir.file("y.txt"), text_of(y));
  for (bool by_lines : {false, true}) {
    for (const char* kind : {"", "-j", "-J"}) {
      std::vector<std::string> args = {"-i", "x.txt", "-e", "0.3", "-m", "2", "--missing", "skip",
                                       "-r", "points.txt"};
      if (kind[0] != '\0') args.insert(args.end(), {"-j", "y.txt"});
      // A joint plot needs both options: -j names the second series and -J selects the kind.
      if (std::string(kind) == "-J") args.push_back("-J");
      if (by_lines) args.push_back("--comments");
      const cli_result run = run_rp(args, dir.path, {"OMP_NUM_THREADS=3"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err.find("reading stopped"), std::string::npos) << run.err;
      const engine::plot_kind k = kind[0] == '\0'   ? engine::plot_kind::RP
                                  : kind[1] == 'j' ? engine::plot_kind::CRP
                                                   : engine::plot_kind::JRP;
      // Delay 1 and window 1 are not on the command line, so this also depends on rp's defaults.
      const brute b = brute_force(k, x, y, 2, 1, 0.3f, 1);
      const float rr = static_cast<float>(b.npoints) / static_cast<float>(b.valid_pairs);
      // The report prints a rounded RR, hence the relative tolerance; the points below are
      // compared exactly.
      EXPECT_NEAR(std::stof(reported(run.out, "RR")), rr, 5e-4f * rr) << run.out;
      // The point list, written from the block scans of the writers.
      std::istringstream pts(read_file(dir.file("points.txt")));
      std::vector<float> got;
      float v;
      while (pts >> v) got.push_back(v);
      EXPECT_EQ(got, b.points);
    }
  }
}

TEST(MissingReader, NanWordsAreValuesOnlyWithTheOption) {
  struct reading {
    const char* text;
    char delimiter;
    size_t values;  // read with nan_values
    size_t nans;
    bool stopped;
  };
  // The value count includes the NaNs: the second row has three NaN words and a 3, so 4 values.
  // Reading that stops keeps what came before, so "1 nanx 2" leaves one value.
  const reading table[] = {
      {"1\nnan\n2\n", '\t', 3, 1, false},
      {"NaN\t-nan\t+NAN\n3", '\t', 4, 3, false},
      {"1,nan,2", ',', 3, 1, false},
      {"1 nanx 2", '\t', 1, 0, true},  // a longer word is no missing value
      {"1 na 2", '\t', 1, 0, true},
      {"1 nan", '\t', 2, 1, false},
      {"inf 1", '\t', 0, 0, true},
  };
  for (const reading& r : table) {
    std::vector<float> values;
    read_stop stop;
    EXPECT_EQ(readValues(r.text, r.delimiter, values, stop, true), r.values) << r.text;
    EXPECT_EQ(stop.stopped, r.stopped) << r.text;
    size_t nans = 0;
    for (float v : values) nans += std::isnan(v) ? 1 : 0;
    EXPECT_EQ(nans, r.nans) << r.text;
    // Emptied so that the loop below sees only the second reading, made without the option.
    values.clear();
    readValues(r.text, r.delimiter, values, stop);
    for (float v : values) EXPECT_FALSE(std::isnan(v)) << r.text;
  }
  // Gives the length of the word with its sign, and 0 when something follows it, even a blank.
  EXPECT_EQ(nan_word("-NaN"), 4u);
  EXPECT_EQ(nan_word("nan "), 0u);
}

TEST(MissingCli, TodaysRuleWithoutTheOptionAndTheRefusals) {
  temp_dir dir;
  write_file(dir.file("x.txt"), "1\n2\nnan\n4\n");
  const cli_result plain = run_rp({"-i", "x.txt", "-s"}, dir.path);
  EXPECT_NE(plain.err.find("reading stopped at \"nan\""), std::string::npos) << plain.err;
  // Infinities still end the series.
  write_file(dir.file("inf.txt"), "1\n-nan\n2\ninf\n4\n");
  const cli_result inf = run_rp({"-i", "inf.txt", "--missing", "skip", "-s"}, dir.path);
  EXPECT_NE(inf.err.find("reading stopped at \"inf\""), std::string::npos) << inf.err;
  // The accepted -nan counts as a value here: 1, -nan and 2 come before inf.
  EXPECT_NE(inf.err.find("the 3 values before it"), std::string::npos) << inf.err;
  const cli_result bad = run_rp({"-i", "x.txt", "--missing", "drop"}, dir.path);
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("option --missing: unknown value \"drop\" (use stop or skip)"),
            std::string::npos)
      << bad.err;
  // The value skip is valid by itself; it is the pairing with --rr that must be refused.
  const cli_result sweep = run_rp({"-i", "x.txt", "--missing", "skip", "--rr", "0.1"}, dir.path);
  EXPECT_NE(sweep.status, 0);
  EXPECT_NE(sweep.err.find("--missing skip cannot be combined with --rr"), std::string::npos);
}

}  // namespace
