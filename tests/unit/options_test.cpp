// The option scan as a pure function, and the range checks made before and after reading.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The program name goes in front because the option scan expects a whole argument vector, as main
// receives it. The words are taken by value so that they can be changed here.
parse_result parse(std::vector<std::string> words) {
  words.insert(words.begin(), "rp");
  return parse_options(words);
}

// Every setting in one line, so a table row that changes one setting also proves that
// nothing else moved.
std::string describe(const run_settings& s) {
  // Comparing text lets a NaN threshold match an expected NaN, which float equality would not. The
  // stream prints e to six significant digits, so smaller differences go unseen. A setting that is
  // not printed here is not checked by the tables, so a new one has to be added.
  std::ostringstream o;
  o << "i=" << s.data_file << " j=" << s.second_file << " r=" << s.rp_file << " o=" << s.rqa_file
    << " p=" << s.histl_file << " q=" << s.histv_file << " D=[" << s.data_delimiter << "] d=["
    << s.rqa_delimiter << "] f=" << static_cast<int>(s.format) << " n=" << s.scan.norm
    << " type=" << s.scan.kind << " m=" << s.scan.m << " t=" << s.scan.t << " e=" << s.scan.e << " w=" << s.scan.w
    << " l=" << s.scan.l_min << " v=" << s.scan.v_min << " c=" << s.cumulative << " s=" << s.silent
    << " req=" << s.rp_requested;
  return o.str();
}

TEST(options_test, defaults) {
  const parse_result r = parse({"-i", "a.txt"});
  ASSERT_EQ(r.action, cli_action::run);
  EXPECT_TRUE(r.warnings.empty());
  run_settings expected;
  expected.data_file = "a.txt";
  EXPECT_EQ(describe(r.settings), describe(expected));
  // The comparison above has the defaults of run_settings on both sides and would still hold if
  // one of them changed. These three lines pin the actual values.
  EXPECT_EQ(expected.data_delimiter, "\t");
  EXPECT_EQ(expected.rqa_delimiter, "\t");
  EXPECT_EQ(expected.scan.e, 1.0f);
}

// One command line with its effect: the change is applied to fresh defaults and the result must
// equal the parsed settings. A case expects either no warning or exactly one.
struct settings_case {
  std::vector<std::string> args;
  std::function<void(run_settings&)> change;  // applied to the defaults
  std::vector<std::string> warning_has;       // empty: no warning; else all in one warning
};

TEST(options_test, settings_table) {
  // A rejected keyword leaves the earlier choice standing, so "-f tif -f Png" stays TIF and the
  // warning names it. The expected w for 99999999999 is computed, not written out, because it
  // depends on the width of long: 64 bits narrow to 1215752191 in a 32-bit int, while 32 bits stop
  // at 2147483647.
  const std::vector<settings_case> cases = {
      // text options, detached and attached
      {{"-i", "data.txt"}, [](run_settings& s) { s.data_file = "data.txt"; }, {}},
      {{"-idata.txt"}, [](run_settings& s) { s.data_file = "data.txt"; }, {}},
      {{"-o", "r.txt", "-p", "l.txt", "-q", "v.txt"},
       [](run_settings& s) {
         s.rqa_file = "r.txt";
         s.histl_file = "l.txt";
         s.histv_file = "v.txt";
       },
       {}},
      {{"-D", ",", "-d", ", "},
       [](run_settings& s) {
         s.data_delimiter = ",";
         s.rqa_delimiter = ", ";
       },
       {}},
      {{"-sc"},
       [](run_settings& s) {
         s.silent = true;
         s.cumulative = true;
       },
       {}},
      // -r always marks the plot as requested, even for "none"
      {{"-r", "rp.txt"},
       [](run_settings& s) {
         s.rp_file = "rp.txt";
         s.rp_requested = true;
       },
       {}},
      {{"-r", "none"}, [](run_settings& s) { s.rp_requested = true; }, {}},
      // kind of plot
      {{"-j", "b.txt"},
       [](run_settings& s) {
         // A second file alone turns the plot into a cross plot; the "none" row below shows that
         // giving -j does so even when it names no file.
         s.second_file = "b.txt";
         s.scan.kind = CRP;
       },
       {}},
      {{"-j", "none"}, [](run_settings& s) { s.scan.kind = CRP; }, {}},
      {{"-J", "-j", "b.txt"},
       [](run_settings& s) {
         // -J wins in either order: here the later -j must not turn the joint plot back into a
         // cross plot, and in the next case the later -J must override it.
         s.second_file = "b.txt";
         s.scan.kind = JRP;
       },
       {}},
      {{"-j", "b.txt", "-J"},
       [](run_settings& s) {
         s.second_file = "b.txt";
         s.scan.kind = JRP;
       },
       {}},
      {{"-J"}, [](run_settings& s) { s.scan.kind = JRP; }, {}},
      // format keywords: three-letter prefix, upper or lower case only
      {{"-f", "tiff"}, [](run_settings& s) { s.format = rp_format::tif; }, {}},
      {{"-f", "TIF"}, [](run_settings& s) { s.format = rp_format::tif; }, {}},
      {{"-fTIF"}, [](run_settings& s) { s.format = rp_format::tif; }, {}},
      {{"-f", "TIF", "-f", "ascii"}, [](run_settings&) {}, {}},
      {{"-f", "TIF", "-f", "ASCII"}, [](run_settings&) {}, {}},
      {{"-f", "Tif"}, [](run_settings&) {}, {"-f", "\"Tif\"", "ASCII"}},
      {{"-f", "tif", "-f", "png"}, [](run_settings& s) { s.format = rp_format::png; }, {}},
      {{"-f", "PNG"}, [](run_settings& s) { s.format = rp_format::png; }, {}},
      {{"-f", "pngs"}, [](run_settings& s) { s.format = rp_format::png; }, {}},
      {{"-f", "tif", "-f", "Png"},
       [](run_settings& s) { s.format = rp_format::tif; },
       {"-f", "\"Png\"", "(use ASCII, TIF or PNG)", "TIF"}},
      // norm keywords: prefixes for three letters, whole word for OP and RR
      {{"-n", "euclidean"}, [](run_settings&) {}, {}},
      {{"-n", "MAXIMUM"}, [](run_settings& s) { s.scan.norm = MAX; }, {}},
      {{"-n", "min"}, [](run_settings& s) { s.scan.norm = MIN; }, {}},
      {{"-n", "OP"}, [](run_settings& s) { s.scan.norm = OP; }, {}},
      {{"-nop"}, [](run_settings& s) { s.scan.norm = OP; }, {}},
      {{"-n", "rr"}, [](run_settings& s) { s.scan.norm = norm::RR; }, {}},
      {{"-n", "correlation"}, [](run_settings& s) { s.scan.norm = COR; }, {}},
      {{"-n", "cosine"}, [](run_settings& s) { s.scan.norm = COS; }, {}},
      {{"-n", "TANIMOTO"}, [](run_settings& s) { s.scan.norm = TAN; }, {}},
      {{"-n", "ops"}, [](run_settings&) {}, {"-n", "\"ops\"", "Euclidean norm"}},
      {{"-n", "Op"}, [](run_settings&) {}, {"-n", "\"Op\""}},
      {{"-n", "RRR"}, [](run_settings&) {}, {"\"RRR\""}},
      {{"-n", "MAX", "-n", "Max"},
       [](run_settings& s) { s.scan.norm = MAX; },
       {"\"Max\"", "maximum norm"}},
      // numbers: both getopt forms, last one wins, atoi/atof values with a warning
      {{"-m3", "-t", "2", "-w", "0", "-l", "3", "-v", "4"},
       [](run_settings& s) {
         // The zeros and small values are taken as they stand, without a warning; whether they are
         // in range is left to check_parameters.
         s.scan.m = 3;
         s.scan.t = 2;
         s.scan.w = 0;
         s.scan.l_min = 3;
         s.scan.v_min = 4;
       },
       {}},
      {{"-m", "2", "-m", "5"}, [](run_settings& s) { s.scan.m = 5; }, {}},
      {{"-e", "0.5"}, [](run_settings& s) { s.scan.e = 0.5f; }, {}},
      {{"-e", "1e-5"}, [](run_settings& s) { s.scan.e = 1e-5f; }, {}},
      {{"-e", "-1"}, [](run_settings& s) { s.scan.e = -1.0f; }, {}},
      {{"-m", "2.7"}, [](run_settings& s) { s.scan.m = 2; }, {"-m", "\"2.7\"", "whole", "m = 2"}},
      {{"-m", " 4 "}, [](run_settings& s) { s.scan.m = 4; }, {}},
      {{"-e", "inf"}, [](run_settings& s) { s.scan.e = INFINITY; }, {}},
      {{"-e", "nan"}, [](run_settings& s) { s.scan.e = NAN; }, {"-e", "not a number"}},
      {{"-e", "abc"}, [](run_settings& s) { s.scan.e = 0; }, {"-e", "\"abc\"", "e = 0"}},
      {{"-e", "0,5"}, [](run_settings& s) { s.scan.e = 0; }, {"-e", "\"0,5\""}},
      {{"-t", ""}, [](run_settings& s) { s.scan.t = 0; }, {"-t", "\"\""}},
      {{"-l", "x"}, [](run_settings& s) { s.scan.l_min = 0; }, {"-l", "l_min = 0"}},
      {{"-v", "3x"}, [](run_settings& s) { s.scan.v_min = 3; }, {"-v", "v_min = 3"}},
      {{"-w", "99999999999"},
       [](run_settings& s) { s.scan.w = static_cast<int>(std::strtol("99999999999", nullptr, 10)); },
       {"-w", "\"99999999999\"", "int range"}},
      {{"-e", "1e39"},
       [](run_settings& s) { s.scan.e = static_cast<float>(std::atof("1e39")); },
       {"-e", "\"1e39\"", "float range"}},
  };
  for (const settings_case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const parse_result r = parse(c.args);
    // Doubtful values still lead to a run, with a warning; none of these lines may end in a usage
    // error.
    ASSERT_EQ(r.action, cli_action::run);
    run_settings expected;
    c.change(expected);
    EXPECT_EQ(describe(r.settings), describe(expected));
    if (c.warning_has.empty()) {
      // front() is evaluated only when the check fails, that is, when there is at least one
      // warning to show.
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    } else {
      // This has to stop the test on failure, since the loop below reads warnings[0]. It also
      // makes sure that one mistake gives one warning, which must hold every listed part.
      ASSERT_EQ(r.warnings.size(), 1u);
      for (const std::string& part : c.warning_has) {
        EXPECT_NE(r.warnings[0].find(part), std::string::npos) << r.warnings[0];
      }
    }
  }
}

TEST(options_test, warnings_keep_command_line_order) {
  // The options are given as e, n, m, so warnings sorted by letter or grouped by type of option
  // would fail the checks below.
  const parse_result r = parse({"-e", "abc", "-n", "foo", "-m", "1.5"});
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_NE(r.warnings[0].find("-e"), std::string::npos);
  EXPECT_NE(r.warnings[1].find("-n"), std::string::npos);
  EXPECT_NE(r.warnings[2].find("-m"), std::string::npos);
}

// One command line and the way the program should go on from it. The settings are not compared
// here.
struct action_case {
  std::vector<std::string> args;
  cli_action action;
  std::string error_has;  // for usage_error
};

TEST(options_test, actions_table) {
  // The rows after a faulty cluster ("-xs") also prove that the scan starts afresh each time.
  const std::vector<action_case> cases = {
      {{}, cli_action::usage, ""},
      {{"-h"}, cli_action::usage, ""},
      {{"-?"}, cli_action::usage, ""},
      {{"-V"}, cli_action::version, ""},
      {{"-i", "missing.txt", "-V"}, cli_action::version, ""},
      // -V and -h end the scan where they stand: a later fault is never seen
      {{"-V", "-x"}, cli_action::version, ""},
      {{"-h", "-i"}, cli_action::usage, ""},
      {{"-sV"}, cli_action::version, ""},
      {{"-e", "abc", "-V"}, cli_action::version, ""},
      {{"-xs"}, cli_action::usage_error, "invalid option -- 'x'"},
      {{"-s"}, cli_action::run, ""},
      {{"-i"}, cli_action::usage_error, "requires an argument -- 'i'"},
      {{"-s", "-m"}, cli_action::usage_error, "requires an argument -- 'm'"},
      {{"data.txt"}, cli_action::usage_error, "\"data.txt\""},
      {{"-i", "a.txt", "b.txt", "-s"}, cli_action::usage_error, "\"b.txt\""},
      {{"-i", "a.txt", "--", "-s"}, cli_action::usage_error, "\"-s\""},
      {{"-i", "a.txt", "--"}, cli_action::run, ""},
      // a value that looks like an option is still the value
      {{"-i", "-s"}, cli_action::run, ""},
      // long options
      {{"--help"}, cli_action::help, ""},
      {{"-i", "a.txt", "--he", "-x"}, cli_action::help, ""},
      {{"--version"}, cli_action::versions, ""},
      {{"-i", "a.txt", "--vers"}, cli_action::versions, ""},
      {{"--frobnicate"}, cli_action::usage_error, "unrecognized option '--frobnicate'"},
      {{"--help=yes"}, cli_action::usage_error, "unrecognized option '--help=yes'"},
  };
  for (const action_case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // A parse must not depend on the one before it, as the rows run one after another in the same
    // process.
    const parse_result r = parse(c.args);
    EXPECT_EQ(r.action, c.action);
    // Warnings belong to a run only: in "-e abc -V" the bad number has already been met when -V
    // ends the scan, and its warning must still be dropped.
    if (c.action != cli_action::run) {
      EXPECT_TRUE(r.warnings.empty());
    }
    if (c.action == cli_action::usage_error) {
      EXPECT_NE(r.error.find(c.error_has), std::string::npos) << r.error;
      // The error has to be a single line without a newline at its end.
      EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
  }
  // The table row shows only that "-i -s" runs; this shows that "-s" was taken as the file name.
  EXPECT_EQ(parse({"-i", "-s"}).settings.data_file, "-s");
}

TEST(options_test, parameter_checks_name_the_option) {
  struct row {
    std::function<void(run_settings&)> change;
    std::string error_has;  // empty: accepted
  };
  // m and t must be at least 1, while w, l_min and v_min may be 0 but not negative. INT_MIN is
  // there because a check that first computes m - 1 would overflow on it.
  const std::vector<row> rows = {
      {[](run_settings&) {}, ""},
      {[](run_settings& s) {
         s.scan.w = 0;
         s.scan.l_min = 0;
         s.scan.v_min = 0;
       },
       ""},
      {[](run_settings& s) { s.scan.m = 0; }, "-m"},
      {[](run_settings& s) { s.scan.m = INT_MIN; }, "-m"},
      {[](run_settings& s) { s.scan.t = 0; }, "-t"},
      {[](run_settings& s) { s.scan.w = -1; }, "-w"},
      {[](run_settings& s) { s.scan.l_min = -1; }, "-l"},
      {[](run_settings& s) { s.scan.v_min = -2; }, "-v"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    run_settings s;
    // The change starts from valid defaults, so the value under test is the only one that can be
    // refused.
    rows[i].change(s);
    const std::string error = check_parameters(s);
    if (rows[i].error_has.empty()) {
      EXPECT_EQ(error, "");
    } else {
      // The message must name the option the user typed, not just the field behind it.
      EXPECT_NE(error.find(rows[i].error_has), std::string::npos) << error;
    }
  }
}

TEST(options_test, embedding_checks) {
  struct row {
    int m, t;
    norm n;
    // Counts the values of all columns together; the number of samples is this divided by ncols,
    // with the remainder dropped.
    int64_t nvalues;
    int ncols;
    std::string error_has;  // empty: accepted
  };
  // One vector needs (m - 1) * t + 1 samples, so m = 5 and t = 3 need 4 * 3 + 1 = 13. Order
  // patterns have a further limit on m * ncols: 10 * 1 and 5 * 2 pass, 11 * 1 and 4 * 3 do not,
  // though the Euclidean norm accepts the same 12.
  const std::vector<row> rows = {
      {5, 3, EUCLIDEAN, 13, 1, ""},             // exactly one embedded vector
      {5, 3, EUCLIDEAN, 12, 1, "at least 13"},  // none
      {3, 2, EUCLIDEAN, 10, 2, ""},             // 5 samples of 2 columns, 5 needed
      {3, 2, EUCLIDEAN, 9, 2, "at least 5"},    // the odd value is no sample: 4 samples
      {1, 1, EUCLIDEAN, 1, 1, ""},
      {INT_MAX, INT_MAX, EUCLIDEAN, 1000, 1, "-m or -t"},  // (m-1)*t overflows 32 bits
      {10, 1, OP, 100, 1, ""},
      {5, 1, OP, 100, 2, ""},
      {11, 1, OP, 100, 1, "-m"},
      {4, 1, OP, 100, 3, "12"},
      {4, 1, EUCLIDEAN, 100, 3, ""},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    run_settings s;
    s.scan.m = rows[i].m;
    s.scan.t = rows[i].t;
    s.scan.norm = rows[i].n;
    // check_parameters is not called first, so the rows themselves keep m and t at 1 or more.
    const std::string error = check_embedding(s, rows[i].nvalues, rows[i].ncols);
    if (rows[i].error_has.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(rows[i].error_has), std::string::npos) << error;
    }
  }
}

}  // namespace
