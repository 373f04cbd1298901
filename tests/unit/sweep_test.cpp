// Runs with windows, many thresholds and a fixed recurrence rate, each against the plain runs
// that must give the same results, and the refusals of the combinations that make no sense.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/threshold.h"
#include "rqa/sweep_file.h"
#include "support/cli_run.h"
#include "support/thread_env.h"

namespace {


// Splits a row at its tabs. Empty fields between tabs are kept, but a tab at the very end adds no
// field, and an empty line gives an empty vector, so a caller that indexes the result relies on
// the row having that many fields.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) f.push_back(field);
  return f;
}

// Drops the first three fields (start, end, e) of a sweep row.
std::string measures_of(const std::string& row) {
  size_t at = 0;
  // Each round moves to just behind the next tab: for "1\t37\t1.2\t0.05" the positions are 2, 5
  // and 9, and "0.05" is left. If no tab is found, npos + 1 wraps to 0 and the search starts again
  // at the front.
  for (int i = 0; i < 3; ++i) at = row.find('\t', at) + 1;
  return row.substr(at);
}

// Random samples of two columns written as a data file; `levels` > 0 rounds them (ties).
std::vector<std::vector<float>> random_samples(unsigned seed, int n, int levels) {
  // A fixed seed gives the same rows on every call within a build, so a test may call this again
  // with the same arguments instead of keeping the rows.
  std::mt19937 gen(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<std::vector<float>> rows;
  float a = 0, b = 0;
  for (int i = 0; i < n; ++i) {
    a = 0.8f * a + g(gen);  // some memory, so that lines form
    b = g(gen);
    if (levels > 0) {
      // The rounded value also feeds the next step of the recurrence above. With levels = 4 the
      // samples are multiples of 0.25 (0.6 becomes 0.5), so many distances coincide, and some fall
      // exactly on a threshold such as 0.5.
      a = std::round(a * levels) / levels;
      b = std::round(b * levels) / levels;
    }
    rows.push_back({a, b});
  }
  return rows;
}

// Writes up to `count` rows starting at the 0-based row `from`, one line per row with tabs between
// columns. A range that runs past the last row is cut off there.
std::string data_text(const std::vector<std::vector<float>>& rows, size_t from, size_t count) {
  std::string s;
  char buf[64];
  for (size_t i = from; i < from + count && i < rows.size(); ++i) {
    for (size_t c = 0; c < rows[i].size(); ++c) {
      // Nine significant digits are enough for a float to read back as the same value. A cut-out
      // file therefore holds exactly the samples that the full file has at those rows, and results
      // can be compared as text.
      std::snprintf(buf, sizeof buf, "%s%.9g", c > 0 ? "\t" : "", rows[i][c]);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

// The value row of a plain run with -o into a fresh file.
std::string plain_row(const temp_dir& dir, std::vector<std::string> args) {
  // Runs append to a results file that is already there, so a leftover from an earlier call would
  // add lines and break the count of two below.
  std::remove(dir.file("plain.txt").c_str());
  args.insert(args.end(), {"-s", "-o", "plain.txt"});
  const cli_result r = run_rp(args, dir.path);
  // An ASSERT macro returns without a value and so cannot be used in a function that returns a
  // string; the check is an EXPECT and the function goes on.
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(read_file(dir.file("plain.txt")));
  // Two lines are the header and one value row. With another count the result is an empty string,
  // which makes the caller's comparison with a filled sweep row fail.
  return lines.size() == 2 ? lines[1] : "";
}

}  // namespace

// Each window of a sweep must give the same measures as a plain run on a file that holds just the
// samples of that window. This is checked for recurrence, cross and joint plots and for several
// norms.
TEST(sweep_test, windows_equal_plain_runs_on_the_cut_out_series) {
  temp_dir dir;
  const auto rows = random_samples(7, 130, 0);
  const auto rows_b = random_samples(8, 130, 0);
  write_file(dir.file("a.txt"), data_text(rows, 0, rows.size()));
  write_file(dir.file("b.txt"), data_text(rows_b, 0, rows_b.size()));
  struct kind {
    const char* name;
    std::vector<std::string> args;  // besides -i
  };
  const kind kinds[] = {
      {"RP euclidean", {"-m", "3", "-t", "2", "-e", "1.2"}},
      {"RP maximum, w 3, l_min 3", {"-m", "2", "-e", "0.9", "-n", "MAX", "-w", "3", "-l", "3"}},
      {"RP city-block, w 0", {"-m", "2", "-e", "1.5", "-n", "MIN", "-w", "0"}},
      {"RP order patterns", {"-m", "3", "-n", "OP"}},
      {"RP cosine", {"-m", "2", "-e", "0.5", "-n", "COS"}},
      {"RP distance plot", {"-m", "2", "-e", "-1"}},
      {"CRP", {"-m", "2", "-e", "1", "-j", "b.txt"}},
      {"JRP", {"-m", "2", "-t", "3", "-e", "1.4", "-j", "b.txt", "-J"}},
  };
  // The step is shorter than the window, so neighbouring windows share 14 vectors, and a sweep
  // that mixed up their ends would show different measures.
  const int64_t W = 37, S = 23;
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args = {
        "-i",     "a.txt",          "-s", "-o", "sweep.txt", "--window", std::to_string(W),
        "--step", std::to_string(S)};
    args.insert(args.end(), k.args.begin(), k.args.end());
    std::remove(dir.file("sweep.txt").c_str());
    const cli_result r = run_rp(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(read_file(dir.file("sweep.txt")));
    // The embedding is read back from the arguments so that the expected counts follow each kind;
    // an option that is not given counts as 1.
    int64_t m = 1, t = 1;
    for (size_t i = 0; i + 1 < k.args.size(); ++i) {
      if (k.args[i] == "-m") m = std::stoll(k.args[i + 1]);
      if (k.args[i] == "-t") t = std::stoll(k.args[i + 1]);
    }
    // Embedding with dimension m and delay t uses up (m - 1) * t samples at the end: m = 3 and t =
    // 2 leave 126 vectors of 130 samples.
    const int64_t nvec = 130 - (m - 1) * t;
    // Only full windows count. 126 vectors give 89 / 23 + 1 = 4 windows and leave a rest unused;
    // 129 vectors give 92 / 23 + 1 = 5, where the last window ends exactly on the last vector.
    const int64_t windows = (nvec - W) / S + 1;
    ASSERT_EQ(static_cast<int64_t>(lines.size()), windows + 1);
    // The header text ends with a newline, which the split lines do not have, so its last
    // character is dropped before comparing.
    EXPECT_EQ(lines[0], sweep_header_row("\t").substr(0, sweep_header_row("\t").size() - 1));
    for (int64_t w = 0; w < windows; ++w) {
      SCOPED_TRACE(w);
      const size_t first = static_cast<size_t>(w * S);
      // The window length counts embedded vectors, not samples. To get 37 vectors with m = 3 and t
      // = 2, the cut must hold 37 + 4 = 41 samples.
      const size_t samples = static_cast<size_t>(W + (m - 1) * t);
      write_file(dir.file("cut_a.txt"), data_text(rows, first, samples));
      write_file(dir.file("cut_b.txt"), data_text(rows_b, first, samples));
      std::vector<std::string> plain = {"-i", "cut_a.txt"};
      // For cross and joint plots the second series has to be cut at the same place as the first,
      // so its file name is exchanged too.
      for (const std::string& a : k.args) plain.push_back(a == "b.txt" ? "cut_b.txt" : a);
      const std::vector<std::string> f = fields_of(lines[static_cast<size_t>(w) + 1]);
      ASSERT_GE(f.size(), 3u);
      // Start and end are vector numbers counted from 1, both inclusive: the second window has
      // first = 23 and is reported as 24 to 60.
      EXPECT_EQ(f[0], std::to_string(first + 1));
      EXPECT_EQ(f[1], std::to_string(first + W));
      EXPECT_EQ(measures_of(lines[static_cast<size_t>(w) + 1]), plain_row(dir, plain));
    }
  }
}

// A list and an A:B:N range are each swept over the whole plot, and every row is compared with a
// plain run at the threshold in its e column. The last part checks the order of rows when windows
// are added.
TEST(sweep_test, thresholds_equal_one_plain_run_each) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(3, 90, 4), 0, 90));
  const std::vector<std::string> lists[] = {{"0.5,1.25,0,2"}, {"0.2:1.8:5"}};
  for (const auto& list : lists) {
    std::remove(dir.file("sweep.txt").c_str());
    const cli_result r = run_rp(
        {"-i", "a.txt", "-m", "2", "-s", "-o", "sweep.txt", "--thresholds", list[0]}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(read_file(dir.file("sweep.txt")));
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = fields_of(lines[i]);
      SCOPED_TRACE(lines[i]);
      EXPECT_EQ(f[0], "1");
      // 90 samples with m = 2 and a delay of 1 make 89 vectors, and without --window the row spans
      // them all.
      EXPECT_EQ(f[1], "89");
      // The threshold is taken from the row as printed, so this also checks that the e column is
      // exact enough to repeat the result.
      EXPECT_EQ(measures_of(lines[i]), plain_row(dir, {"-i", "a.txt", "-m", "2", "-e", f[2]}));
    }
  }
  // A:B:N: N values from A to B, both ends exact.
  const std::vector<std::string> lines = lines_of(read_file(dir.file("sweep.txt")));
  // sweep.txt still holds the second list here. 0.2:1.8:5 has steps of 1.6 / 4 = 0.4, which gives
  // 0.2, 0.6, 1, 1.4 and 1.8: five rows and the header. The first, middle and last are checked.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(fields_of(lines[1])[2], "0.2");
  EXPECT_EQ(fields_of(lines[3])[2], "1");
  EXPECT_EQ(fields_of(lines[5])[2], "1.8");

  // With windows: windows outer, thresholds inner.
  std::remove(dir.file("sweep.txt").c_str());
  const cli_result r = run_rp({"-i", "a.txt", "-s", "-o", "sweep.txt", "--window", "40", "--step",
                               "30", "--thresholds", "0.3,0.6"},
                              dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> starts;
  for (const std::string& line : lines_of(read_file(dir.file("sweep.txt"))))
    starts.push_back(fields_of(line)[0] + "/" + fields_of(line)[2]);
  // The header line passes through the same loop and gives "#start/e". The 90 vectors hold (90 -
  // 40) / 30 + 1 = 2 windows, starting at 1 and 31.
  EXPECT_EQ(starts, (std::vector<std::string>{"#start/e", "1/0.3", "1/0.6", "31/0.3", "31/0.6"}));
}

// Thresholds in no order and repeated, for every kind and every norm --thresholds takes, with
// Theiler windows and windows: each row equals the plain run of its window at its threshold.
TEST(sweep_test, thresholds_of_every_kind_and_norm_equal_plain_runs) {
  temp_dir dir;
  const auto rows = random_samples(11, 150, 4);  // rounded: ties at the thresholds
  const auto rows_b = random_samples(12, 150, 0);
  write_file(dir.file("a.txt"), data_text(rows, 0, rows.size()));
  write_file(dir.file("b.txt"), data_text(rows_b, 0, rows_b.size()));
  struct kind {
    const char* name;
    std::vector<std::string> args;  // besides -i
    const char* list;
  };
  // The arguments leave out -e because the list supplies the thresholds; the plain runs below add
  // it. The lists hold values out of order, and several have repeats or a 0, so a sweep that sorts
  // or merges thresholds inside must still put its rows back in the given order.
  const kind kinds[] = {
      {"RP euclidean, w 0", {"-m", "2", "-w", "0"}, "1.5,0.25,1,0.25,0,3,0.5,1,2,0.75"},
      {"RP maximum, w 4", {"-m", "3", "-t", "2", "-n", "MAX", "-w", "4"}, "0.5,1,0.25,1"},
      {"RP city-block", {"-m", "2", "-n", "MIN"}, "2,0.5,1.25,3,0.5"},
      {"RP correlation", {"-m", "3", "-n", "COR"}, "0.5,0,1,0.9,0.5"},
      {"RP cosine", {"-m", "2", "-n", "COS"}, "0.2,0.9,0.5"},
      {"RP Tanimoto", {"-m", "2", "-n", "TAN"}, "0.9,0.2,0.5"},
      {"RP constant norm", {"-m", "2", "-n", "RR"}, "0.5,0,1"},
      {"CRP", {"-m", "2", "-j", "b.txt", "-w", "2"}, "1.5,0.5,1,1.5"},
      {"JRP", {"-m", "2", "-t", "3", "-j", "b.txt", "-J"}, "2,1,1.5,2"},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    for (bool windows : {false, true}) {
      SCOPED_TRACE(windows ? "windows" : "whole plot");
      std::vector<std::string> args = {"-i", "a.txt", "-s", "-o", "sweep.txt", "--thresholds",
                                       k.list};
      if (windows) args.insert(args.end(), {"--window", "60", "--step", "45"});
      args.insert(args.end(), k.args.begin(), k.args.end());
      std::remove(dir.file("sweep.txt").c_str());
      const cli_result r = run_rp(args, dir.path);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<std::string> lines = lines_of(read_file(dir.file("sweep.txt")));
      int64_t m = 1, t = 1;
      for (size_t i = 0; i + 1 < k.args.size(); ++i) {
        if (k.args[i] == "-m") m = std::stoll(k.args[i + 1]);
        if (k.args[i] == "-t") t = std::stoll(k.args[i + 1]);
      }
      const int64_t nvec = 150 - (m - 1) * t;
      // The list is split here to get the expected e column as text.
      std::vector<std::string> list;
      {
        std::istringstream in(k.list);
        std::string v;
        while (std::getline(in, v, ',')) list.push_back(v);
      }
      const int64_t nwin = windows ? (nvec - 60) / 45 + 1 : 1;
      // With ten thresholds the whole plot gives 11 lines and two windows give 21, the header
      // included.
      ASSERT_EQ(lines.size(), static_cast<size_t>(nwin) * list.size() + 1);
      for (int64_t w = 0; w < nwin; ++w) {
        const size_t first = windows ? static_cast<size_t>(w * 45) : 0;
        const size_t samples = windows ? static_cast<size_t>(60 + (m - 1) * t) : rows.size();
        write_file(dir.file("cut_a.txt"), data_text(rows, first, samples));
        write_file(dir.file("cut_b.txt"), data_text(rows_b, first, samples));
        for (size_t j = 0; j < list.size(); ++j) {
          const std::string& row = lines[static_cast<size_t>(w) * list.size() + j + 1];
          SCOPED_TRACE(row);
          const std::vector<std::string> f = fields_of(row);
          ASSERT_GE(f.size(), 3u);
          // This compares text, so the lists must spell a number the way the program prints it:
          // 0.5, not 0.50.
          EXPECT_EQ(f[2], list[j]);  // in the order given, repeats included
          std::vector<std::string> plain = {"-i", "cut_a.txt", "-e", f[2]};
          for (const std::string& a : k.args) plain.push_back(a == "b.txt" ? "cut_b.txt" : a);
          EXPECT_EQ(measures_of(row), plain_row(dir, plain));
        }
      }
    }
  }
}

// The threshold for a rate of 0.05 is computed here by calling threshold_for_rate directly. A run
// with --rr must then write the same four output files, byte for byte, as a run with that
// threshold as -e.
TEST(sweep_test, fixed_rate_equals_a_plain_run_at_the_chosen_threshold) {
  temp_dir dir;
  const auto rows = random_samples(11, 120, 3);  // rounded: many equal distances
  write_file(dir.file("a.txt"), data_text(rows, 0, rows.size()));
  std::vector<float> x;
  // The scan input takes the samples as one flat array, row after row with two columns each. It
  // keeps a pointer into x, so x must stay alive and unchanged while `in` is used.
  for (const auto& row : rows) x.insert(x.end(), row.begin(), row.end());
  struct rr_case {
    const char* name;
    std::vector<std::string> args;
    int normtype;
    int64_t m, t, w;
  };
  // The numbers at the end of each case must say the same as its arguments, including the values
  // in force when an option is left out: a delay of 1 and a Theiler window of 1.
  const rr_case cases[] = {
      {"euclidean", {"-m", "2", "-t", "2"}, EUCLIDEAN, 2, 2, 1},
      {"maximum, w 5", {"-m", "3", "-n", "MAX", "-w", "5"}, MAX, 3, 1, 5},
      {"city-block, w 0", {"-n", "MIN", "-w", "0"}, MIN, 1, 1, 0},
  };
  for (const rr_case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::scan_input in;
    // Both axes point to the same samples, which makes this a recurrence plot of one series with
    // itself.
    in.x = in.y = x.data();
    in.ncols = 2;
    in.m = c.m;
    in.t = c.t;
    in.w = c.w;
    in.normtype = c.normtype;
    in.nvec = 120 - (c.m - 1) * c.t;
    rate_threshold chosen;
    ASSERT_TRUE(threshold_for_rate(in, 0.05, chosen));
    // Both runs use the same relative file names in a directory of their own, so their command
    // lines differ only in --rr against -e.
    for (const char* dirname : {"rr", "e"}) {
      std::vector<std::string> args = {"-i",     "../a.txt", "-s",    "-o", "rqa.txt", "-r",
                                       "rp.txt", "-p",       "l.txt", "-q", "v.txt"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (std::string(dirname) == "rr") {
        args.insert(args.end(), {"--rr", "0.05"});
      } else {
        // The text must read back as exactly the same float. With so many equal distances, a value
        // slightly too small would lose a whole group of pairs at once.
        args.insert(args.end(), {"-e", exact_float_text(chosen.e)});
      }
      // -p lets the call succeed when the directory is already there, as it is from the second
      // case on. That is also why the old output files are removed next.
      run_binary("/bin/mkdir", {"-p", dir.file(dirname)});
      for (const char* f : {"rqa.txt", "rp.txt", "l.txt", "v.txt"})
        std::remove((dir.file(dirname) + "/" + f).c_str());
      const cli_result r = run_rp(args, dir.file(dirname));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    for (const char* f : {"rqa.txt", "rp.txt", "l.txt", "v.txt"}) {
      const std::string a = read_file(dir.file("rr") + "/" + f);
      // Two empty texts would compare as equal, so the content is checked to be there first.
      EXPECT_FALSE(a.empty()) << f;
      EXPECT_EQ(a, read_file(dir.file("e") + "/" + f)) << f;
    }
    // RR reaches the rate, and the parameter block names the chosen threshold.
    const std::vector<std::string> lines = lines_of(read_file(dir.file("rr") + "/rqa.txt"));
    // The rate can come out above 0.05 but not below: pairs at the same distance recur together,
    // so the count of recurring pairs grows in jumps.
    EXPECT_GE(std::stof(fields_of(lines[1])[0]), 0.05f);
    const cli_result shown =
        run_rp({"-i", "a.txt", "--rr", "0.05", "-n", "MIN", "-w", "0"}, dir.path);
    EXPECT_NE(shown.out.find("fixed recurrence rate    RR = 0.05\n"), std::string::npos);
  }
}

// With windows, --rr picks a threshold for each window by itself. Every row must match both a
// plain --rr run on the cut-out samples and a plain run at the threshold the row names.
TEST(sweep_test, fixed_rate_per_window_and_too_few_pairs) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(5, 100, 0), 0, 100));
  const cli_result r =
      run_rp({"-i", "a.txt", "-s", "-o", "s.txt", "--window", "50", "--step", "25", "--rr", "0.1"},
             dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(read_file(dir.file("s.txt")));
  // The header and (100 - 50) / 25 + 1 = 3 windows.
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i]);
    // The same seed gives the same series again. The start column counts from 1, so a row that
    // starts at 26 is cut from index 25; without embedding, 50 samples are 50 vectors.
    write_file(dir.file("cut.txt"), data_text(random_samples(5, 100, 0), std::stoul(f[0]) - 1, 50));
    EXPECT_EQ(measures_of(lines[i]), plain_row(dir, {"-i", "cut.txt", "--rr", "0.1"}));
    EXPECT_EQ(measures_of(lines[i]), plain_row(dir, {"-i", "cut.txt", "-e", f[2]}));
  }
  // A Theiler window that leaves fewer pairs than asked for: a warning, and all of them recur.
  const cli_result few = run_rp({"-i", "a.txt", "-s", "--rr", "0.5", "-w", "90"}, dir.path);
  EXPECT_EQ(few.status, 0);
  EXPECT_EQ(few.err,
            "WARNING: only 110 pairs can recur, fewer than the 5000 that --rr 0.5 asks for: all "
            "of them recur\n");
}

// Without -s a sweep writes its parameters and one block per window to standard output, and its
// progress and warnings to standard error. Both streams are checked for text, counts and order.
TEST(sweep_test, console_blocks_progress_and_parameter_lines) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(9, 400, 0), 0, 400));
  const cli_result r =
      run_rp({"-i", "a.txt", "--window", "10", "--step", "2", "-e", "0.7"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("                 recurrence threshold      e = 0.7\n"
                       "                 Theiler window"),
            std::string::npos);
  EXPECT_NE(r.out.find("                 window length             W = 10\n"
                       "                 window step               S = 2\n"),
            std::string::npos);
  // 196 windows, one block each, in order, each headed by its line.
  size_t blocks = 0, at = 0;
  while ((at = r.out.find("Recurrence quantification analysis:\n", at)) != std::string::npos) {
    // Stepping one character past the hit lets the next search find the following block instead of
    // the same one again.
    ++at;
    ++blocks;
  }
  EXPECT_EQ(blocks, 196u);
  EXPECT_NE(r.out.find("Vectors 1 to 10, e = 0.7:\nRecurrence quantification analysis:\n"),
            std::string::npos);
  // The last of the (400 - 10) / 2 + 1 = 196 windows starts at index 390 and ends on the last
  // vector.
  EXPECT_NE(r.out.find("Vectors 391 to 400, e = 0.7:\n"), std::string::npos);
  EXPECT_LT(r.out.find("Vectors 3 to 12,"), r.out.find("Vectors 5 to 14,"));
  // One bar for the run at the meter's schedule: a frame before each of the 196 windows (fewer
  // than 200: every one) and the closing frame; not one bar per window.
  size_t frames = 0;
  at = 0;
  while ((at = r.err.find("\rCalculate recurrence points |", at)) != std::string::npos) {
    ++at;
    ++frames;
  }
  EXPECT_EQ(frames, 197u);
  const std::string last = "\rCalculate recurrence points |******************************| 100% ";
  ASSERT_GE(r.err.size(), last.size());
  // The closing frame must be the very end of the stream, with nothing written behind it.
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos);

  // Thresholds are named in the parameter block instead of -e, which they replace.
  const cli_result th = run_rp({"-i", "a.txt", "-e", "3", "--thresholds", "0.1,0.2"}, dir.path);
  EXPECT_EQ(th.status, 0);
  // Only the first line is compared, because the progress frames follow on the same stream.
  EXPECT_EQ(th.err.substr(0, th.err.find('\n') + 1), "WARNING: -e is ignored with --thresholds\n");
  EXPECT_EQ(th.out.find("recurrence threshold      e ="), std::string::npos);
  EXPECT_NE(th.out.find("                 recurrence thresholds     e = 0.1, 0.2\n"),
            std::string::npos);
  EXPECT_NE(th.out.find("Vectors 1 to 400, e = 0.2:\n"), std::string::npos);

  // Silent: nothing on either stream.
  const cli_result quiet = run_rp({"-i", "a.txt", "-s", "--window", "100"}, dir.path);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

// Small windows are scanned several at once, one per thread: the rows, console blocks, progress
// frames and warnings are those of one window at a time, in window order.
TEST(sweep_test, windows_at_once_equal_one_at_a_time) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(21, 600, 8), 0, 600));
  // Every case makes far more than ten windows, from 43 to 115, so there is enough work to share
  // out. In the third, 110 pairs can recur in a window of 30 vectors while a rate of 0.3 asks for
  // 270, so warnings have to keep their order too.
  const std::vector<std::vector<std::string>> cases = {
      {"--window", "40", "--step", "7", "--thresholds", "0.3:1.2:4"},
      {"--window", "60", "--step", "11", "--rr", "0.05", "-w", "3", "-m", "2", "-t", "2"},
      {"--window", "30", "--step", "5", "--rr", "0.3", "-w", "20"},  // too few pairs: a warning
      {"--window", "50", "--step", "13", "-e", "0.8", "-n", "MAX", "-l", "3"},
  };
  // Cuts from the label up to the end of its line and keeps the newline, so the rest of the output
  // is still compared in full.
  auto without_time = [](std::string out) {  // (the computation time may differ)
    const size_t at = out.find("Computation time:");
    return at == std::string::npos ? out : out.erase(at, out.find('\n', at) - at);
  };
  for (const std::vector<std::string>& c : cases) {
    std::vector<std::string> rows;
    std::vector<cli_result> console;
    // Entry 0 of `rows` and `console` comes from the run with one thread and serves as the
    // reference for entry 1.
    for (const std::string& threads :
         {std::string("OMP_NUM_THREADS=1"), omp_threads_within_processors(3)}) {
      std::vector<std::string> args = {"-i", "a.txt"};
      args.insert(args.end(), c.begin(), c.end());
      // The console run has to come before -s and -o are added to the same argument list, since -s
      // would silence what is compared here.
      console.push_back(run_rp(args, dir.path, {threads}));
      std::remove(dir.file("s.txt").c_str());
      args.insert(args.end(), {"-s", "-o", "s.txt"});
      const cli_result r = run_rp(args, dir.path, {threads});
      EXPECT_EQ(r.status, 0) << r.err;
      rows.push_back(read_file(dir.file("s.txt")));
    }
    // The sixth argument is the threshold, list or rate of the case, and serves only to label a
    // failure; a new case needs at least six arguments.
    const std::string name = c[5];
    // Makes sure that the comparison below is between real rows and not between two nearly empty
    // files.
    EXPECT_GT(lines_of(rows[0]).size(), 10u) << name;
    EXPECT_EQ(rows[0], rows[1]) << name;
    EXPECT_EQ(console[0].status, 0) << name;
    EXPECT_EQ(console[1].status, console[0].status) << name;
    EXPECT_EQ(without_time(console[1].out), without_time(console[0].out)) << name;
    EXPECT_EQ(console[1].err, console[0].err) << name;
  }
}

TEST(sweep_test, results_file_headers) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(2, 60, 0), 0, 60));
  const std::vector<std::string> sweep = {"-i", "a.txt", "-s", "-o", "r.txt", "--window", "30"};
  // A new file and an empty one get the header; a second sweep appends rows only.
  for (const bool empty_first : {false, true}) {
    std::remove(dir.file("r.txt").c_str());
    if (empty_first) write_file(dir.file("r.txt"), "");
    ASSERT_EQ(run_rp(sweep, dir.path).status, 0);
    ASSERT_EQ(run_rp(sweep, dir.path).status, 0);
    const std::vector<std::string> lines = lines_of(read_file(dir.file("r.txt")));
    // One header and two rows from each of the two sweeps. 60 vectors in windows of 30 give two
    // rows when the step is as long as the window.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 16), "#start\tend\te\tRR\t");
    EXPECT_EQ(lines[1], lines[3]);
  }
  // The -d delimiter is used everywhere in the row.
  std::remove(dir.file("d.txt").c_str());
  ASSERT_EQ(run_rp({"-i", "a.txt", "-s", "-o", "d.txt", "-d", ", ", "--thresholds", "1"}, dir.path)
                .status,
            0);
  EXPECT_EQ(read_file(dir.file("d.txt")).substr(0, 20), "#start, end, e, RR, ");
  // Without --window the one row covers all 60 vectors, so it begins with start 1, end 60 and the
  // threshold 1.
  EXPECT_EQ(lines_of(read_file(dir.file("d.txt")))[1].substr(0, 10), "1, 60, 1, ");
}

// Each bad combination must end with status 1 and its error message, before anything is printed or
// any output file is created or changed.
TEST(sweep_test, refusals_leave_every_file_alone) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(4, 50, 0), 0, 50));
  write_file(dir.file("plain.txt"), "#RR\tDET\n0.1\t0.2\n");
  // The tab-separated header makes this a sweep's file. It must be refused both by a plain run and
  // by a sweep with another delimiter, whose header would differ.
  write_file(dir.file("sweep.txt"), sweep_header_row("\t") + "1\t2\n");
  struct refusal {
    std::vector<std::string> args;
    std::string error;
  };
  // The error texts are only the beginnings of the messages. All cases run with -m 2, so the 50
  // samples make 49 vectors and a window of 50 is already one too long.
  const refusal cases[] = {
      {{"--window", "10", "-r", "rp.txt"}, "-r cannot be used with --window or --thresholds"},
      {{"--thresholds", "1,2", "-p", "l.txt"}, "-p cannot be used with --window or --thresholds"},
      {{"--window", "10", "-q", "v.txt"}, "-q cannot be used with --window or --thresholds"},
      {{"--rr", "0.1", "-n", "OP", "-m", "2"}, "--rr cannot be used with -n OP:"},
      {{"--rr", "0.1", "-n", "RR"}, "--rr cannot be used with -n RR:"},
      {{"--rr", "0.1", "-n", "COS"}, "--rr cannot be used with -n COS:"},
      {{"--rr", "0.1", "-e", "-1"},
       "--rr chooses a threshold, but a negative -e asks for a "
       "distance plot"},
      {{"--rr", "0.1", "--thresholds", "1"}, "--rr and --thresholds cannot be combined"},
      {{"--thresholds", "1", "-n", "OP"}, "--thresholds cannot be used with -n OP"},
      {{"--step", "3"}, "--step needs --window"},
      {{"--window", "0"}, "option --window: \"0\" is not a whole number of 1 or more"},
      {{"--window", "10", "--step", "2x"}, "option --step: \"2x\" is not a whole number"},
      {{"--rr", "1"}, "option --rr: \"1\" is not a rate between 0 and 1"},
      {{"--rr=abc"}, "option --rr: \"abc\" is not a rate"},
      {{"--thresholds", "1,,2"}, "option --thresholds: \"\" is not a number"},
      {{"--thresholds", "1,-2"}, "option --thresholds: a threshold must not be negative"},
      {{"--thresholds", "0:1:0"}, "option --thresholds: N of A:B:N must be a whole number"},
      {{"--thresholds", "0:1"}, "option --thresholds: give values separated by commas"},
      {{"--window", "50"}, "--window 50 is longer than the 49 embedded vectors"},
      {{"--window", "10", "-o", "plain.txt"},
       "the results file plain.txt does not begin with "
       "the header this sweep writes"},
      {{"--window", "10", "-o", "sweep.txt", "-d", ";"},
       "the results file sweep.txt does not "
       "begin with the header"},
      {{"-o", "sweep.txt"}, "the results file sweep.txt holds the rows of a sweep"},
      {{"--rr", "0.1", "-o", "sweep.txt"}, "the results file sweep.txt holds the rows of a sweep"},
  };
  const std::string plain_before = read_file(dir.file("plain.txt"));
  const std::string sweep_before = read_file(dir.file("sweep.txt"));
  for (const refusal& c : cases) {
    std::vector<std::string> args = {"-i", "a.txt", "-m", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.error);
    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A hit at position 0 also means that no warning or progress came before the error.
    EXPECT_EQ(r.err.find("ERROR: " + c.error), 0u) << r.err;
    // The directory is shared by all the cases, so a file left by one refusal would make the later
    // ones fail as well.
    for (const char* f : {"rp.txt", "l.txt", "v.txt"}) EXPECT_FALSE(file_exists(dir.file(f))) << f;
    EXPECT_EQ(read_file(dir.file("plain.txt")), plain_before);
    EXPECT_EQ(read_file(dir.file("sweep.txt")), sweep_before);
  }
  // -e with --rr is ignored with a warning; -r none in a sweep asks for no file and is fine.
  const cli_result r = run_rp({"-i", "a.txt", "-s", "-e", "5", "--rr", "0.2"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "WARNING: -e is ignored with --rr\n");
  EXPECT_EQ(run_rp({"-i", "a.txt", "-s", "-r", "none", "--window", "5"}, dir.path).status, 0);
}

TEST(sweep_test, long_options_are_documented) {
  const std::string readme = read_file(std::string(RP_SOURCE_DIR) + "/README.md");
  const std::string man = read_file(std::string(RP_SOURCE_DIR) + "/docs/rp.1");
  for (const std::string name : {"rr", "window", "step", "thresholds"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(readme.find("\n| `--" + name + "` |"), std::string::npos) << "README options table";
    // In the man page source the option reads \-\-rr, with each hyphen escaped for roff; the
    // backslashes are doubled only for the C++ string.
    EXPECT_NE(man.find(".TP\n.BI \\-\\-" + name + " \""), std::string::npos) << "man page tag";
  }
}

// The two binaries get the same arguments and must write identical results files, header included,
// for a threshold sweep, one large window at a fixed rate, and a joint plot at a fixed rate.
TEST(sweep_test, reference_build_gives_the_same_rows) {
  temp_dir dir;
  write_file(dir.file("a.txt"), data_text(random_samples(21, 1200, 0), 0, 1200));
  const std::vector<std::vector<std::string>> runs = {
      {"-m", "2", "-t", "2", "--window", "300", "--step", "170", "--thresholds", "0.5,1,2"},
      {"-m", "2", "--window", "1100", "--rr", "0.03"},  // large enough for the sampled bracket
      {"-J", "-j", "a.txt", "-n", "MAX", "--window", "100", "--step", "400", "--rr", "0.1"},
  };
  for (const auto& extra : runs) {
    std::string out[2];
    for (int b = 0; b < 2; ++b) {
      // The second binary must start without a file, or its rows would be appended to those of the
      // first.
      std::remove(dir.file("r.txt").c_str());
      std::vector<std::string> args = {"-i", "a.txt", "-s", "-o", "r.txt"};
      args.insert(args.end(), extra.begin(), extra.end());
      const cli_result r = run_binary(b == 0 ? RP_BINARY : RP_REFERENCE_BINARY, args, dir.path);
      EXPECT_EQ(r.status, 0) << r.err;
      out[b] = read_file(dir.file("r.txt"));
    }
    EXPECT_FALSE(out[0].empty());
    EXPECT_EQ(out[0], out[1]);
  }
}
