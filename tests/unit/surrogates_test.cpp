// Surrogates keep what their method keeps; twins against the full matrix; the rank test on
// cases with a known answer; the same seed the same results at every thread count; the
// command line's rows, files and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"
#include "rqa/surrogate_test.h"
#include "rqa/surrogates.h"
#include "support/cli_run.h"

namespace {

using surrogate::method;

// Noise with some memory (coefficient `memory`; 0: white noise).
std::vector<float> noise(unsigned seed, int n, int ncols = 1, float memory = 0.6f) {
  // The seed fixes the series within one build, but the standard leaves the algorithm of
  // normal_distribution to the library, so a test should not expect particular sample values.
  std::mt19937 gen(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n * ncols));
  float a = 0;
  // The recursion runs through the interleaved array, not down each column: with ncols = 2 a
  // sample's second value is built on its first, and the next sample's first on that. It starts
  // from 0, and memory = 0 leaves independent draws.
  for (float& x : v) x = a = memory * a + g(gen);
  return v;
}

std::vector<float> sine(int n, double period) {
  std::vector<float> v(static_cast<size_t>(n));
  // The constant is 2 pi, so i advances the phase by one turn every `period` samples; the period
  // need not be a whole number.
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(std::sin(6.283185307179586 * i / period));
  return v;
}

// Values are stored sample by sample, so one column is every ncols-th value: ncols = 2 and c = 1
// picks indices 1, 3, 5 and so on.
std::vector<float> column(const std::vector<float>& v, int ncols, int c) {
  std::vector<float> out;
  for (size_t i = static_cast<size_t>(c); i < v.size(); i += static_cast<size_t>(ncols)) out.push_back(v[i]);
  return out;
}

// |X_k| of the discrete Fourier transform, summed in double the obvious way.
std::vector<double> amplitudes(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<double> a(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> s = 0;
    // k * i is reduced modulo n before it becomes an angle. Whole turns change nothing, and
    // keeping the angle below one turn avoids the rounding error of large arguments. The cost is n
    // * n terms, so keep the series short.
    for (size_t i = 0; i < n; ++i)
      s += static_cast<double>(x[i]) * std::polar(1.0, -6.283185307179586 * static_cast<double>(k * i % n) / static_cast<double>(n));
    a[k] = std::abs(s);
  }
  return a;
}

TEST(surrogates_test, random_streams_repeat_and_differ) {
  // b repeats both constructor arguments of a, c changes only the second and d only the first, so
  // each argument is shown to matter by itself.
  surrogate::random_stream a(7, 3), b(7, 3), c(7, 4), d(8, 3);
  bool c_differs = false, d_differs = false;
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    // Once a difference has been seen the || stops calling c.next(), so c no longer advances in
    // step with a; the same holds for d below. Only the flags may be used after the loop.
    c_differs = c_differs || x != c.next();
    d_differs = d_differs || x != d.next();
  }
  EXPECT_TRUE(c_differs);
  EXPECT_TRUE(d_differs);
  // below(n) covers [0, n) evenly enough, uniform() stays in [0, 1).
  std::vector<int> seen(5, 0);
  for (int i = 0; i < 5000; ++i) ++seen[a.below(5)];
  // 5000 draws over 5 values give 1000 each with a standard deviation of about 28 (the root of
  // 5000 * 0.2 * 0.8), so 150 leaves more than five deviations of room.
  for (int s : seen) EXPECT_NEAR(s, 1000, 150);
  for (int i = 0; i < 1000; ++i) {
    const double u = a.uniform();
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(surrogates_test, shuffle_aaft_iaaft_keep_the_values_exactly) {
  // The skip covers the shuffle as well, because all three methods share the loop below.
  if (!surrogate::have_fft()) GTEST_SKIP() << "built without KissFFT";
  // 257 samples (a prime length) of two columns, and an even length with ties.
  std::vector<float> tied = noise(2, 200);
  // Rounds to steps of one half, for example 0.6 to 0.5, so many values occur more than once and
  // the sorted comparison also checks how often each one is kept.
  for (float& v : tied) v = std::round(v * 2) / 2;
  const struct {
    std::vector<float> x;
    int ncols;
  } cases[] = {{noise(1, 257, 2), 2}, {tied, 1}};
  for (const auto& c : cases) {
    for (method how : {method::shuffle, method::aaft, method::iaaft}) {
      SCOPED_TRACE(surrogate::method_name(how));
      // A new stream for each method and case makes every result independent of the order of the
      // loops.
      surrogate::random_stream random(5, 1);
      std::vector<float> out;
      surrogate::fourier_note note;
      std::string why;
      // The length is passed in samples, not values: the two-column case holds 514 floats, which
      // is 257 samples.
      ASSERT_TRUE(surrogate::make_surrogate(how, c.x.data(), static_cast<int64_t>(c.x.size()) / c.ncols,
                                            c.ncols, random, out, note, why))
          << why;
      ASSERT_EQ(out.size(), c.x.size());
      // Returning the input unchanged would pass the sorted comparison below, so it is ruled out
      // here.
      EXPECT_NE(out, c.x);
      // Each column is compared by itself and with exact float equality: the output must hold the
      // very values of the data, not recomputed ones that are merely close. How values pair up
      // across columns is not tested here.
      for (int k = 0; k < c.ncols; ++k) {
        std::vector<float> a = column(c.x, c.ncols, k), b = column(out, c.ncols, k);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
      }
      if (how == method::iaaft) {
        EXPECT_TRUE(note.converged);
      }
    }
  }
  // A shuffle moves whole samples: each sample's pair of values stays together.
  surrogate::random_stream random(5, 2);
  std::vector<float> out;
  surrogate::fourier_note note;
  std::string why;
  const std::vector<float> x = noise(3, 100, 2);
  ASSERT_TRUE(surrogate::make_surrogate(method::shuffle, x.data(), 100, 2, random, out, note, why));
  std::vector<std::pair<float, float>> p, q;
  for (size_t i = 0; i < 100; ++i) {
    p.emplace_back(x[2 * i], x[2 * i + 1]);
    q.emplace_back(out[2 * i], out[2 * i + 1]);
  }
  // Pairs sort by first and then second value, so the lists agree only if the same pairs occur
  // equally often. Shuffling the two columns separately would pass the column check above and fail
  // this one.
  std::sort(p.begin(), p.end());
  std::sort(q.begin(), q.end());
  EXPECT_EQ(p, q);
}

TEST(surrogates_test, fourier_surrogates_keep_the_amplitude_spectrum) {
  if (!surrogate::have_fft()) GTEST_SKIP() << "built without KissFFT";
  // An even and an odd length, since only an even one has a component at half the sampling rate (k
  // = 64 for 128), which must stay real for a real series.
  for (int n : {128, 255}) {
    SCOPED_TRACE(n);
    const std::vector<float> x = noise(4, n);
    surrogate::random_stream random(11, 1);
    std::vector<float> out;
    surrogate::fourier_note note;
    std::string why;
    ASSERT_TRUE(surrogate::make_surrogate(method::ft, x.data(), n, 1, random, out, note, why));
    const std::vector<double> a = amplitudes(x), b = amplitudes(out);
    // The tolerance is scaled by the largest amplitude because the rounding of the output to float
    // spreads over all frequencies; an error relative to each a[k] would be too strict where a[k]
    // is near 0.
    const double top = *std::max_element(a.begin(), a.end());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-5 * top) << "k = " << k;
    EXPECT_GT(std::fabs(out[0] - x[0]) + std::fabs(out[1] - x[1]), 1e-3);  // not the data
  }
  // IAAFT keeps the values exactly and the spectrum approximately.
  const std::vector<float> x = noise(6, 512);
  surrogate::random_stream random(11, 2);
  std::vector<float> out;
  surrogate::fourier_note note;
  std::string why;
  ASSERT_TRUE(surrogate::make_surrogate(method::iaaft, x.data(), 512, 1, random, out, note, why));
  const std::vector<double> a = amplitudes(x), b = amplitudes(out);
  // The error is the root of the summed squared amplitude differences over the summed squared
  // amplitudes, so 0.05 allows a mismatch of 0.25 percent in those squared terms.
  double diff = 0, total = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    diff += (a[k] - b[k]) * (a[k] - b[k]);
    total += a[k] * a[k];
  }
  EXPECT_LT(std::sqrt(diff / total), 0.05);
}

// Twin classes straight from the full matrix (Theiler window 0).
std::vector<int64_t> brute_force_classes(const std::vector<float>& x, int64_t m, int64_t t, float e) {
  // The last vector must still reach (m - 1) * t samples ahead: 300 samples with m = 2 and t = 1
  // give 299 vectors.
  const int64_t nvec = static_cast<int64_t>(x.size()) - (m - 1) * t;
  std::vector<std::vector<bool>> col(static_cast<size_t>(nvec), std::vector<bool>(static_cast<size_t>(nvec)));
  for (int64_t i = 0; i < nvec; ++i)
    for (int64_t j = 0; j < nvec; ++j)
      col[static_cast<size_t>(i)][static_cast<size_t>(j)] =
          kernel::pair_distance(0, m, t, 1, &x[static_cast<size_t>(i)],
                                &x[static_cast<size_t>(j)]) < e;
  // -1 marks a vector that has no class yet.
  std::vector<int64_t> cls(static_cast<size_t>(nvec), -1);
  int64_t next = 0;
  // Classes are numbered in order of first appearance: columns A B A C get 0 1 0 2. The caller
  // compares the list element by element with class_of, so this numbering is part of the
  // expectation, not just the grouping.
  for (int64_t i = 0; i < nvec; ++i) {
    if (cls[static_cast<size_t>(i)] >= 0) continue;
    cls[static_cast<size_t>(i)] = next;
    // Only later vectors need comparing: had an earlier one the same column, i would already have
    // received its class.
    for (int64_t j = i + 1; j < nvec; ++j)
      if (col[static_cast<size_t>(i)] == col[static_cast<size_t>(j)]) cls[static_cast<size_t>(j)] = next;
    ++next;
  }
  return cls;
}

TEST(surrogates_test, twins_are_the_identical_columns_and_walks_only_jump_to_twins) {
  // Values on a coarse grid, so that many vectors share their neighbourhoods.
  std::vector<float> x = noise(9, 300);
  // Rounded values differ by 0 or by at least 1, so the threshold 0.5 separates equal from unequal
  // values, while 1.5 also lets neighbouring grid values through.
  for (float& v : x) v = std::round(v);
  for (float e : {0.5f, 1.5f}) {
    SCOPED_TRACE(e);
    surrogate::twin_classes twins;
    std::string why;
    ASSERT_TRUE(surrogate::find_twins(x.data(), x.size(), 1, 2, 1, e, 0, 2, twins, why)) << why;
    const std::vector<int64_t> expected = brute_force_classes(x, 2, 1, e);
    EXPECT_EQ(twins.class_of, expected);
    // Without any twins the walk could not jump and the checks below would say little.
    EXPECT_GT(twins.twins, 0);
    surrogate::random_stream random(3, 1);
    int64_t restarts = 0;
    const std::vector<int64_t> walk = surrogate::twin_walk(twins, random, restarts);
    ASSERT_EQ(walk.size(), expected.size());
    int64_t jumps = 0, seen_restarts = 0;
    for (size_t k = 1; k < walk.size(); ++k) {
      const int64_t from = walk[k - 1], to = walk[k];
      // Going on to the next vector in time is the ordinary step and needs no check.
      if (to == from + 1) continue;
      // A jump goes to the successor of a twin, not to the twin itself: from 10 with twin 42 the
      // walk continues at 43, so to - 1 is what must share the class of from. The test to >= 1
      // keeps that index from becoming negative.
      if (to >= 1 && expected[static_cast<size_t>(to - 1)] == expected[static_cast<size_t>(from)]) {
        ++jumps;
      } else {
        ++seen_restarts;  // only from the last vector without a twin
        EXPECT_EQ(from, static_cast<int64_t>(walk.size()) - 1);
      }
    }
    EXPECT_GT(jumps, 0);
    // This is a bound, not an equality: a restart may happen to land just after a twin of the last
    // vector, and the loop then counts it as a jump.
    EXPECT_LE(seen_restarts, restarts);
  }
}

TEST(surrogates_test, vectors_as_samples_scan_as_the_embedded_series) {
  // A twin surrogate's walk is scanned as samples of m * ncols values with m = t = 1: in the
  // order of the series itself that must give the plot of the embedded series, bit for bit.
  const std::vector<float> x = noise(31, 300, 2);
  // nvec is 300 - 2 * 4 = 292.
  const int64_t m = 3, t = 4, ncols = 2, nvec = 300 - (m - 1) * t;
  std::vector<float> flat;
  // The values go in by vector, then delay, then column: vector 0 takes both columns of samples 0,
  // 4 and 8, six values in all. This order must match the one in which the embedded scan pairs up
  // coordinates.
  for (int64_t i = 0; i < nvec; ++i)
    for (int64_t d = 0; d < m; ++d)
      for (int64_t c = 0; c < ncols; ++c) flat.push_back(x[static_cast<size_t>((i + d * t) * ncols + c)]);
  for (engine::distance_norm norm :
       {engine::distance_norm::euclidean, engine::distance_norm::max, engine::distance_norm::min}) {
    SCOPED_TRACE(static_cast<int>(norm));
    engine::params p;
    p.norm = norm;
    p.m = m;
    p.t = t;
    p.ncols = static_cast<int>(ncols);
    p.e = 1.5f;
    const engine::result a = engine::scan(p, x.data(), x.size());
    // Norm and threshold stay as set, so the two scans differ only in how the same coordinates are
    // laid out.
    p.m = 1;
    p.t = 1;
    p.ncols = static_cast<int>(m * ncols);
    const engine::result b = engine::scan(p, flat.data(), flat.size());
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.npoints, b.npoints);
    EXPECT_EQ(a.histL, b.histL);
    EXPECT_EQ(a.histV, b.histV);
    EXPECT_EQ(a.histW, b.histW);
    // Two empty plots would agree as well, so the plot must contain points.
    EXPECT_GT(a.npoints, 0);
  }
}

// The first row is the data and the other five are surrogates. In column A the NaN is left out,
// which gives a count of 4 and a mean of 15 / 4. The data itself joins each rank, hence (1 + 2) /
// (4 + 1) and (1 + 3) / (4 + 1), with the tie at 5 counted on both sides. Twice the smaller is 6 /
// 5, and the expected two-sided value is 1.
TEST(surrogates_test, rank_test_counts_as_stated) {
  const double nan = std::nan("");
  const std::vector<surrogate::measure_test> t =
      surrogate::test_measures({{5, nan}, {1, 1}, {2, 2}, {5, 3}, {7, 4}, {nan, 5}}, {"A", "B"});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].count, 4);
  EXPECT_DOUBLE_EQ(t[0].mean, 3.75);
  EXPECT_DOUBLE_EQ(t[0].sd, std::sqrt((2.75 * 2.75 + 1.75 * 1.75 + 1.25 * 1.25 + 3.25 * 3.25) / 3));
  EXPECT_DOUBLE_EQ(t[0].p_greater, 3.0 / 5.0);  // 5 and 7
  EXPECT_DOUBLE_EQ(t[0].p_less, 4.0 / 5.0);     // 1, 2 and 5
  EXPECT_DOUBLE_EQ(t[0].p_two, 1.0);
  EXPECT_TRUE(std::isnan(t[1].p_two));  // no data value
}

surrogate::request shuffle_request(int64_t n, int threads, float e) {
  // Holds the settings the tests share; callers overwrite fields such as how, p.ncols or
  // keep_series before the run. The fixed seed makes runs comparable.
  surrogate::request req;
  req.p.m = 3;
  req.p.t = 4;
  req.p.e = e;
  req.p.threads = threads;
  req.how = method::shuffle;
  req.n = n;
  req.seed = 42;
  return req;
}

// The reference points into r.tests, so the outcome must outlive it. An unknown name throws, which
// fails the test instead of comparing some other measure.
const surrogate::measure_test& find(const surrogate::outcome& r, const std::string& name) {
  for (const auto& t : r.tests)
    if (t.name == name) return t;
  throw std::runtime_error("no measure " + name);
}

TEST(surrogates_test, a_sine_is_significant_and_noise_is_not) {
  // The noise has memory 0 because a shuffle destroys any dependence between samples; with the
  // default 0.6 the series would really differ from its shuffles.
  const std::vector<float> s = sine(600, 23.7), x = noise(12, 600, 1, 0.0f);
  surrogate::outcome a, b;
  surrogate::run(shuffle_request(39, 2, 0.3f), s.data(), s.size(), nullptr, 0, nullptr, a);
  surrogate::run(shuffle_request(39, 2, 1.0f), x.data(), x.size(), nullptr, 0, nullptr, b);
  ASSERT_TRUE(a.ok()) << a.message;
  ASSERT_TRUE(b.ok()) << b.message;
  for (const char* name : {"DET", "L", "LAM"}) {
    SCOPED_TRACE(name);
    // With 39 surrogates (1 + 0) / (39 + 1) is the smallest value possible, so not one shuffle may
    // reach or exceed the sine.
    EXPECT_DOUBLE_EQ(find(a, name).p_greater, 1.0 / 40);  // above every shuffle
    // Even for white noise a p-value of 0.1 or less turns up now and then by chance. The result
    // holds for these seeds and settings, so changing them can fail this line without any error in
    // the code.
    EXPECT_GT(find(b, name).p_two, 0.1);
  }
}

TEST(surrogates_test, the_same_seed_gives_the_same_results_at_any_thread_count) {
  const std::vector<float> x = noise(13, 700, 2), y = noise(14, 700, 2);
  for (method how : {method::shuffle, method::iaaft, method::twin}) {
    // Only this method is left out, so shuffle and twin are still tested in a build without the
    // FFT.
    if (how == method::iaaft && !surrogate::have_fft()) continue;
    for (engine::plot_kind kind : {engine::plot_kind::rp, engine::plot_kind::crp}) {
      SCOPED_TRACE(std::string(surrogate::method_name(how)) + " kind " + std::to_string(int(kind)));
      std::vector<surrogate::outcome> runs;
      for (int threads : {1, 2, 7}) {
        surrogate::request req = shuffle_request(9, threads, 1.2f);
        req.p.ncols = 2;
        req.p.kind = kind;
        req.how = how;
        // The surrogate series are compared below as well as the measures, so the run must keep
        // them.
        req.keep_series = true;
        runs.emplace_back();
        surrogate::run(req, x.data(), x.size(), kind == engine::plot_kind::rp ? nullptr : y.data(),
                       y.size(), nullptr, runs.back());
        ASSERT_TRUE(runs.back().ok()) << runs.back().message;
      }
      // Run 0, with one thread, is the reference for 2 and 7 threads.
      for (size_t k = 1; k < runs.size(); ++k) {
        // NaN ratios compare unequal; compare the bytes of the values.
        ASSERT_EQ(runs[0].values.size(), runs[k].values.size());
        for (size_t i = 0; i < runs[0].values.size(); ++i)
          EXPECT_EQ(0, std::memcmp(runs[0].values[i].data(), runs[k].values[i].data(),
                                   runs[0].values[i].size() * sizeof(double)));
        EXPECT_EQ(runs[0].series, runs[k].series);
      }
      // A generator that ignored the surrogate's number would repeat itself identically at every
      // thread count, so two surrogates of one run must differ.
      EXPECT_NE(runs[0].series[0], runs[0].series[1]);
    }
  }
}

// --- the command line ---

std::string series_file(const temp_dir& dir, const std::string& name, const std::vector<float>& v) {
  std::string text;
  char buf[32];
  for (float f : v) {
    // Nine significant digits are enough for any float to read back as the same float, so the
    // command line works on exactly the values in v.
    std::snprintf(buf, sizeof buf, "%.9g\n", f);
    text += buf;
  }
  write_file(dir.file(name), text);
  return dir.file(name);
}

TEST(surrogates_test, command_line_rows_and_files_are_the_same_at_1_2_7_threads) {
  temp_dir dir;
  const std::string data = series_file(dir, "x.txt", noise(21, 400));
  const std::string plain = dir.file("plain.txt");
  // A run without surrogates supplies the row that row 0 of the test must reproduce.
  ASSERT_EQ(run_rp({"-i", data, "-m", "2", "-t", "3", "-e", "0.8", "-s", "-o", plain}).status, 0);
  for (const char* how : {"shuffle", "iaaft", "twin"}) {
    if (std::string(how) == "iaaft" && !surrogate::have_fft()) continue;
    SCOPED_TRACE(how);
    std::string first[3];
    for (const char* threads : {"1", "2", "7"}) {
      // Method and thread count go into each file name because a results file that already exists
      // is appended to, which would mix the runs.
      const std::string tag = std::string(how) + threads;
      const std::string rows = dir.file("rows" + tag), sum = dir.file("sum" + tag),
                        out = dir.file("out" + tag);
      const cli_result r =
          run_rp({"-i", data, "-m", "2", "-t", "3", "-e", "0.8", "-s", "-o", rows, "--surrogates", "6",
                  "--surrogate-method", how, "--seed", "9", "--surrogate-summary", sum, "--surrogates-out", out},
                 "", {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string got[3] = {read_file(rows), read_file(sum), read_file(out)};
      // The first thread count fills the reference, recognised by the rows text still being empty;
      // later counts are compared with it.
      if (first[0].empty()) {
        for (int i = 0; i < 3; ++i) first[i] = got[i];
      } else {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(first[i], got[i]);
      }
    }
    const std::vector<std::string> rows = lines_of(first[0]);
    // One header, the data's row and six surrogate rows.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].substr(0, 13), "#surrogate\tRR");
    // Row 0 is the data's row of a plain run, led by 0.
    EXPECT_EQ(rows[1], "0\t" + lines_of(read_file(plain))[1]);
    EXPECT_EQ(rows[7].substr(0, 2), "6\t");
    EXPECT_EQ(lines_of(first[1]).size(), 20u);
    // Six surrogates in six columns whose values read back as floats of the data.
    const std::vector<std::string> samples = lines_of(first[2]);
    // A twin surrogate is a walk over vectors, so it has 400 - (2 - 1) * 3 = 397 entries; the
    // other methods return all 400 samples.
    EXPECT_EQ(samples.size(), std::string(how) == "twin" ? 397u : 400u);
    EXPECT_EQ(std::count(samples[0].begin(), samples[0].end(), '\t'), 5);
  }
}

TEST(surrogates_test, a_second_test_appends_to_the_results_file_of_the_first) {
  temp_dir dir;
  const std::string data = series_file(dir, "x.txt", noise(24, 200));
  const std::string rows = dir.file("rows.txt");
  for (const char* seed : {"1", "2"}) {
    const cli_result r = run_rp({"-i", data, "-s", "-e", "0.8", "-o", rows, "--surrogates", "3",
                                 "--surrogate-method", "shuffle", "--seed", seed});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::vector<std::string> got = lines_of(read_file(rows));
  // The header is written once and each run adds the data's row and three surrogates: 1 + 2 * 4 =
  // 9. The second run's data row is therefore at index 5, and it equals row 1 because the seed
  // affects only the surrogates.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0].substr(0, 10), "#surrogate");
  EXPECT_EQ(got[1], got[5]);  // the data's row, once for each run
  EXPECT_EQ(got[8].substr(0, 2), "3\t");
  // The console names the files it writes in bold, as for every other output.
  const std::string sum = dir.file("sum.txt"), out = dir.file("out.txt");
  const cli_result shown = run_rp({"-i", data, "-e", "0.8", "--surrogates", "2", "--surrogate-method",
                                   "shuffle", "--surrogate-summary", sum, "--surrogates-out", out});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Write surrogate test to file: \x1b[1m" + sum + "\x1b[0m\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("Write surrogate series to file: \x1b[1m" + out + "\x1b[0m\n"),
            std::string::npos)
      << shown.out;
}

TEST(surrogates_test, command_line_refusals) {
  temp_dir dir;
  const std::string data = series_file(dir, "x.txt", noise(22, 200));
  // Three existing results files with different headers, to check that rows of one kind are not
  // appended to a file of another.
  write_file(dir.file("plain.txt"), "#RR\tDET\n0.1\t0.2\n");
  write_file(dir.file("sweep.txt"), "#start\tend\te\tRR\n");
  write_file(dir.file("sur.txt"), "#surrogate\tRR\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--surrogates", "0"}, "ERROR: option --surrogates: \"0\" is not a whole number from 1 to 1000000"},
      {{"--surrogates", "5", "--surrogate-method", "fourier"},
       "ERROR: option --surrogate-method: unknown method \"fourier\" (use shuffle, ft, aaft, iaaft or twin)"},
      {{"--surrogates", "5", "--seed", "-3"}, "ERROR: option --seed: \"-3\" is not a whole number"},
      {{"--seed", "3"}, "ERROR: --seed needs --surrogates N"},
      {{"--surrogates", "5", "--window", "50"}, "ERROR: --window or --thresholds cannot be used with --surrogates"},
      {{"--surrogates", "5", "-p", dir.file("h.txt")}, "ERROR: -p cannot be used with --surrogates"},
      {{"--surrogates", "5", "-e", "-1"}, "ERROR: --surrogates needs a recurrence plot"},
      {{"--surrogates", "5", "--surrogate-method", "twin", "-n", "OP"},
       "ERROR: --surrogate-method twin needs the Euclidean, maximum or minimum norm"},
      {{"--surrogates", "5", "-o", dir.file("plain.txt")},
       "ERROR: the results file " + dir.file("plain.txt") + " does not begin with the header a surrogate test writes"},
      {{"--surrogates", "5", "-o", dir.file("sweep.txt")}, "does not begin with the header a surrogate test writes"},
      {{"-o", dir.file("sur.txt")}, "holds the rows of a surrogate test (its first line begins with #surrogate)"},
      {{"--thresholds", "0.5,1", "-o", dir.file("sur.txt")}, "does not begin with the header this sweep writes"},
      {{"--surrogates", "5", "--surrogate-summary", dir.file("s.txt"), "--surrogates-out", dir.file("s.txt")},
       "ERROR: --surrogate-summary and --surrogates-out name the same file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-i", data, "-s"};
    // (shuffles where no method is named, so that a build without the FFT says the same)
    const auto has = [&](const char* word) {
      return std::find(c.args.begin(), c.args.end(), word) != c.args.end();
    };
    if (has("--surrogates") && !has("--surrogate-method"))
      args.insert(args.end(), {"--surrogate-method", "shuffle"});
    // The case's own arguments come last, after the common ones and any method added above.
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const cli_result r = run_rp(args);
    EXPECT_EQ(r.status, 1);
    // A substring search, because some cases list only the part of the message that follows the
    // file name.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A refused run must leave an existing results file exactly as it was.
  EXPECT_EQ(read_file(dir.file("sur.txt")), "#surrogate\tRR\n");
  EXPECT_EQ(read_file(dir.file("plain.txt")), "#RR\tDET\n0.1\t0.2\n");
  if (!surrogate::have_fft()) {
    // No method is named here, so this also checks that iaaft is the default.
    const cli_result r = run_rp({"-i", data, "-s", "--surrogates", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: --surrogate-method iaaft needs the FFT library KissFFT, which this "
                         "build lacks; install libkissfft-dev"),
              std::string::npos)
        << r.err;
  } else {
    // A length with a large prime factor: refused before any transform.
    const std::string prime = series_file(dir, "p.txt", noise(23, 10007));
    // Being prime is not enough for a refusal, since the 257 samples of an earlier test are
    // transformed; it is the size of the factor that counts. The suggested 10000 is 2^4 * 5^4.
    const cli_result r = run_rp({"-i", prime, "-s", "--surrogates", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the length has the prime factor 10007; use 10000 samples"), std::string::npos)
        << r.err;
  }
}

}  // namespace
