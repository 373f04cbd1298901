// The command line's --profile and --lags: the file, the console line, windows, refusals, and
// the same bytes for every scan and thread count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rqa/diagonal_profile.h"
#include "rqa/profile_file.h"
#include "support/cli_run.h"
#include "support/thread_env.h"

namespace {

// Runs the rp program with --profile and compares the file it writes with rows worked out in this
// process by engine::diagonal_profile and formatted by profile_header and profile_rows. Both sides
// start from the same example series, which numbers_of loads for the in-process call. A cross
// plot, a windowed run and a run with a chosen rate cover what is written; a table of bad option
// combinations covers what is refused. Each test has its own temp_dir, so the tests share only the
// paths below and can run in any order.
const std::string kSine = std::string(RP_SOURCE_DIR) + "/examples/sine.txt";
const std::string kLorenzX = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
const std::string kLorenzY = std::string(RP_SOURCE_DIR) + "/examples/lorenz_y.txt";

// Reads up to the first text that is not a number or the end of the file. A file that cannot be
// opened gives an empty vector, so the null check has to guard both the loop and the fclose.
std::vector<float> numbers_of(const std::string& path) {
  std::vector<float> v;
  FILE* f = std::fopen(path.c_str(), "r");
  float x;
  while (f != nullptr && std::fscanf(f, "%f", &x) == 1) v.push_back(x);
  if (f != nullptr) std::fclose(f);
  return v;
}

}  // namespace

TEST(profile_cli_test, file_and_console_line_of_a_cross_plot) {
  temp_dir dir;
  // The last five entries, from -s to 12, are cut off again further down with args.end() - 5 to
  // get the run without a profile; keep them last and in one piece.
  const std::vector<std::string> args = {"-i", kLorenzX, "-j", kLorenzY, "-m", "3", "-t",
                                         "5", "-e", "2.5", "-w", "2", "-l", "3", "-s",
                                         "--profile", dir.file("p.txt"), "--lags", "12"};
  const cli_result run = run_rp(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string file = read_file(dir.file("p.txt"));
  EXPECT_EQ(golden_mismatch("output/profile_crp.txt", file), "");

  // The engine's rows, as the Python module gets them.
  const std::vector<float> x = numbers_of(kLorenzX), y = numbers_of(kLorenzY);
  // These fields repeat -m, -t, -e, -w and -l from args, and the 12 in the call repeats --lags;
  // change one side alone and the file comparison fails.
  engine::params p;
  p.kind = engine::CRP;
  p.m = 3;
  p.t = 5;
  p.e = 2.5f;
  p.w = 2;
  p.l_min = 3;
  const engine::profile_result r =
      engine::diagonal_profile(p, x.data(), x.size(), y.data(), y.size(), 12);
  EXPECT_EQ(file, profile_header(false) + profile_rows(r));

  // The same bytes from the reference scan's binary and on 1, 2 and 7 threads.
  EXPECT_EQ(run_binary(RP_REFERENCE_BINARY, args).status, 0);
  // The other binary wrote to the same p.txt, so the comparison is with the first run's bytes,
  // kept in file.
  EXPECT_EQ(read_file(dir.file("p.txt")), file);
  for (int threads : {1, 2, 7}) {
    ASSERT_EQ(run_rp(args, "", {omp_threads_within_processors(threads)}).status, 0);
    EXPECT_EQ(read_file(dir.file("p.txt")), file) << threads << " threads";
  }

  // Without -s: the plain run's output with the line after the RQA block and the file named
  // after the other files.
  std::vector<std::string> loud(args.begin(), args.end() - 5);
  const cli_result plain = run_rp(loud);
  loud.insert(loud.end(), {"--profile", dir.file("q.txt"), "--lags", "12"});
  const cli_result both = run_rp(loud);
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.err, plain.err);
  const engine::profile_row& peak = r.rows[static_cast<size_t>(engine::largest_rate_row(r))];
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.4g", peak.rr());
  const std::string line = "Largest diagonal RR: " + std::string(rate) + " at lag " +
                           std::to_string(peak.lag) + " (lags -12 ... 12)\n";
  std::string want = plain.out;
  const size_t after_block = want.find("T2:");
  // Stops here because find from npos gives npos again, and npos + 2 wraps to 1, which would
  // insert the line after the first character.
  ASSERT_NE(after_block, std::string::npos);
  want.insert(want.find("\n\n", after_block) + 2, line);
  want += "Write diagonal profile to file: \033[1m" + dir.file("q.txt") + "\033[0m\n";
  EXPECT_EQ(without_time(both.out), without_time(want));
}

TEST(profile_cli_test, windows_the_default_lags_and_a_chosen_rate) {
  temp_dir dir;
  const cli_result run =
      run_rp({"-i", kSine, "-m", "2", "-t", "3", "-e", "0.2", "--window", "300", "--step", "250",
              "-s", "-o", dir.file("rqa.txt"), "--profile", dir.file("w.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> x = numbers_of(kSine);
  engine::params p;
  p.m = 2;
  p.t = 3;
  p.e = 0.2f;
  std::string want = profile_header(true);
  // Embedding with m = 2 and t = 3 takes (2 - 1) * 3 = 3 values off the series length.
  const int64_t nvec = static_cast<int64_t>(x.size()) - 3;
  int64_t windows = 0;
  // With 997 vectors the windows start at 0, 250 and 500; a start at 750 would need 1050 vectors,
  // so the incomplete window is left out.
  for (int64_t first = 0; first + 300 <= nvec; first += 250, ++windows) {
    const engine::profile_result r =
        engine::diagonal_profile(p, x.data(), x.size(), nullptr, 0, -1, first, 300);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.lags, 30);  // a tenth of the window
    // Rows carry the window's bounds counted from 1 with both ends included: first = 250 gives 251
    // and 550.
    want += profile_rows(r, first + 1, first + 300);
  }
  EXPECT_GE(windows, 3);
  EXPECT_EQ(read_file(dir.file("w.txt")), want);

  // --rr: the profile at the threshold the run chose, which its parameter block names.
  const cli_result rate = run_rp({"-i", kSine, "-m", "2", "-t", "3", "--rr", "0.05", "--profile",
                                  dir.file("r.txt"), "--lags", "4"});
  ASSERT_EQ(rate.status, 0) << rate.err;
  EXPECT_NE(rate.out.find("Largest diagonal RR: "), std::string::npos);
  // Lags -4 to 4 make 9 rows, and the header line makes 10.
  EXPECT_EQ(lines_of(read_file(dir.file("r.txt"))).size(), 10u);

  // No recurrence within the lags.
  const cli_result none = run_rp({"-i", kSine, "-e", "0", "--profile", dir.file("n.txt"), "--lags", "2"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("Largest diagonal RR: 0, no recurrence at lags -2 ... 2\n"),
            std::string::npos);
}

TEST(profile_cli_test, refusals) {
  temp_dir dir;
  const std::string out = dir.file("p.txt");
  // The old content shows, after each run, whether a refusal came before the file was touched.
  write_file(out, "old\n");
  struct row {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{"--lags", "3"}, "ERROR: --lags needs --profile FILE: W is the largest lag of its rows\n"},
      {{"--profile", out, "--lags", "x3"}, "ERROR: option --lags: \"x3\" is not a whole number\n"},
      {{"--profile", out, "--lags", "-1"}, "ERROR: --lags -1 is below 0; give W >= 0\n"},
      {{"--profile", out, "--lags", "1000"},
       "ERROR: --profile: lags W = 1000 is not within 0 ... 999, one less than the 1000 "
       "embedded vectors of the plot\n"},
      {{"--profile", out, "--window", "50", "--lags", "50"},
       "ERROR: --profile: lags W = 50 is not within 0 ... 49, one less than the 50 embedded "
       "vectors of the plot\n"},
      {{"--profile", out, "-m", "1000"},
       "ERROR: --profile: lags W = 1 is not within 0 ... 0, one less than the 1 embedded "
       "vectors of the plot; give --lags\n"},
      {{"--profile", out, "-e", "-1"},
       "ERROR: --profile needs a threshold, but a negative -e asks for a distance plot, which "
       "has none; give -e 0 or more\n"},
      {{"--profile", out, "--thresholds", "0.1,0.2"},
       "ERROR: --profile cannot be used with --thresholds: it counts the recurrences of one "
       "threshold; give it with -e\n"},
      {{"--profile", out, "--window", "100", "--rr", "0.05"},
       "ERROR: --profile with --window counts at the threshold of -e; --rr chooses a threshold "
       "for each window, which it cannot take; give -e\n"},
      {{"--profile", out, "--surrogates", "3"},
       "ERROR: --profile cannot be used with --surrogates: make a plain run\n"},
      {{"--profile", out, "-o", out},
       "ERROR: -o and --profile name the same file (" + out +
           "); give each output a file of its own\n"},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"-i", kSine, "-s"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const cli_result run = run_rp(args);
    // Uses the first two arguments as the label, so a row needs at least two.
    SCOPED_TRACE(r.args[0] + " " + r.args[1]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.error);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(out), "old\n");
  }
}
