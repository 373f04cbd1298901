// The front end: console report texts, usage and version texts, and whole runs of the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "support/cli_run.h"

namespace {

// The report sets file names in bold: ESC[1m switches it on, ESC[0m resets. The runs below expect
// these codes although their output goes to a file, and run_binary clears NO_COLOR so that they
// stay.
const std::string B = "\x1b[1m";
const std::string N = "\x1b[0m";


// ---------------------------------------------------------------- console report texts

TEST(cli_test, used_files_line) {
  run_settings s;
  s.data_file = "a.txt";
  EXPECT_EQ(used_files_line(s, 10, 1),
            "Used file: " + B + "a.txt" + N + " (10 data points in 1 column read).\n");
  EXPECT_EQ(used_files_line(s, 1000, 2),
            "Used file: " + B + "a.txt" + N + " (1000 data points in 2 columns read).\n");
  s.second_file = "b.txt";
  for (rptype type : {CRP, JRP}) {
    s.scan.kind = type;
    EXPECT_EQ(used_files_line(s, 6, 3), "Used files: " + B + "a.txt" + N + " and " + B + "b.txt" +
                                            N + " (6 data points in 3 columns read).\n");
  }
}

TEST(cli_test, parameter_block) {
  // Only m, t and e are set, so the other lines also pin the defaults of run_settings: w = 1,
  // l_min = 2, v_min = 2 and the Euclidean norm. The space before the last line end belongs to the
  // text: the words about a cross or joint plot follow it when there are any.
  run_settings s;
  s.scan.m = 3;
  s.scan.t = 2;
  s.scan.e = 1e-5f;
  EXPECT_EQ(parameter_block(s),
            "Used parameters: embedding dimension       m = 3\n"
            "                 embedding delay           t = 2\n"
            "                 recurrence threshold      e = 1e-05\n"
            "                 Theiler window            w = 1\n"
            "                 minimal diagonal line l_min = 2\n"
            "                 minimal vertical line v_min = 2\n"
            "                 Euclidean norm used \n");

  // The threshold line and the last line by settings; lines 1, 2 and 4 to 6 never change.
  struct row {
    float e;
    norm n;
    rptype type;
    std::string threshold_line;  // line 3, or "" when there is none
    std::string last_line;
  };
  // A negative e turns the threshold line into the distance plot line. OP has no threshold line
  // for e = 0.5 but does have the distance plot line for e = -1, so its two rows give six and
  // seven lines. Numbers show at most six significant digits: 123456.7 is printed as 123457.
  const std::vector<row> rows = {
      {1.0f, EUCLIDEAN, RP, "                 recurrence threshold      e = 1",
       "                 Euclidean norm used "},
      {0.1f, MAX, CRP, "                 recurrence threshold      e = 0.1",
       "                 maximum norm used (compute cross recurrence plot)"},
      {0.001f, MIN, JRP, "                 recurrence threshold      e = 0.001",
       "                 minimum norm used (compute joint recurrence plot)"},
      {0.0f, COR, RP, "                 recurrence threshold      e = 0",
       "                 correlation distance used "},
      {123456.7f, COS, RP, "                 recurrence threshold      e = 123457",
       "                 cosine distance used "},
      {-0.5f, TAN, RP, "                 make distance plot",
       "                 Tanimoto distance used "},
      {0.5f, OP, RP, "", "                 order patterns used "},
      {-1.0f, OP, RP, "                 make distance plot",
       "                 order patterns used "},
      {2.0f, norm::RR, RP, "                 recurrence threshold      e = 2",
       "                 RR constant used "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.last_line);
    run_settings p;
    p.scan.e = r.e;
    p.scan.norm = r.n;
    p.scan.kind = r.type;
    const std::vector<std::string> lines = lines_of(parameter_block(p));
    ASSERT_EQ(lines.size(), r.threshold_line.empty() ? 6u : 7u);
    // Without a threshold line, lines[2] is already the Theiler window, so there is nothing to
    // compare.
    if (!r.threshold_line.empty()) {
      EXPECT_EQ(lines[2], r.threshold_line);
    }
    EXPECT_EQ(lines.back(), r.last_line);
  }
}

TEST(cli_test, computation_time_line) {
  // Days and hours are left out when zero, minutes and seconds stay: 2 days and 5 seconds give "2
  // day 0 min 5 sec". 86400 + 3600 + 61 = 90061 seconds splits into 1 day, 1 h, 1 min and 1 sec,
  // and a negative time counts as zero.
  const std::vector<std::pair<int64_t, std::string>> rows = {
      {0, "0 min 0 sec"},
      {59, "0 min 59 sec"},
      {75, "1 min 15 sec"},
      {3600, "1 h 0 min 0 sec"},
      {86400 + 3600 + 61, "1 day 1 h 1 min 1 sec"},
      {2 * 86400 + 5, "2 day 0 min 5 sec"},
      {-3, "0 min 0 sec"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(computation_time_line(r.first), "\nComputation time: " + r.second + "\n\n");
  }
}

// ---------------------------------------------------------------- usage and version texts

TEST(cli_test, version_string) {
  // The strings hold revision control keywords; the dollar signs and keyword names are cut away
  // and the revision and date remain. The made-up third string shows the whole path from input to
  // result.
  EXPECT_EQ(versionString(kUsageKeywords), "1.13z2 (2006/03/09 12:00:00)");
  EXPECT_EQ(versionString(kVersionKeywords), "1.13z (2006/03/09 12:00:00)");
  EXPECT_EQ(versionString("$Revision: 2.0 $($Date: 2024/01/02 03:04:05 $)$"),
            "2.0 (2024/01/02 03:04:05)");
  EXPECT_EQ(versionString("$Rev"), "");  // shorter than the prefix: nothing is left
}

TEST(cli_test, usage_and_version_texts) {
  const std::vector<std::string> usage_lines = lines_of(usage_text());
  ASSERT_EQ(usage_lines.size(), 28u);
  EXPECT_EQ(usage_lines[0], "Velmora, version 1.13z2 (2006/03/09 12:00:00)");
  EXPECT_EQ(usage_lines[1], "");
  EXPECT_EQ(usage_lines[2], "usage:");
  EXPECT_EQ(usage_lines[3], "  rp [options]");
  EXPECT_EQ(usage_lines[5], "options:");
  EXPECT_EQ(usage_lines[27], "");
  // Every option line: letter in column 5, description from column 19.
  const std::string letters = "ijJropqcfnmtelvwDdsVh";
  // The letters stand in the order of the option lines, so a moved or added option has to be moved
  // or added here too.
  for (size_t i = 0; i < letters.size(); ++i) {
    const std::string& line = usage_lines[6 + i];
    SCOPED_TRACE(line);
    EXPECT_EQ(line.substr(0, 6), std::string("    -") + letters[i]);
    ASSERT_GT(line.size(), 19u);
    EXPECT_EQ(line[17], ' ');
    EXPECT_NE(line[18], ' ');
    // Past the letter, the first character that is no space is the "<" of an argument at index 7
    // or, for an option without one, the description at 18.
    EXPECT_EQ(line.find_first_not_of(' ', 6), line[7] == '<' ? 7u : 18u);
  }
  EXPECT_EQ(usage_lines[15],
            "    -n <string>   distance norm (EUCLIDEAN, MAX, MIN, OP, RR), default=EUCLIDEAN");
  EXPECT_EQ(
      usage_lines[18],
      "    -e <number>   threshold, default=1 (if negative, a distance plot will be created)");

  const std::vector<std::string> version_lines = lines_of(version_text());
  ASSERT_EQ(version_lines.size(), 2u);
  EXPECT_EQ(version_lines[0], "Velmora, version 1.13z (2006/03/09 12:00:00)");
  EXPECT_FALSE(version_lines[1].empty());
  EXPECT_EQ(version_text().find('$'), std::string::npos);
  EXPECT_EQ(version_text().back(), '\n');
}

// ---------------------------------------------------------------- runs of the binary

const std::regex kTimeLine("\nComputation time: 0 min [0-9]+ sec\n\n");

std::string ten_values() { return "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"; }

TEST(cli_test, help_version_and_empty_command_line) {
  // All three ways of asking for help end with status 0, yet print to stderr, which tells them
  // from --help in the next test.
  const cli_result none = run_rp({});
  const cli_result help = run_rp({"-h"});
  const cli_result query = run_rp({"-?"});
  for (const cli_result* r : {&none, &help, &query}) {
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, usage_text());
  }
  // -V takes effect as soon as it is read: neither the missing input file nor the unknown -x after
  // it is reported.
  const cli_result version = run_rp({"-i", "missing.txt", "-V", "-x"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, version_text());
  EXPECT_EQ(version.err, "");
}

// --help and --version write to stdout: --help the usage text and then one line for each entry
// of the long-option table (read from its source, so that an option added there without its
// help text is caught), --version the -V text and the other two version strings.
TEST(cli_test, long_help_and_version_on_stdout) {
  const cli_result help = run_rp({"-i", "a.txt", "--help", "-x"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, help_text());
  ASSERT_EQ(help.out.substr(0, usage_text().size()), usage_text());
  EXPECT_NE(help.out.find("\n    --rr <number>  "), std::string::npos);
  EXPECT_NE(help.out.find("\n    -f PNG  "), std::string::npos);

  const std::string source = read_file(std::string(RP_SOURCE_DIR) + "/src/cli/options.cpp");
  // Takes the table's text from its name up to the first "};" after it; a renamed table fails the
  // assertion below and does not leave the loop with nothing to check.
  const size_t table = source.find("kLongOptions[] = {");
  ASSERT_NE(table, std::string::npos);
  const std::string body = source.substr(table, source.find("};", table) - table);
  // An entry {"rr", required_argument gives the name rr and a value; one with no_argument gives a
  // bare flag. Names may hold only small letters and hyphens to be found.
  const std::regex entry("\\{\"([a-z-]+)\", (no|required)_argument");
  const std::vector<std::string> lines = lines_of(help.out);
  int listed = 0;
  for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it) {
    const std::string name = (*it)[1];
    const bool takes_value = (*it)[2] == "required";
    SCOPED_TRACE("--" + name);
    ++listed;
    // "    --name <arg>   text[, default=value]": an argument exactly when the option takes
    // one, then a text; a default for every option that takes a value.
    const std::regex line("    --" + name + (takes_value ? " <[^ ]+>" : "") + "  +[^ ].*" +
                          (takes_value ? ", default=[^ ].*" : ""));
    // Exactly one: zero means an option without help text or with text of the wrong shape, two a
    // doubled line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return std::regex_match(l, line); }),
              1);
    // What --help lists the program takes.
    const parse_result r = parse_options({"rp", "--" + name + (takes_value ? "=1" : "")});
    // The value 1 need not suit the option; only a usage error fails here, as it would show that
    // the parser does not know the name or disagrees about its argument.
    EXPECT_NE(r.action, cli_action::usage_error) << r.error;
  }
  // Guards the loop itself: should the expression stop matching the table, it would check nothing
  // and still pass.
  EXPECT_GE(listed, 17);

  const cli_result version = run_rp({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out,
            version_text() +
                "Usage text: version 1.13z2 (2006/03/09 12:00:00)\n"
                "TIFF images: Velmora 1.14 (2006/03/08 15:21:44), rp developers 2025\n");
  // Written to a full disk: the failure is reported and fails the run.
  for (const char* option : {"--help", "--version"}) {
    // run_binary sends stdout to a file of its own, so a shell is needed to redirect it again.
    // Writes to /dev/full fail with a full disk error.
    const cli_result full = run_binary("/bin/sh", {"-c", std::string(RP_BINARY) + " " + option + " > /dev/full"});
    EXPECT_EQ(full.status, 1) << option;
    EXPECT_EQ(full.err, "ERROR: could not write the standard output\n") << option;
  }
}

TEST(cli_test, full_run_report_and_outputs) {
  temp_dir dir;
  write_file(dir.file("a.txt"), ten_values());
  const cli_result r =
      run_rp({"-i", "a.txt", "-m", "2", "-e", "1e-5", "-r", "rp.txt", "-p", "l.txt", "-q", "v.txt"},
             dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head = "Used file: " + B + "a.txt" + N +
                           " (10 data points in 1 column read).\n"
                           "Used parameters: embedding dimension       m = 2\n"
                           "                 embedding delay           t = 1\n"
                           "                 recurrence threshold      e = 1e-05\n"
                           "                 Theiler window            w = 1\n"
                           "                 minimal diagonal line l_min = 2\n"
                           "                 minimal vertical line v_min = 2\n"
                           "                 Euclidean norm used \n";
  // An ASSERT, since substr(head.size()) throws if the output is shorter than the head.
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  std::smatch time;
  // Needs a name of its own: the match results hold iterators into this string, which
  // time.suffix() reads later.
  const std::string rest = r.out.substr(head.size());
  ASSERT_TRUE(std::regex_search(rest, time, kTimeLine)) << rest;
  const std::string after = time.suffix();
  EXPECT_EQ(after.find("Recurrence quantification analysis:\n"), 0u) << after;
  EXPECT_NE(after.find("Write recurrence points to file (ASCII): " + B + "rp.txt" + N + "\n"),
            std::string::npos);
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos);
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos);
  for (const char* name : {"rp.txt", "l.txt", "v.txt"}) {
    EXPECT_TRUE(file_exists(dir.file(name))) << name;
  }
  // 9 embedded vectors: one histogram line per length
  EXPECT_EQ(lines_of(read_file(dir.file("l.txt"))).size(), 9u);
}

TEST(cli_test, silent_run_prints_nothing_and_writes_everything) {
  temp_dir dir;
  write_file(dir.file("a.txt"), ten_values());
  const cli_result r = run_rp({"-s", "-i", "a.txt", "-r", "rp.tif", "-f", "TIF", "-p", "l.txt",
                               "-c", "-q", "v.txt", "-o", "rqa.txt"},
                              dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* name : {"rp.tif", "l.txt", "v.txt", "rqa.txt"}) {
    EXPECT_TRUE(file_exists(dir.file(name))) << name;
  }
  // The first two bytes "II" mark a TIFF in little-endian byte order; a big-endian one would begin
  // with "MM".
  EXPECT_EQ(read_file(dir.file("rp.tif")).substr(0, 2), "II");  // a TIFF image
}

TEST(cli_test, results_file_gets_one_header) {
  temp_dir dir;
  write_file(dir.file("a.txt"), ten_values());
  // Both runs write to the same rqa.txt. The second finds the file there and appends its row
  // without a header, so three lines result: the header and two equal rows.
  for (int run = 0; run < 2; ++run) {
    const cli_result r = run_rp({"-i", "a.txt", "-o", "rqa.txt", "-d", ";"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // With -o the measures go to the file and their block leaves the console; the run without -o
    // in full_run_report_and_outputs prints it.
    EXPECT_EQ(r.out.find("Recurrence quantification analysis:"), std::string::npos);
    EXPECT_NE(r.out.find("Write RQA results to file: " + B + "rqa.txt" + N + "\n"),
              std::string::npos);
  }
  const std::vector<std::string> lines = lines_of(read_file(dir.file("rqa.txt")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 8), "#RR;DET;");
  EXPECT_EQ(lines[1], lines[2]);
}

TEST(cli_test, two_series_and_the_J_rule) {
  temp_dir dir;
  write_file(dir.file("a.txt"), ten_values());
  write_file(dir.file("b.txt"), "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n");
  struct row {
    std::vector<std::string> args;
    std::string used;     // the used-files line
    std::string suffix;   // end of the norm line
    std::string warning;  // stderr
  };
  const std::string files = "Used files: " + B + "a.txt" + N + " and " + B;
  // In the third row "none" is kept as the second name and gives a cross plot, although no such
  // file exists here. In the last, -J has no second series, so it is dropped with a warning and
  // the run goes on as a plain recurrence plot.
  const std::vector<row> rows = {
      {{"-j", "b.txt"}, files + "b.txt" + N, "used (compute cross recurrence plot)\n", ""},
      {{"-J", "-j", "b.txt"}, files + "b.txt" + N, "used (compute joint recurrence plot)\n", ""},
      {{"-j", "none"}, files + "none" + N, "used (compute cross recurrence plot)\n", ""},
      {{"-J"},
       "Used file: " + B + "a.txt" + N,
       "used \n",
       "WARNING: ignore -J option (2nd data missed)\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args = {"-i", "a.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(c.used + " (10 data points in 1 column read).\n"), 0u) << r.out;
    EXPECT_NE(r.out.find(c.suffix), std::string::npos) << r.out;
    EXPECT_EQ(r.err.substr(0, c.warning.size()), c.warning);
  }
}

TEST(cli_test, input_warnings_keep_the_run_going) {
  temp_dir dir;
  write_file(dir.file("a.csv"), "1,2\n3,4\n5,6\n7,8\nend,9\n");
  // Silent mode still shows warnings; CSV values all count with -D ,.
  const cli_result r = run_rp({"-s", "-i", "a.csv", "-D", ",", "-e", "0,5", "-n", "Max"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  // Options first, in command line order, then the data: a comma is no decimal point, and norm
  // names are matched with their case.
  EXPECT_EQ(lines[0].find("WARNING: option -e: \"0,5\""), 0u) << lines[0];
  EXPECT_EQ(lines[1].find("WARNING: option -n: "), 0u) << lines[1];
  EXPECT_EQ(lines[2].find("WARNING: a.csv, line 5: reading stopped at \"end\""), 0u) << lines[2];

  const cli_result loud = run_rp({"-i", "a.csv", "-D", ","}, dir.path);
  EXPECT_EQ(loud.out.find("Used file: " + B + "a.csv" + N + " (8 data points in 2 columns read)"),
            0u);
}

// Every input error: its message, status 1, nothing on stdout, no output file.
TEST(cli_test, input_errors) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> err;  // stderr lines; one ending in "..." matches as a prefix
  };
  // The sample count needed is (m - 1) * t + 1: m = 3 and t = 4 need 9, and short.txt holds 3.
  // With m and t both 2147483647 the product is about 4.6e18, which fits in 64 bits but not in 32.
  // The row with -J and m = 0 shows that the warning about -J comes before the range check.
  const std::vector<row> rows = {
      {{"-s"}, {"ERROR: no input file given"}},
      {{"-i", "none"}, {"ERROR: no input file given"}},
      {{"-i", "missing.txt"}, {"ERROR: could not open file missing.txt"}},
      {{"-i", "a.txt", "-j", "missing.txt"}, {"ERROR: could not open file missing.txt"}},
      {{"-i", "a.txt", "-j", "two_cols.txt"},
       {"ERROR: number of columns in input data series does not match"}},
      {{"-i", "a.txt", "-j", "short.txt"}, {"ERROR: length of input data series does not match"}},
      {{"-i", "empty.txt"}, {"ERROR: length of data is zero"}},
      {{"-i", "header.txt"}, {"WARNING: header.txt, line 1: ...", "ERROR: length of data is zero"}},
      {{"-i", "blank_first.txt"}, {"ERROR: the first line of blank_first.txt holds no column..."}},
      {{"-i", "a.txt", "-m", "0"}, {"ERROR: embedding dimension m = 0 ..."}},
      // the ranges are checked before any file is opened
      {{"-i", "missing.txt", "-t", "-1"}, {"ERROR: embedding delay t = -1 ..."}},
      {{"-i", "a.txt", "-w", "-1"}, {"ERROR: Theiler window w = -1 ..."}},
      {{"-i", "a.txt", "-l", "-1"}, {"ERROR: minimal diagonal line l_min = -1 ..."}},
      {{"-i", "a.txt", "-v", "-1"}, {"ERROR: minimal vertical line v_min = -1 ..."}},
      {{"-i", "a.txt", "-J", "-m", "0"},
       {"WARNING: ignore -J option (2nd data missed)", "ERROR: embedding dimension m = 0 ..."}},
      {{"-i", "short.txt", "-m", "3", "-t", "4"},
       {"ERROR: the data holds 3 samples, too few for m = 3 and t = 4, which need at least 9..."}},
      {{"-i", "a.txt", "-m", "2147483647", "-t", "2147483647"}, {"ERROR: the data holds 10 ..."}},
      {{"-i", "three_cols.txt", "-D", " ", "-n", "OP", "-m", "4"},
       {"ERROR: order patterns allow at most 10 values per embedded vector, but m * columns = "
        "4 * 3 = 12; lower -m or use fewer columns"}},
  };
  temp_dir dir;
  write_file(dir.file("a.txt"), ten_values());
  write_file(dir.file("two_cols.txt"), "1\t2\n3\t4\n5\t6\n7\t8\n9\t10\n");
  write_file(dir.file("short.txt"), "1\n2\n3\n");
  // Six rows, more than the four that m = 4 needs at delay 1, so the order pattern limit is what
  // fails, not the length.
  write_file(dir.file("three_cols.txt"), "1 2 3\n4 5 6\n7 8 9\n1 3 2\n3 2 1\n6 5 4\n");
  write_file(dir.file("empty.txt"), "");
  // The first line holds no number, so reading stops before any value: a warning, then the zero
  // length error. In blank_first.txt the numbers come later, but an empty first line gives no
  // column count.
  write_file(dir.file("header.txt"), "x\ty\n1\t2\n");
  write_file(dir.file("blank_first.txt"), "\n1\n2\n");
  // Added to each row, so that a run which went on past its error would leave a file behind.
  const std::vector<std::string> outputs = {"-r", "rp.txt", "-p", "l.txt",
                                            "-q", "v.txt",  "-o", "rqa.txt"};
  for (const row& c : rows) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), outputs.begin(), outputs.end());
    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> got = lines_of(r.err);
    ASSERT_EQ(got.size(), c.err.size()) << r.err;
    // Each row expects at least one line, so after the size check r.err is not empty and back() is
    // allowed.
    EXPECT_EQ(r.err.back(), '\n');
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string& want = c.err[i];
      const size_t dots = want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0
                              ? want.size() - 3
                              : std::string::npos;
      if (dots == std::string::npos) {
        EXPECT_EQ(got[i], want);
      } else {
        EXPECT_EQ(got[i].substr(0, dots), want.substr(0, dots));
      }
    }
    for (const char* name : {"rp.txt", "l.txt", "v.txt", "rqa.txt"}) {
      EXPECT_FALSE(file_exists(dir.file(name))) << name;
    }
  }
}

TEST(cli_test, command_line_faults_exit_2_with_usage) {
  // Fragments only, looked for anywhere in the first line of stderr. a.txt is not created here;
  // the fault is reported ahead of the missing file.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"-i", "a.txt", "-m"}, "requires an argument -- 'm'"},
      {{"-i", "a.txt", "stray"}, "\"stray\""},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.second);
    const cli_result r = run_rp(c.first);
    // 2 sets a wrong command line apart from status 1, which the input errors above give.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const size_t nl = r.err.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_NE(r.err.substr(0, nl).find(c.second), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(nl + 1), usage_text());
  }
}

TEST(cli_test, unwritable_output_is_skipped_and_fails_the_run) {
  temp_dir dir;
  write_file(dir.file("a.txt"), ten_values());
  // The folder "no" is not created, so the two files in it cannot be opened; the other two outputs
  // are still written, and status 1 tells of the loss.
  const cli_result r = run_rp(
      {"-s", "-i", "a.txt", "-r", "no/rp.txt", "-p", "no/l.txt", "-q", "v.txt", "-o", "rqa.txt"},
      dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no/rp.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ERROR: could not open no/l.txt\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("no/l.txt"), r.err.rfind("no/l.txt"));  // reported once
  EXPECT_TRUE(file_exists(dir.file("v.txt")));
  EXPECT_TRUE(file_exists(dir.file("rqa.txt")));
}

TEST(cli_test, reference_build_gives_the_same_outputs) {
  temp_dir dir;
  std::string series;
  // Values 0.0 to 10.0 in steps of 0.1: i = 1, 2, 3 give 3.7, 7.4 and 1.0. The sequence repeats
  // after 101 samples, so the plot has a long diagonal line at that distance.
  for (int i = 0; i < 200; ++i) series += std::to_string((i * 37) % 101 / 10.0) + "\n";
  write_file(dir.file("a.txt"), series);
  const cli_result fast = run_rp({"-s", "-i", "a.txt", "-m", "3", "-e", "2", "-r", "fast.txt", "-p",
                                  "fast_l.txt", "-o", "fast_rqa.txt"},
                                 dir.path);
  const cli_result ref = run_binary(RP_REFERENCE_BINARY,
                                    {"-s", "-i", "a.txt", "-m", "3", "-e", "2", "-r", "ref.txt",
                                     "-p", "ref_l.txt", "-o", "ref_rqa.txt"},
                                    dir.path);
  // Checked first, as read_file gives an empty string for a missing file and two missing files
  // would compare equal.
  EXPECT_EQ(fast.status, 0);
  EXPECT_EQ(ref.status, 0);
  EXPECT_EQ(read_file(dir.file("fast.txt")), read_file(dir.file("ref.txt")));
  EXPECT_EQ(read_file(dir.file("fast_l.txt")), read_file(dir.file("ref_l.txt")));
  EXPECT_EQ(read_file(dir.file("fast_rqa.txt")), read_file(dir.file("ref_rqa.txt")));
}

}  // namespace
