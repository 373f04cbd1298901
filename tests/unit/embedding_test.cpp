// The embedding estimate: the k-d tree against the all-pairs search, false neighbours and Cao's
// E1/E2 against a plain reading of the papers, known dimensions, thread counts, refusals, and
// the command line's file and console.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/nearest.h"
#include "rp/rp.h"
#include "rqa/embedding.h"
#include "support/cli_run.h"

namespace {

using engine::embedding_options;
using engine::embedding_result;

// With `levels` > 0 the range from -1 to 1 is mapped to whole numbers from 0 up. For 5 levels a
// draw of 0.3 becomes 0.65 * 5 = 3.25 and then 3. With 0 levels the draws stay as they are. The
// fixed seed repeats the same series on each call.
std::vector<float> uniform(int64_t n, unsigned seed, int levels = 0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = levels > 0 ? std::floor((u(gen) + 1.0f) * 0.5f * levels) : u(gen);
  return x;
}

// The period is counted in samples and need not be whole: a sine of period 17.3 comes back to the
// same phase only after 173 samples, so few of its vectors coincide.
std::vector<float> sine(int64_t n, double period) {
  std::vector<float> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    x[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * M_PI * i / period));
  return x;
}

// The Henon map with its usual constants 1.4 and 0.3. The first 100 steps are dropped so that the
// series starts on the attractor and not at the arbitrary point (0.1, 0.1).
std::vector<float> henon(int64_t n) {
  std::vector<float> x(static_cast<size_t>(n));
  double a = 0.1, b = 0.1;
  for (int64_t i = -100; i < n; ++i) {
    // The new value is kept aside because b needs the old a; assigning a first would iterate a
    // different map.
    const double next = 1.0 - 1.4 * a * a + b;
    b = 0.3 * a;
    a = next;
    if (i >= 0) x[static_cast<size_t>(i)] = static_cast<float>(a);
  }
  return x;
}

// Reading stops at the end of the file or at the first text that is no number. A file that cannot
// be opened gives an empty series.
std::vector<float> example(const std::string& name) {
  std::ifstream in(std::string(RP_SOURCE_DIR) + "/examples/" + name);
  std::vector<float> x;
  float v;
  while (in >> v) x.push_back(v);
  return x;
}

// Runs the estimate with only the parameters it is tested on; the others keep their defaults. With
// several columns x holds them interleaved, sample by sample, and the length passed on counts all
// floats, not samples.
embedding_result estimate(const std::vector<float>& x, norm n, int64_t w, embedding_options o,
                          int threads = 0, int ncols = 1) {
  engine::params p;
  // The cast goes by number, so the two enumerations must keep the same values for the same norms.
  p.norm = static_cast<engine::distance_norm>(n);
  p.w = w;
  p.ncols = ncols;
  p.threads = threads;
  return engine::estimate_embedding(p, o, x.data(), static_cast<int64_t>(x.size()));
}

// ------------------------------------------------------------------- nearest neighbours

TEST(embedding_test, tree_finds_the_all_pairs_neighbours) {
  struct series_case {
    const char* name;
    std::vector<float> x;
  };
  // Few levels make many equal distances, so the tie rule is exercised.
  const series_case series[] = {
      {"uniform", uniform(320, 1)}, {"five levels", uniform(320, 2, 5)},
      {"two levels", uniform(90, 3, 2)}, {"sine", sine(300, 17.3)}};
  for (const series_case& sc : series) {
    for (norm n : {EUCLIDEAN, MAX, MIN}) {
      for (int64_t m : {1, 2, 4}) {
        for (int64_t t : {1, 3}) {
          for (int64_t w : {0, 1, 7}) {
            for (int64_t count : {int64_t{1}, int64_t{2}, int64_t{13}, int64_t{300}}) {
              // The count is capped so that the last vector still ends inside the series: 90
              // samples with m = 4 and t = 3 leave 90 - 9 = 81 vectors, even where 300 are asked
              // for. A count of 1 covers a vector with no partner at all.
              const int64_t nvec = std::min<int64_t>(
                  count, static_cast<int64_t>(sc.x.size()) - (m - 1) * t);
              const engine::delay_vectors v{sc.x.data(), nvec, m, t, n};
              engine::neighbours want;
              engine::nearest_neighbours_all_pairs(v, w, want);
              for (int threads : {1, 7}) {  // 2 threads: the test below
                SCOPED_TRACE(std::string(sc.name) + " norm " + std::to_string(n) + " m " +
                             std::to_string(m) + " t " + std::to_string(t) + " w " +
                             std::to_string(w) + " n " + std::to_string(nvec) + " threads " +
                             std::to_string(threads));
                engine::neighbours got;
                ASSERT_TRUE(engine::nearest_neighbours(v, w, threads, nullptr, got));
                // Indices and distances must be equal, not just close. Where several vectors are
                // equally near, the tree therefore has to choose the same one as the all-pairs
                // search.
                EXPECT_EQ(got.index, want.index);
                EXPECT_EQ(got.distance, want.distance);
              }
            }
          }
        }
      }
    }
  }
}

TEST(embedding_test, a_vector_without_a_neighbour_gets_none) {
  // Two equal values: the only other vector is at distance 0; a wide window leaves none.
  const std::vector<float> same = {3.0f, 3.0f};
  const std::vector<float> apart = {1.0f, 2.0f, 4.0f};
  engine::neighbours got;
  // The window of 1 excludes only the vector itself. The other one is at distance 0, which does
  // not count as a neighbour, so both get -1.
  ASSERT_TRUE(engine::nearest_neighbours({same.data(), 2, 1, 1, EUCLIDEAN}, 1, 1, nullptr, got));
  EXPECT_EQ(got.index, (std::vector<int64_t>{-1, -1}));
  // With a window of 3 a partner must be at least 3 places away, but three vectors are at most 2
  // apart.
  ASSERT_TRUE(engine::nearest_neighbours({apart.data(), 3, 1, 1, MAX}, 3, 1, nullptr, got));
  EXPECT_EQ(got.index, (std::vector<int64_t>{-1, -1, -1}));
  // A window of 2 leaves only the pair (0, 2), at distance |4 - 1| = 3. The middle vector has no
  // partner; it gets index -1 and distance 0, so the index is what tells that there is none.
  ASSERT_TRUE(engine::nearest_neighbours({apart.data(), 3, 1, 1, MAX}, 2, 1, nullptr, got));
  EXPECT_EQ(got.index, (std::vector<int64_t>{2, -1, 0}));
  EXPECT_EQ(got.distance, (std::vector<float>{3.0f, 0.0f, 3.0f}));
}

// ------------------------------------------------------- false neighbours and Cao's E1, E2

// Kennel, Brown & Abarbanel (1992), eqs. (4) and (5), and Cao (1997), eqs. (1)-(6), read
// literally, with the neighbour of each vector searched over all pairs.
struct plain_reading {
  // Entry k belongs to dimension k + 1 in all three lists.
  std::vector<double> fnn, e1, e2;
};

// Serves as the slow reference: for each dimension it searches the nearest neighbour of each
// vector over all others, and then looks at how far the two move apart when one more delayed value
// is added.
plain_reading read_papers(const std::vector<float>& x, norm n, int64_t w, int64_t t,
                          int64_t max_dim, double rtol, double atol) {
  const int64_t size = static_cast<int64_t>(x.size());
  double mean = 0.0;
  for (float v : x) mean += v;
  mean /= static_cast<double>(size);
  double var = 0.0;
  for (float v : x) var += (v - mean) * (v - mean);
  // The size of the attractor is the standard deviation over all samples, divided by n and not by
  // n - 1.
  const double r_a = std::sqrt(var / static_cast<double>(size));
  std::vector<double> fnn, e, e_star;
  // One dimension more than is reported, because E1 and E2 at the largest dimension divide by it
  // the value of the next.
  for (int64_t d = 1; d <= max_dim + 1; ++d) {
    int64_t counted = 0, false_ones = 0;
    double sum_a = 0.0, sum_star = 0.0;
    // Both loops stop where the value at d * t would lie past the end. A neighbour without a
    // further coordinate could not be tested, so it may not be chosen either. With 240 samples, t
    // = 6 and d = 7 this leaves 240 - 42 = 198 vectors.
    for (int64_t i = 0; i + d * t < size; ++i) {
      int64_t nn = -1;
      float r_d = 0.0f;
      for (int64_t j = 0; j + d * t < size; ++j) {
        // A window of 0 skips nothing, not even j = i; the vector itself is then kept out by the
        // test for a distance above 0.
        if (std::llabs(i - j) < w) continue;
        const float dist = kernel::pair_distance(n, d, t, 1, &x[i], &x[j]);
        // Identical vectors are passed over, which also keeps r_d from being a zero divisor below.
        // The strict comparison keeps the lowest index among equally near vectors.
        if (dist > 0.0f && (nn < 0 || dist < r_d)) {
          nn = j;
          r_d = dist;
        }
      }
      if (nn < 0) continue;
      // The neighbour found in d dimensions is kept and only measured again in d + 1. Searching
      // anew would hide the very separation that marks it as false.
      const double r_next = kernel::pair_distance(n, d + 1, t, 1, &x[i], &x[nn]);
      const double gap = std::fabs(static_cast<double>(x[i + d * t]) - x[nn + d * t]);
      // Either test is enough. With rtol = 10, a gap of 3 at a distance of 0.2 gives 15 and is
      // false; a gap of 1 gives 5 and passes, unless the distance in d + 1 dimensions exceeds atol
      // times the attractor size.
      if (gap / r_d > rtol || r_next / r_a > atol) ++false_ones;
      sum_a += r_next / r_d;
      sum_star += gap;
      ++counted;
    }
    // The averages run over vectors that have a neighbour, not over all of them. If there were
    // none, 0 / 0 would make the entries nan.
    fnn.push_back(static_cast<double>(false_ones) / counted);
    e.push_back(sum_a / counted);
    e_star.push_back(sum_star / counted);
  }
  plain_reading r;
  for (int64_t d = 0; d < max_dim; ++d) {
    r.fnn.push_back(fnn[d]);
    // With d counted from 0, this is E(d + 2) / E(d + 1) in the numbering of the papers, reported
    // for dimension d + 1.
    r.e1.push_back(e[d + 1] / e[d]);
    r.e2.push_back(e_star[d + 1] / e_star[d]);
  }
  return r;
}

TEST(embedding_test, false_neighbours_and_cao_follow_the_papers) {
  std::vector<float> walk(240);
  std::mt19937 gen(7);
  std::normal_distribution<float> step(0.0f, 1.0f);
  // The walk starts at 0 and adds normal steps, so unlike the sine it has no recurring cycle.
  for (size_t i = 1; i < walk.size(); ++i) walk[i] = walk[i - 1] + step(gen);
  std::vector<float> noisy_sine = sine(240, 23.7);
  // The call returns the same 240 values on each pass because its seed is fixed, so entry i is one
  // fixed noise value, at most 0.05 in size.
  for (size_t i = 0; i < noisy_sine.size(); ++i) noisy_sine[i] += 0.05f * uniform(240, 9)[i];
  struct row {
    const char* name;
    const std::vector<float>* x;
    norm n;
    int64_t w, t;
    double rtol, atol;
  };
  // The rows vary norm, window, delay and both tolerances, so that none of them can be ignored
  // unnoticed. The window of 0 in the second row is the case where the vector itself is not
  // excluded by the window.
  const row rows[] = {
      {"walk euclidean", &walk, EUCLIDEAN, 1, 2, 10.0, 2.0},
      {"walk max", &walk, MAX, 0, 1, 3.0, 0.5},
      {"sine min", &noisy_sine, MIN, 5, 6, 10.0, 2.0},
      {"sine euclidean", &noisy_sine, EUCLIDEAN, 12, 3, 2.0, 1.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    embedding_options o;
    o.max_delay = 20;
    o.max_dim = 6;
    o.delay = r.t;
    o.rtol = r.rtol;
    o.atol = r.atol;
    const embedding_result got = estimate(*r.x, r.n, r.w, o);
    ASSERT_TRUE(got.ok()) << got.message;
    const plain_reading want = read_papers(*r.x, r.n, r.w, r.t, o.max_dim, r.rtol, r.atol);
    const engine::embedding_column& c = got.columns[0];
    EXPECT_EQ(c.t, r.t);
    for (size_t k = 0; k < want.fnn.size(); ++k) {
      SCOPED_TRACE("m = " + std::to_string(k + 1));
      // A quotient of two counts has to match exactly, which needs the same neighbours and the
      // same verdicts. E1 and E2 come from sums of doubles, whose last digits depend on the order
      // of addition, hence the relative tolerance.
      EXPECT_EQ(c.fnn[k], want.fnn[k]);
      EXPECT_NEAR(c.e1[k], want.e1[k], 1e-12 * std::fabs(want.e1[k]));
      EXPECT_NEAR(c.e2[k], want.e2[k], 1e-12 * std::fabs(want.e2[k]));
    }
  }
}

TEST(embedding_test, known_dimensions) {
  struct row {
    const char* name;
    std::vector<float> x;
    int64_t t;  // 0: the delay the rule chooses
    int64_t w;
    int64_t m;  // by the false neighbours and by E1
  };
  // A sine delayed by about a quarter of its period (12 of 50 samples) draws a closed loop in the
  // plane, so 2 is enough. The next Henon value follows from the last two. The Lorenz attractor
  // does not fit in a plane without crossing itself and needs 3.
  const row rows[] = {
      {"sine", sine(2000, 50.0), 12, 10, 2},
      {"Henon map", henon(3000), 1, 1, 2},
      {"Lorenz x", example("lorenz_x.txt"), 0, 10, 3},
      {"Lorenz x, w = 1", example("lorenz_x.txt"), 0, 1, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    embedding_options o;
    o.delay = r.t;
    const embedding_result got = estimate(r.x, EUCLIDEAN, r.w, o);
    ASSERT_TRUE(got.ok()) << got.message;
    // Both criteria must arrive at the same dimension, each by its own rule.
    EXPECT_EQ(got.columns[0].m_fnn, r.m);
    EXPECT_EQ(got.columns[0].m_e1, r.m);
  }
}

TEST(embedding_test, results_do_not_depend_on_threads_and_columns_stand_alone) {
  // Two columns: the Lorenz series and a noisy sine, each estimated as a series of its own.
  const std::vector<float> lorenz = example("lorenz_x.txt");
  const std::vector<float> other = sine(static_cast<int64_t>(lorenz.size()), 31.0);
  std::vector<float> both;
  // Interleaved, so that column 0 is the Lorenz series and column 1 the sine.
  for (size_t i = 0; i < lorenz.size(); ++i) {
    both.push_back(lorenz[i]);
    both.push_back(other[i]);
  }
  embedding_options o;
  o.max_delay = 40;
  // The run on one thread is the reference for the thread counts below.
  const embedding_result one = estimate(both, MAX, 4, o, 1, 2);
  ASSERT_TRUE(one.ok()) << one.message;
  ASSERT_EQ(one.columns.size(), 2u);
  // The second column alone, and on 3 threads: equality shows that neither the neighbouring column
  // nor the thread count enters its result.
  const embedding_result alone = estimate(other, MAX, 4, o, 3);
  EXPECT_EQ(alone.columns[0].mi, one.columns[1].mi);
  EXPECT_EQ(alone.columns[0].fnn, one.columns[1].fnn);
  for (int threads : {2, 7}) {
    SCOPED_TRACE(threads);
    const embedding_result r = estimate(both, MAX, 4, o, threads, 2);
    for (size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(r.columns[c].mi, one.columns[c].mi);
      EXPECT_EQ(r.columns[c].acf, one.columns[c].acf);
      EXPECT_EQ(r.columns[c].fnn, one.columns[c].fnn);
      EXPECT_EQ(r.columns[c].e1, one.columns[c].e1);
      EXPECT_EQ(r.columns[c].e2, one.columns[c].e2);
      EXPECT_EQ(r.columns[c].t, one.columns[c].t);
    }
  }
}

TEST(embedding_test, refusals) {
  const std::vector<float> x = uniform(50, 4);
  // Two interleaved columns of 50 samples, of which only the second is constant; the message has
  // to name that column.
  std::vector<float> constant_second;
  for (float v : x) {
    constant_second.push_back(v);
    constant_second.push_back(2.0f);
  }
  struct row {
    const char* name;
    const std::vector<float>* x;
    norm n;
    int ncols;
    embedding_options o;
    std::string message;
  };
  embedding_options delays, dims, tol, given;
  // Each of these sets breaks a single limit; 65 is the first dimension above the largest allowed.
  // The series of 50 samples is also too short for the default delays, so the expected messages
  // fix an order too: norm and options are checked before the length. The constant series lowers
  // its largest delay to 5 to get past the length check.
  delays.max_delay = 0;
  dims.max_dim = 65;
  tol.atol = 0.0;
  given.delay = -1;
  embedding_options plain;
  const row rows[] = {
      {"order patterns", &x, OP, 1, embedding_options{},
       "the embedding estimate needs distances between vectors: the Euclidean, maximum or "
       "minimum norm, not the order patterns"},
      {"cosine", &x, COS, 1, embedding_options{},
       "the embedding estimate needs distances between vectors: the Euclidean, maximum or "
       "minimum norm, not the cosine distance"},
      {"no delays", &x, EUCLIDEAN, 1, delays, "the largest delay 0 is not from 1 to 100000"},
      {"many dimensions", &x, EUCLIDEAN, 1, dims, "the largest dimension 65 is not from 1 to 64"},
      {"tolerance", &x, MAX, 1, tol,
       "the attractor size tolerance of the false neighbours is not a positive number"},
      {"delay", &x, MAX, 1, given, "the delay -1 is negative"},
      {"short", &x, MIN, 1, plain, "the series holds 50 samples; delays up to 100 need at least 102"},
      {"constant", &constant_second, EUCLIDEAN, 2, [] {
         embedding_options o;
         o.max_delay = 5;
         return o;
       }(),
       "column 2 of the series is constant: it has no delay or dimension to estimate"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const embedding_result got = estimate(*r.x, r.n, 1, r.o, 1, r.ncols);
    EXPECT_EQ(got.code, engine::status::invalid_parameters);
    EXPECT_EQ(got.message, r.message);
    // A refusal returns no partial results.
    EXPECT_TRUE(got.columns.empty());
  }
}

// ------------------------------------------------------------------------- command line

TEST(embedding_test, command_line_writes_both_tables_and_runs_no_analysis) {
  temp_dir dir;
  const std::string data = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
  const cli_result r = run_rp({"-i", data, "--estimate-embedding", dir.file("e.txt"), "-w", "10",
                               "--max-delay", "30", "--max-dim", "5"},
                              "", {"NO_COLOR=1", "OMP_NUM_THREADS=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Embedding estimate (Euclidean norm, Theiler window 10, 3000 samples, histograms "
            "of 13 bins):\n"
            "  column 1: t = 4 (first minimum of the mutual information)\n"
            "            m = 3 (false nearest neighbours below 1 %)\n"
            "            m = 3 (Cao's E1 saturates)\n"
            "Write embedding estimate to file: " +
                dir.file("e.txt") + "\n");
  const std::vector<std::string> lines = lines_of(read_file(dir.file("e.txt")));
  // A header, 30 delays, an empty line, the second header and 5 dimensions: 38 lines. The empty
  // line is therefore number 31, counted from 0, and the first dimension is number 33.
  ASSERT_EQ(lines.size(), 1u + 30u + 1u + 1u + 5u);
  EXPECT_EQ(lines[0], "column\tt\tMI\tACF");
  EXPECT_EQ(lines[1].substr(0, 4), "1\t1\t");
  EXPECT_EQ(lines[31], "");
  EXPECT_EQ(lines[32], "column\tt\tm\tFNN\tE1\tE2");
  // Column 1, dimension 1, and between them the delay of 4 that the console names as the chosen
  // one.
  EXPECT_EQ(lines[33].substr(0, 6), "1\t4\t1\t");
  // The same bytes on any thread count, and -s prints nothing.
  for (const char* threads : {"2", "7"}) {
    const cli_result again = run_rp({"-i", data, "--estimate-embedding", dir.file("f.txt"), "-w",
                                     "10", "--max-delay", "30", "--max-dim", "5", "-s"},
                                    "", {std::string("OMP_NUM_THREADS=") + threads});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(read_file(dir.file("f.txt")), read_file(dir.file("e.txt")));
  }
  // With -o the analysis runs after the estimate.
  const cli_result with_rqa = run_rp({"-i", data, "--estimate-embedding", dir.file("g.txt"), "-m",
                                      "3", "-t", "4", "-e", "1", "-o", dir.file("rqa.txt"), "-s",
                                      "--max-delay", "30", "--max-dim", "5", "-w", "10"});
  EXPECT_EQ(with_rqa.status, 0) << with_rqa.err;
  EXPECT_TRUE(file_exists(dir.file("rqa.txt")));
  // The -m and -t of the analysis leave the estimate as it was: its file still equals the one
  // written without them.
  EXPECT_EQ(read_file(dir.file("g.txt")), read_file(dir.file("e.txt")));
  // So does a surrogate test, which is an analysis asked for without -o.
  const cli_result with_test = run_rp(
      {"-i", data, "--estimate-embedding", dir.file("k.txt"), "-m", "3", "-t", "4", "-e", "1",
       "-s", "--max-delay", "30", "--max-dim", "5", "-w", "10", "--surrogates", "2",
       "--surrogate-method", "shuffle", "--surrogate-summary", dir.file("summary.txt")});
  EXPECT_EQ(with_test.status, 0) << with_test.err;
  EXPECT_TRUE(file_exists(dir.file("summary.txt")));
  EXPECT_EQ(read_file(dir.file("k.txt")), read_file(dir.file("e.txt")));
  // A delay that leaves no vectors of 3 values: nan in their rows, and still success.
  const cli_result far = run_rp({"-i", data, "--estimate-embedding", dir.file("h.txt"), "-t",
                                 "1400", "--max-dim", "3", "-s"});
  EXPECT_EQ(far.status, 0) << far.err;
  const std::vector<std::string> far_lines = lines_of(read_file(dir.file("h.txt")));
  // A delay given with -t does not shorten the first table, which still lists the default 100
  // delays.
  ASSERT_EQ(far_lines.size(), 1u + 100u + 1u + 1u + 3u);
  // Testing m = 3 needs a value 3 * 1400 = 4200 samples ahead, and the series has 3000. For m = 2
  // the false neighbours reach only 2800 and can be counted, but E1 and E2 also need dimension 3,
  // so that row holds nan as well.
  EXPECT_EQ(far_lines.back(), "1\t1400\t3\tnan\tnan\tnan");
  EXPECT_NE(far_lines[far_lines.size() - 2].find("\tnan"), std::string::npos);
  // The console says why there is no m, rather than that the neighbours stay false.
  // (A Theiler window wider than the series leaves every vector without a neighbour.)
  const cli_result far_shown = run_rp({"-i", data, "--estimate-embedding", dir.file("n.txt"), "-w",
                                       "5000", "--max-delay", "5", "--max-dim", "3"},
                                      "", {"NO_COLOR=1"});
  EXPECT_EQ(far_shown.status, 0) << far_shown.err;
  // The reason must appear twice in a row, once for the false neighbours and once for E1; the
  // second line is matched only by its beginning.
  EXPECT_NE(far_shown.out.find("            no m up to 3 (no vector has a nearest neighbour outside "
                               "the Theiler window)\n            no m up to 3 (no vector has"),
            std::string::npos)
      << far_shown.out;
}

TEST(embedding_test, readme_sample_is_the_real_console) {
  temp_dir dir;
  const cli_result r = run_rp({"-i", "examples/lorenz_x.txt", "-w", "10", "--estimate-embedding",
                               dir.file("lorenz_embedding.txt")},
                              RP_SOURCE_DIR, {"NO_COLOR=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string shown = r.out;
  // The README shows a bare file name, while this run writes into the temporary folder, so the
  // folder is cut out of the printed path.
  shown.replace(shown.find(dir.file("")), dir.file("").size(), "");
  // With the fences on both sides the sample has to be the whole output, not just a part of it.
  EXPECT_NE(read_file(std::string(RP_SOURCE_DIR) + "/README.md").find("```\n" + shown + "```\n"),
            std::string::npos)
      << shown;
}

TEST(embedding_test, command_line_refusals) {
  temp_dir dir;
  const std::string data = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
  write_file(dir.file("short.txt"), "1\n2\n3\n");
  std::string gap;
  // The gap is at i = 6, which the message counts from 1 as sample 7. With 200 samples the series
  // is long enough for the default delays, so the length cannot be the reason for the refusal.
  for (int i = 0; i < 200; ++i) gap += i == 6 ? "nan\n" : std::to_string(i % 7) + "\n";
  write_file(dir.file("gap.txt"), gap);
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string out = dir.file("e.txt");
  const row rows[] = {
      {{"-i", data, "--estimate-embedding", out, "-n", "OP"},
       "ERROR: --estimate-embedding needs distances between vectors (-n EUCLIDEAN, MAX or MIN); "
       "the order patterns give no nearest neighbours\n"},
      {{"-i", data, "--estimate-embedding", out, "-n", "RR"},
       "ERROR: --estimate-embedding needs distances between vectors (-n EUCLIDEAN, MAX or MIN); "
       "the RR constant gives no nearest neighbours\n"},
      {{"-i", data, "--estimate-embedding", out, "--max-delay", "0"},
       "ERROR: option --max-delay: \"0\" is not a whole number from 1 to 100000\n"},
      {{"-i", data, "--estimate-embedding", out, "--max-dim", "x"},
       "ERROR: option --max-dim: \"x\" is not a whole number from 1 to 64\n"},
      {{"-i", data, "--estimate-embedding", out, "--fnn-rtol", "-1"},
       "ERROR: option --fnn-rtol: \"-1\" is not a positive number\n"},
      {{"-i", data, "--estimate-embedding", data},
       "ERROR: -i and --estimate-embedding name the same file (" + data +
           "); an output must not replace the data\n"},
      {{"-i", dir.file("short.txt"), "--estimate-embedding", out},
       "ERROR: the series holds 3 samples; delays up to 100 need at least 102\n"},
      {{"-i", dir.file("gap.txt"), "--missing", "skip", "--estimate-embedding", out},
       "ERROR: the embedding estimate needs finite values, and the series holds NaN (sample 7)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.back());
    const cli_result got = run_rp(r.args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, r.err);
    // All rows share one output name, so a file left by any refused run would show here.
    EXPECT_FALSE(file_exists(out));
  }
  // Options without effect are no error: the run succeeds, and -s does not silence the warning.
  const cli_result ignored = run_rp({"-i", data, "--max-dim", "3", "-s"});
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.err,
            "WARNING: --max-delay, --max-dim, --fnn-rtol and --fnn-atol only shape "
            "--estimate-embedding; without it they are ignored\n");
}

}  // namespace
