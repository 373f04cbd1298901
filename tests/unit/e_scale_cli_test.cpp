// --e-scale through the built rp: the console output of one run against its golden file, the
// threshold it reports against a plain run at that threshold, the same bytes on 1, 2 and 7
// threads, a sweep's e column, and the refusals with their messages, status 1 and no file.
// RP_UPDATE_GOLDEN=1 rewrites the golden file; review its diff before committing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

// The folder with a copy of an example series, so that the printed names are the same
// everywhere.
void copy_example(const temp_dir& dir, const std::string& name) {
  // Runs are started in dir.path and name the series without a folder, so no temporary path
  // reaches the text compared with the golden file.
  write_file(dir.file(name), read_file(std::string(RP_SOURCE_DIR) + "/examples/" + name));
}

// The value after "<name> = " in a console text.
std::string value_of(const std::string& out, const std::string& name) {
  // The search is not tied to the start of a line: the first place where the name and " = " occur
  // wins. In "e = 0.5\n" the name is at 0, the value starts at 0 + 1 + 3 = 4 and ends before the
  // newline at 7, which gives "0.5". A name that is not there gives an empty text, which callers
  // test for before using it.
  const size_t at = out.find(name + " = ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 3;
  // Without a closing newline find returns npos, and substr then takes the rest of the text.
  return out.substr(from, out.find('\n', from) - from);
}

TEST(e_scale_cli_test, console_output_and_the_threshold_it_reports) {
  temp_dir dir;
  copy_example(dir, "lorenz_x.txt");
  copy_example(dir, "lorenz_y.txt");
  // Shared by all runs of this test, so that two runs differ only in how they are given the
  // threshold.
  const std::vector<std::string> base = {"-i", "lorenz_x.txt", "-m", "3", "-t", "5", "-w", "2"};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"-e", "0.1", "--e-scale", "mean"});
  const cli_result r = run_rp(args, dir.path, {"NO_COLOR=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(": "), std::string::npos) << r.err;  // no WARNING, no ERROR
  EXPECT_EQ(golden_mismatch("e_scale/mean.stdout", without_time(r.out)), "");

  // Each scale's threshold, given as -e, gives the same results row.
  for (const char* scale : {"std", "max", "mean"}) {
    for (const char* cross : {"", "-j"}) {
      SCOPED_TRACE(std::string(scale) + " " + cross);
      std::vector<std::string> scaled = base;
      // An empty `cross` stands for a plot of one series; "-j" adds the second series. `plain` is
      // copied after this choice and before the scale options, so both runs see the same data.
      if (cross[0] != '\0') scaled.insert(scaled.end(), {"-j", "lorenz_y.txt"});
      std::vector<std::string> plain = scaled;
      scaled.insert(scaled.end(), {"-e", "0.2", "--e-scale", scale, "-o", "scaled.txt"});
      const cli_result s = run_rp(scaled, dir.path);
      ASSERT_EQ(s.status, 0) << s.err;
      const std::string e = value_of(s.out, "e");
      ASSERT_FALSE(e.empty()) << s.out;
      // The printed threshold goes back in as text. The rows can agree only if the console shows
      // enough digits to lead to the same recurrences.
      plain.insert(plain.end(), {"-e", e, "-s", "-o", "plain.txt"});
      ASSERT_EQ(run_rp(plain, dir.path).status, 0);
      EXPECT_EQ(read_file(dir.file("scaled.txt")), read_file(dir.file("plain.txt")));
      // The names are used again for the next scale, so both files go: no later comparison may
      // read rows left from this one.
      std::remove(dir.file("scaled.txt").c_str());
      std::remove(dir.file("plain.txt").c_str());
    }
  }
}

TEST(e_scale_cli_test, same_bytes_on_any_thread_count) {
  temp_dir dir;
  copy_example(dir, "lorenz_x.txt");
  for (const char* scale : {"max", "mean"}) {
    // Empty until the run on one thread has filled it; that run is the reference for the runs on 2
    // and 7 threads.
    std::string first;
    for (const char* threads : {"1", "2", "7"}) {
      const cli_result r = run_rp({"-i", "lorenz_x.txt", "-m", "3", "-t", "5", "-e", "0.05",
                                   "--e-scale", scale, "-o", "r.txt"},
                                  dir.path, {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_EQ(r.status, 0) << r.err;
      // Console and results file are joined, so a difference in either shows. The time has to be
      // taken out because it changes from run to run.
      const std::string bytes = without_time(r.out) + read_file(dir.file("r.txt"));
      if (first.empty()) first = bytes;
      EXPECT_EQ(bytes, first) << scale << " on " << threads << " threads";
      std::remove(dir.file("r.txt").c_str());
    }
  }
}

TEST(e_scale_cli_test, a_sweep_scales_every_threshold) {
  temp_dir dir;
  copy_example(dir, "lorenz_x.txt");
  const cli_result r =
      run_rp({"-i", "lorenz_x.txt", "-m", "3", "-t", "5", "--thresholds", "0.05,0.1",
              "--e-scale", "max", "--window", "1000", "--step", "1000", "-o", "sweep.txt"},
             dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string scale = value_of(r.out, "max");
  ASSERT_FALSE(scale.empty()) << r.out;
  const std::string list = value_of(r.out, "e");
  const std::vector<std::string> rows = lines_of(read_file(dir.file("sweep.txt")));
  // The series has 3000 samples, so m = 3 and t = 5 leave 3000 - 2 * 5 = 2990 vectors. They fill
  // two windows of 1000, and the remaining 990 give no row.
  ASSERT_EQ(rows.size(), 1u + 2 * 2);  // header, two windows at two thresholds
  // The e column holds the thresholds used: float(0.05 * max), float(0.1 * max), as listed.
  const double largest = std::stod(scale);
  // Rows 1 and 2 are the first window at the first and the second threshold: the threshold changes
  // faster than the window.
  for (size_t j = 0; j < 2; ++j) {
    const float given = j == 0 ? 0.05f : 0.1f;
    // The given threshold is a float before it is widened, so the product starts from 0.05f and
    // not from the double 0.05. It is rounded to float once, at the end; another order of rounding
    // could miss the exact comparison below.
    const float used = static_cast<float>(static_cast<double>(given) * largest);
    // e is the third column: the text after the second tab, which the lines below cut at the next
    // tab.
    const std::string e_text = rows[1 + j].substr(rows[1 + j].find('\t', rows[1 + j].find('\t') + 1) + 1);
    EXPECT_EQ(std::stof(e_text.substr(0, e_text.find('\t'))), used);
    EXPECT_NE(list.find(e_text.substr(0, e_text.find('\t'))), std::string::npos) << list;
  }
}

TEST(e_scale_cli_test, refusals_name_the_reason_and_write_nothing) {
  temp_dir dir;
  copy_example(dir, "lorenz_x.txt");
  copy_example(dir, "lorenz_y.txt");
  // A hundred equal values have standard deviation 0 and only distances of 0, so neither std nor
  // max gives a usable scale.
  std::string flat;
  for (int i = 0; i < 100; ++i) flat += "2.5\n";
  write_file(dir.file("flat.txt"), flat);
  struct refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const refusal cases[] = {
      {{"-e", "-1", "--e-scale", "max"},
       "--e-scale max scales the threshold, but a negative -e asks for a distance plot, which "
       "has none; leave one of them out"},
      {{"--rr", "0.05", "--e-scale", "std"},
       "--e-scale std and --rr cannot be combined: --rr chooses the threshold"},
      {{"--fan", "5", "--e-scale", "max"},
       "--e-scale max and --fan cannot be combined: the nearest neighbours choose each column's "
       "threshold"},
      {{"-n", "OP", "--e-scale", "mean"},
       "--e-scale mean cannot be used with -n OP: order patterns recur at a fixed threshold"},
      {{"-n", "RR", "--e-scale", "mean"},
       "--e-scale mean cannot be used with -n RR: the RR constant makes every distance 0"},
      {{"-n", "COS", "--e-scale", "max"},
       "--e-scale max cannot be used with -n COS: this value grows with similarity and does not "
       "change with the units of the data; use -e"},
      {{"-j", "lorenz_y.txt", "-J", "--e-scale", "std"},
       "--e-scale std cannot be used with -J: a joint plot has one threshold for both series, "
       "which their standard deviations would scale each by its own; use --e-scale max or mean, "
       "or scale the series"},
      {{"--e-scale", "median"}, "option --e-scale: unknown value \"median\" (use std, max or mean)"},
      {{"-w", "5000", "--e-scale", "mean"},
       "--e-scale mean: the plot counts no pair of vectors with a finite distance"},
  };
  for (const refusal& c : cases) {
    // Each case adds its options to this valid command, so the refusal comes from them alone. A
    // window of 5000 is wider than the 3000 samples and leaves no pair to average.
    std::vector<std::string> args = {"-i", "lorenz_x.txt", "-m", "2", "-o", "r.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, 1) << c.message;
    // The whole error text is compared, so a second message or a warning beside the refusal fails
    // the test too.
    EXPECT_EQ(r.err, std::string("ERROR: ") + c.message + "\n");
    EXPECT_FALSE(file_exists(dir.file("r.txt"))) << c.message;
  }
  for (const char* scale : {"std", "max"}) {
    const cli_result r =
        run_rp({"-i", "flat.txt", "--e-scale", scale, "-o", "r.txt"}, dir.path);
    EXPECT_EQ(r.status, 1);
    // The first letter tells "std" from "max": each scale has its own reason for being 0 on the
    // flat series.
    EXPECT_EQ(r.err, std::string("ERROR: --e-scale ") + scale + ": " +
                         (scale[0] == 's' ? "the standard deviation of the series is 0, so every "
                                            "threshold would be 0"
                                          : "every pair the plot counts is at distance 0, so "
                                            "every threshold would be 0") +
                         "\n");
    EXPECT_FALSE(file_exists(dir.file("r.txt")));
  }
}

}  // namespace
