// The command line's --k2 and --lacunarity: texts, files, refusals, and the same bytes for
// every kernel and thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rqa/lacunarity.h"
#include "rqa/lacunarity_file.h"
#include "support/cli_run.h"
#include "support/thread_env.h"

namespace {

// The expected texts below rest on the length of this series: the refusals speak of 1000 vectors
// at the default embedding and of 11 at -m 990, which is 1000 - 989 * 1. A series of another
// length would change those messages and could change the default box sizes.
const std::string kSine = std::string(RP_SOURCE_DIR) + "/examples/sine.txt";
const std::string kLorenzX = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
const std::string kLorenzY = std::string(RP_SOURCE_DIR) + "/examples/lorenz_y.txt";

// Reads values, not lines, since fscanf skips any white space between them. The limit is tested
// before each read, and a file that does not open gives an empty vector.
std::vector<float> numbers_of(const std::string& path, size_t limit) {
  std::vector<float> v;
  FILE* f = std::fopen(path.c_str(), "r");
  float x;
  while (f != nullptr && v.size() < limit && std::fscanf(f, "%f", &x) == 1) v.push_back(x);
  if (f != nullptr) std::fclose(f);
  return v;
}

// The command line gets its samples through this text and the engine gets them through numbers_of;
// the two agree only while the series files hold one value a line. A shorter file gives all its
// lines.
std::string first_lines(const std::string& path, size_t n) {
  const std::vector<std::string> lines = lines_of(read_file(path));
  std::string text;
  for (size_t i = 0; i < n && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

}  // namespace

TEST(estimates_cli_test, k2_block_after_the_rqa_block) {
  // With -s the output is the K2 block alone, so it serves twice: against the golden file here,
  // and as the expected tail of the full report below.
  const cli_result quiet = run_rp({"-i", kSine, "-m", "2", "-t", "3", "-e", "0.3", "-s", "--k2"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(golden_mismatch("output/k2_sine.txt", quiet.out), "");

  // Without -s the block follows the report, unchanged, and its scans draw no meter.
  const cli_result plain = run_rp({"-i", kSine, "-m", "2", "-t", "3", "-e", "0.3"});
  const cli_result both = run_rp({"-i", kSine, "-m", "2", "-t", "3", "-e", "0.3", "--k2"});
  ASSERT_EQ(both.status, 0);
  // The runs are separate processes whose reported times differ, so the time is taken out of both
  // sides before they are compared.
  EXPECT_EQ(without_time(both.out), without_time(plain.out + quiet.out));
  EXPECT_EQ(both.err, plain.err);

  // The same bytes from the reference scan and on 1, 2 and 7 threads; a cross plot takes its
  // own cumulative histogram for K2 and plain plots of x for the rest.
  const std::vector<std::string> cross = {"-i", kLorenzX, "-j", kLorenzY, "-m", "3", "-t",
                                          "5", "-e", "2.5", "-s", "--k2"};
  const cli_result want = run_rp(cross);
  ASSERT_EQ(want.status, 0) << want.err;
  EXPECT_EQ(run_binary(RP_REFERENCE_BINARY, cross).out, want.out);
  for (int threads : {1, 2, 7})
    EXPECT_EQ(run_rp(cross, "", {omp_threads_within_processors(threads)}).out, want.out);
  // Here --rr stands in for -e as the source of the threshold; only the presence of the estimate
  // is checked, not its value.
  const cli_result rate = run_rp({"-i", kSine, "-m", "2", "-t", "3", "--rr", "0.05", "-s", "--k2"});
  EXPECT_EQ(rate.status, 0) << rate.err;
  EXPECT_NE(rate.out.find("K2="), std::string::npos);
}

TEST(estimates_cli_test, lacunarity_file_for_plots_and_windows) {
  temp_dir dir;
  // A cross plot with a Theiler window: the file holds the engine's counts of the plot.
  const std::vector<float> x = numbers_of(kLorenzX, 3000), y = numbers_of(kLorenzY, 3000);
  write_file(dir.file("x.txt"), first_lines(kLorenzX, 3000));
  write_file(dir.file("y.txt"), first_lines(kLorenzY, 3000));
  // These parameters repeat the options in args below (-j makes it a CRP, then -m 3 -t 5 -e 2 -w
  // 4). A change to one side needs the same change to the other, or the files differ.
  engine::params p;
  p.kind = engine::CRP;
  p.m = 3;
  p.t = 5;
  p.e = 2.0f;
  p.w = 4;
  // From the smallest side allowed to the largest: 3000 samples under m = 3, t = 5 leave 3000 - 2
  // * 5 = 2990 vectors, so the last box covers the whole plot.
  const std::vector<int64_t> sizes{1, 5, 64, 2990};
  const engine::lacunarity_result r =
      engine::lacunarity(p, x.data(), x.size(), y.data(), y.size(), sizes);
  ASSERT_TRUE(r.ok()) << r.message;
  const std::string want = lacunarity_header(false) + lacunarity_rows(r);
  const std::vector<std::string> args = {"-i", dir.file("x.txt"), "-j", dir.file("y.txt"), "-m",
                                         "3", "-t", "5", "-e", "2", "-w", "4", "--lacunarity",
                                         dir.file("lac.txt"), "--box-sizes", "1,5,64,2990"};
  cli_result run = run_rp(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.file("lac.txt")), want);
  EXPECT_NE(run.out.find("Write lacunarity to file: "), std::string::npos);
  // The counting's meter, before the scan's; none with -s.
  const std::string full = "\rCalculate lacunarity |******************************| 100% ";
  // A text that is not found gives npos, the largest value, so this also fails when the lacunarity
  // meter is missing.
  EXPECT_LT(run.err.find(full), run.err.find("Calculate recurrence points")) << run.err;
  for (int threads : {1, 2, 7}) {
    // The old file goes first, so that the bytes compared are those of this run and not the ones
    // left by the run before.
    std::remove(dir.file("lac.txt").c_str());
    run = run_rp(args, "", {omp_threads_within_processors(threads)});
    EXPECT_EQ(read_file(dir.file("lac.txt")), want) << threads << " threads";
  }
  std::remove(dir.file("lac.txt").c_str());
  run_binary(RP_REFERENCE_BINARY, args);
  EXPECT_EQ(read_file(dir.file("lac.txt")), want) << "reference scan";

  // Windows: one block of rows per window, led by its first and last vector; default sizes
  // of a window of 300 vectors: 2 ... 16.
  const cli_result windows =
      run_rp({"-i", dir.file("x.txt"), "-m", "3", "-t", "5", "-e", "2", "--window", "300",
              "--step", "1000", "-s", "-o", dir.file("rqa.txt"), "--lacunarity",
              dir.file("w.txt")});
  ASSERT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(windows.err.find("Calculate lacunarity"), std::string::npos);
  // The windowed run has neither -j nor -w, so the plot becomes an RP with the window of 1; m, t
  // and e stay as set above.
  p.kind = engine::RP;
  p.w = 1;
  std::string rows = lacunarity_header(true);
  // First vectors, counted from 0. The next step would start at 3000, past the 2990 vectors, so
  // three windows fit.
  for (int64_t first : {0, 1000, 2000}) {
    const engine::lacunarity_result wr =
        engine::lacunarity(p, x.data(), x.size(), nullptr, 0, {}, first, 300);
    // The sides 2, 4, 8 and 16: a tenth of 300 is 30, and 32 is above it.
    ASSERT_EQ(wr.rows.size(), 4u);
    // The file counts vectors from 1 with both ends included: first = 1000 is labelled 1001 and
    // 1300.
    rows += lacunarity_rows(wr, first + 1, first + 300);
  }
  EXPECT_EQ(read_file(dir.file("w.txt")), rows);
  // The expected rows come from the program's own formatter, so a literal prefix pins how a window
  // is labelled.
  EXPECT_EQ(lines_of(rows)[1].substr(0, 6), "1\t300\t");
}

TEST(estimates_cli_test, refusals_touch_no_file) {
  temp_dir dir;
  const std::string out = dir.file("lac.txt");
  // Known contents in the output's place show whether a refused run has truncated, rewritten or
  // removed it.
  write_file(out, "old\n");
  // The error is compared whole, final newline included, so a reworded message must be changed
  // here too.
  struct row {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{"--k2", "-e", "-1"},
       "ERROR: --k2 needs a threshold, but a negative -e asks for a distance plot, which has "
       "none; give -e 0 or more\n"},
      {{"--lacunarity", out, "-e", "-1"},
       "ERROR: --lacunarity needs a threshold, but a negative -e asks for a distance plot, "
       "which has none; give -e 0 or more\n"},
      {{"--k2", "--window", "100"},
       "ERROR: --k2 cannot be used with --window or --thresholds: the estimates belong to one "
       "plot and scan thresholds of their own; make a plain run\n"},
      {{"--k2", "--thresholds", "0.1,0.2"},
       "ERROR: --k2 cannot be used with --window or --thresholds: the estimates belong to one "
       "plot and scan thresholds of their own; make a plain run\n"},
      {{"--lacunarity", out, "--thresholds", "0.1,0.2"},
       "ERROR: --lacunarity cannot be used with --thresholds: it counts the recurrences of one "
       "threshold; give it with -e\n"},
      {{"--lacunarity", out, "--window", "100", "--rr", "0.05"},
       "ERROR: --lacunarity with --window counts at the threshold of -e; --rr chooses a "
       "threshold for each window, which it cannot take; give -e\n"},
      {{"--k2", "--surrogates", "3"}, "ERROR: --k2 cannot be used with --surrogates: make a plain run\n"},
      {{"--box-sizes", "2,4"},
       "ERROR: --box-sizes needs --lacunarity FILE: they are the sides of its boxes\n"},
      {{"--lacunarity", out, "--box-sizes", "2,0"},
       "ERROR: option --box-sizes: \"0\" is not a whole number of 1 or more\n"},
      {{"--lacunarity", out, "--box-sizes", "8:2:3"},
       "ERROR: option --box-sizes: A and B of A:B:N must be whole numbers, 1 <= A <= B\n"},
      {{"--lacunarity", out, "--box-sizes", "2,1001"},
       "ERROR: --lacunarity: box size 1001 is not within 1 ... 1000, the embedded vectors of "
       "the plot\n"},
      {{"--lacunarity", out, "-m", "990"},
       "ERROR: --lacunarity: no box size: the default sizes 2, 4, 8, ... go up to a tenth of "
       "the 11 embedded vectors, which is below 2; give the sizes with --box-sizes\n"},
      {{"--lacunarity", out, "-o", out},
       "ERROR: -o and --lacunarity name the same file (" + out +
           "); give each output a file of its own\n"},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"-i", kSine, "-s"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const cli_result run = run_rp(args);
    // The trace names a row by its first two arguments, so each row needs at least two.
    SCOPED_TRACE(r.args[0] + " " + r.args[1]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.error);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(out), "old\n");
  }
}

TEST(estimates_cli_test, with_the_embedding_estimate_the_analysis_runs) {
  temp_dir dir;
  const cli_result run = run_rp({"-i", kSine, "-s", "-e", "0.2", "--estimate-embedding",
                                 dir.file("emb.txt"), "--lacunarity", dir.file("l.txt"), "--k2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(file_exists(dir.file("emb.txt")));
  EXPECT_EQ(lines_of(read_file(dir.file("l.txt"))).size(), 7u);  // header, 2 ... 64
  // The leading newline asks for K2= at the start of a line that is not the first of the output.
  EXPECT_NE(run.out.find("\nK2="), std::string::npos);
}

TEST(estimates_cli_test, box_size_ranges) {
  temp_dir dir;
  // A:B:N asks for N sides evenly spread from A to B: 1:10:4 steps by (10 - 1) / (4 - 1) = 3,
  // giving 1, 4, 7 and 10.
  const cli_result run = run_rp({"-i", kSine, "-s", "-e", "0.2", "--lacunarity",
                                 dir.file("l.txt"), "--box-sizes", "1:10:4"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the first column is kept, the text before the first tab; the header line passes through
  // the same cut and leaves "#s".
  std::vector<std::string> sides;
  for (const std::string& line : lines_of(read_file(dir.file("l.txt"))))
    sides.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(sides, (std::vector<std::string>{"#s", "1", "4", "7", "10"}));
}
