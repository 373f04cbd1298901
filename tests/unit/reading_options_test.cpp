// Everyday files read with the long reading options, --strict refusals, the hints that name
// those options, the file-name and picture-option warnings, and NO_COLOR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/cli_run.h"

namespace {


// Two series of 60 samples, and the same numbers as the files that tools write.
struct series {
  // Both hold one value per sample and must keep the same length, since text() runs over the size
  // of a and indexes b with it.
  std::vector<double> a, b;
  // The two series differ from the first sample on (a starts at 0, b at 1), so a swapped or
  // dropped column has different numbers to work with.
  series() {
    for (int i = 0; i < 60; ++i) {
      a.push_back(std::sin(0.37 * i) + 0.01 * i);
      b.push_back(std::cos(0.23 * i));
    }
  }
  // One line per sample, the columns given by `row`.
  template <class Row>
  std::string text(Row row) const {
    std::string s;
    // The longest line any caller writes here is the pair of %.18e numbers: up to 25 characters
    // each, a blank and a newline, 52 in all. A wider format has to stay below 128 or snprintf
    // cuts the line and its newline.
    char buf[128];
    for (size_t i = 0; i < a.size(); ++i) {
      // row must leave a terminated string in buf, because the next line appends up to the
      // terminator. It also gets the sample index, for files that carry a time column.
      row(buf, sizeof buf, static_cast<int>(i), a[i], b[i]);
      s += buf;
    }
    return s;
  }
};

// The results file of a silent run: header and one row of every measure.
std::string results_of(const temp_dir& dir, std::vector<std::string> args) {
  // Each call writes the same res.txt. Removing it first keeps a run that writes nothing from
  // passing with the results of the run before.
  std::remove(dir.file("res.txt").c_str());
  // The embedding and threshold are fixed here for every call, so two results can differ only
  // through the data and the reading options in args. The relative file names work because the run
  // gets dir.path as its folder.
  args.insert(args.end(), {"-s", "-m", "2", "-t", "2", "-e", "0.4", "-o", "res.txt"});
  const cli_result r = run_rp(args, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  // An early stop in the data only warns and still ends with status 0, so the empty stderr is what
  // shows that the file was read without complaint.
  EXPECT_EQ(r.err, "");
  return read_file(dir.file("res.txt"));
}

}  // namespace

// Files as NumPy, spreadsheets, loggers and R write them, each read with the options that
// suit it, give the measures of the same numbers in the plain format.
TEST(reading_options_test, everyday_files_read_as_their_clean_twins) {
  const series s;
  temp_dir dir;
  // a.txt and ab.txt are the plain twins, one value per line and two tab-separated columns. Their
  // results become the expected values; the files after them hold the same series in other
  // layouts.
  write_file(dir.file("a.txt"), s.text([](char* o, size_t n, int, double a, double) {
    std::snprintf(o, n, "%.9g\n", a);
  }));
  write_file(dir.file("ab.txt"), s.text([](char* o, size_t n, int, double a, double b) {
    std::snprintf(o, n, "%.9g\t%.9g\n", a, b);
  }));
  // Holds the columns in reverse order, which --columns 2,1 has to turn back; reading them as they
  // stand would embed b before a.
  write_file(dir.file("ba.txt"), s.text([](char* o, size_t n, int, double a, double b) {
    std::snprintf(o, n, "%.9g\t%.9g\n", b, a);
  }));
  write_file(dir.file("savetxt.txt"), s.text([](char* o, size_t n, int, double a, double b) {
    std::snprintf(o, n, "%.18e %.18e\n", a, b);
  }));
  // Needs three options at once: -D for the commas, --skip 1 for the header line, and --columns 2
  // because the first column is only the sample number. The lines end in CRLF as well.
  write_file(dir.file("header.csv"),
             "time,x\r\n" + s.text([](char* o, size_t n, int i, double a, double) {
               std::snprintf(o, n, "%d,%.9g\r\n", i, a);
             }));
  // The same layout as header.csv without header, commas or CRLF, so --columns 2 is enough by
  // itself.
  write_file(dir.file("time.txt"), s.text([](char* o, size_t n, int i, double a, double) {
    std::snprintf(o, n, "%d\t%.9g\n", i, a);
  }));
  // Comment lines stand at the top, indented, in the middle and at the end, with empty lines
  // between, so skipping only a leading block would not be enough.
  write_file(dir.file("commented.txt"),
             "# logger 2.1\n  # columns: a b\n\n" +
                 s.text([](char* o, size_t n, int i, double a, double b) {
                   // Sample 30 gets a comment line in front of it. Both formats take the same two
                   // numbers, so one argument list serves either.
                   std::snprintf(o, n, i == 30 ? "# pause\n%.9g\t%.9g\n" : "%.9g\t%.9g\n", a, b);
                 }) +
                 "\n# end\n");
  // Odd samples have leading blanks and a tab with blanks around it; even ones have two tabs and
  // trailing blanks. Runs of mixed blanks must therefore count as one separator, and those at the
  // line's ends as none.
  write_file(dir.file("r_table.txt"), s.text([](char* o, size_t n, int i, double a, double b) {
    std::snprintf(o, n, i % 2 ? "  %.9g \t  %.9g\n" : "%.9g\t\t%.9g  \n", a, b);
  }));

  const std::string one = results_of(dir, {"-i", "a.txt"});
  const std::string two = results_of(dir, {"-i", "ab.txt"});
  // If one and two columns gave the same measures, the table below could not tell whether a column
  // had been lost, so the test stops here.
  ASSERT_NE(one, two);
  struct row {
    std::vector<std::string> args;
    // A reference to one or two above, which both outlive the table; a temporary string must not
    // be put here.
    const std::string& expected;
  };
  const std::vector<row> rows = {
      {{"-i", "savetxt.txt", "--whitespace"}, two},
      {{"-i", "savetxt.txt", "-D", " "}, two},
      {{"-i", "header.csv", "-D", ",", "--skip", "1", "--columns", "2"}, one},
      {{"-i", "time.txt", "--columns", "2"}, one},
      {{"-i", "ba.txt", "--columns", "2,1"}, two},
      {{"-i", "commented.txt", "--comments"}, two},
      {{"-i", "r_table.txt", "--whitespace"}, two},
      {{"-i", "ab.txt", "--strict"}, two},
  };
  for (const row& r : rows) {
    std::string line;
    for (const std::string& a : r.args) line += a + " ";
    SCOPED_TRACE(line);
    // results_of also checks the status and the empty stderr, so a row fails on a warning even
    // when the measures agree.
    EXPECT_EQ(results_of(dir, r.args), r.expected);
  }
  // --columns applies to both files: column 1 of time.txt is the sample number, so the cross
  // plot differs from the plot of a.txt against itself.
  EXPECT_NE(results_of(dir, {"-i", "a.txt", "-j", "time.txt", "--columns", "1"}),
            results_of(dir, {"-i", "a.txt", "-j", "a.txt"}));

  // The report counts what was used.
  const cli_result loud = run_rp({"-i", "header.csv", "-D", ",", "--skip", "1", "--columns", "2"}, dir.path);
  // Runs without -s, since the count stands in the console report. It is 60 and not 61 because the
  // header is skipped, and 1 column because --columns picks one of the two.
  EXPECT_NE(loud.out.find("(60 data points in 1 column read)"), std::string::npos) << loud.out;
}

// --strict: every early stop and every value that would only be warned about is an ERROR that
// names the file, line and text; status 1 and no output file. Bad values of the long options
// are refused with or without it.
TEST(reading_options_test, refusals) {
  temp_dir dir;
  // Seven values, which without embedding options make the 7 vectors that the --range 2:8 rows
  // reach past by one.
  write_file(dir.file("a.txt"), "0.1\n0.5\n0.9\n0.2\n0.6\n0.4\n0.8\n");
  write_file(dir.file("h.txt"), "value\n0.1\n0.5\n");
  write_file(dir.file("nan.txt"), "0.1\n0.5\nnan\n0.9\n");
  // The third row has one column where the first has two; the error must name that row, not the
  // end of the file.
  write_file(dir.file("short.txt"), "1\t2\n3\t4\n5\n7\t8\n");
  write_file(dir.file("blanks.txt"), "1 2\n3 4\n");
  // 1e39 is a well-formed number above the largest float, about 3.4e38, so its message speaks of
  // the range and not of a non-number.
  write_file(dir.file("big.txt"), "1\n2\n1e39\n");
  // The two endings keep two kinds of refusal apart: this one follows bad option values and
  // misleading file names, not_read follows data that stops early.
  const std::string refuses = "; --strict refuses it";
  const std::string not_read = "; --strict refuses a file that is not read to its end";
  const std::string kNoRange =
      " is not a range A:B of vectors counted from 1, A <= B (such as 1:500)";
  struct row {
    std::vector<std::string> args;
    // The whole of stderr, one entry per line and in order, without the newlines.
    std::vector<std::string> err;
  };
  const std::vector<row> rows = {
      {{"-i", "h.txt", "--strict"},
       {"ERROR: h.txt, line 1: reading stopped at \"value\", which is not a number (to read past "
        "it: --skip 1 skips a header, --comments skips '#' lines, -D , reads commas between "
        "numbers)" + not_read}},
      {{"-i", "nan.txt", "--strict"},
       {"ERROR: nan.txt, line 3: reading stopped at \"nan\", which is not a number" + not_read}},
      {{"-i", "short.txt", "--strict"},
       {"ERROR: short.txt, line 3: 1 column where the first row holds 2" + not_read}},
      {{"-i", "blanks.txt", "--strict"},
       {"ERROR: blanks.txt, line 1: reading stopped at \"1 2\", which is not a number (to read "
        "past it: --skip 1 skips a header, --comments skips '#' lines, -D , reads commas between "
        "numbers)" + not_read}},
      {{"-i", "big.txt", "--strict"},
       {"ERROR: big.txt, line 3: reading stopped at \"1e39\", which is out of the "
        "single-precision range" + not_read}},
      {{"-i", "a.txt", "-j", "nan.txt", "--strict"},
       {"ERROR: nan.txt, line 3: reading stopped at \"nan\", which is not a number" + not_read}},
      {{"-i", "a.txt", "-e", "1,5", "--strict"},
       {"ERROR: option -e: \"1,5\" is not a number" + refuses}},
      {{"--strict", "-i", "a.txt", "-e", "abc", "-m", "2.7", "-n", "Max"},
       {"ERROR: option -e: \"abc\" is not a number" + refuses,
        "ERROR: option -m: \"2.7\" is not a whole number" + refuses,
        "ERROR: option -n: unknown norm \"Max\" (use EUCLIDEAN, MAX, MIN, OP, RR, COR, COS or "
        "TAN)" + refuses}},
      {{"-i", "a.txt", "-f", "Png", "-r", "out.png", "--strict"},
       {"ERROR: option -f: unknown format \"Png\" (use ASCII, TIF or PNG)" + refuses,
        "ERROR: the name out.png suggests a PNG picture, but -f ASCII writes a text list of "
        "points into it" + refuses}},
      {{"-i", "a.txt", "-r", "out.tif", "--strict"},
       {"ERROR: the name out.tif suggests a TIFF image, but -f ASCII writes a text list of points "
        "into it" + refuses}},
      {{"-i", "a.txt", "-f", "TIF", "-r", "out.txt", "--strict"},
       {"ERROR: the name out.txt suggests a text file, but -f TIF writes a TIFF image into it" +
        refuses}},
      {{"-i", "a.txt", "--max-side", "10", "--strict"},
       {"ERROR: --picture, --origin and --max-side only shape -f PNG pictures; -f ASCII ignores "
        "them" + refuses}},
      // bad values of the long options, with or without --strict
      {{"-i", "a.txt", "--skip", "-1"},
       {"ERROR: option --skip: \"-1\" is not a whole number from 0 to 2147483647"}},
      {{"-i", "a.txt", "--skip", "one"},
       {"ERROR: option --skip: \"one\" is not a whole number from 0 to 2147483647"}},
      {{"-i", "a.txt", "--columns", "0"},
       {"ERROR: option --columns: \"0\" is not a list of column numbers from 1 up, separated by "
        "commas (such as 2 or 2,3)"}},
      {{"-i", "a.txt", "--columns", "1,,2"},
       {"ERROR: option --columns: \"1,,2\" is not a list of column numbers from 1 up, separated "
        "by commas (such as 2 or 2,3)"}},
      {{"-i", "a.txt", "--columns", "2"},
       {"ERROR: option --columns: column 2 asked for, but line 1 of a.txt holds 1 column"}},
      {{"-i", "a.txt", "-f", "PNG", "--max-side", "0"},
       {"ERROR: option --max-side: \"0\" is not a whole number from 1 to 65535"}},
      {{"-i", "a.txt", "-f", "PNG", "--picture", "red"},
       {"ERROR: option --picture: unknown value \"red\" (use white-on-black or black-on-white)"}},
      {{"-i", "a.txt", "-f", "PNG", "--origin", "middle"},
       {"ERROR: option --origin: unknown value \"middle\" (use upper-left or lower-left)"}},
      {{"-i", "a.txt", "-f", "PNG", "--grey", "log"},
       {"ERROR: option --grey: unknown value \"log\" (use largest or share)"}},
      {{"-i", "a.txt", "-f", "PNG", "--dpi", "0"},
       {"ERROR: option --dpi: \"0\" is not a whole number from 1 to 100000"}},
      {{"-i", "a.txt", "-f", "PNG", "--range", "5:3", "--range", "0:3", "--range", "2", "--range",
        "1:x"},
       {"ERROR: option --range: \"5:3\"" + kNoRange, "ERROR: option --range: \"0:3\"" + kNoRange,
        "ERROR: option --range: \"2\"" + kNoRange, "ERROR: option --range: \"1:x\"" + kNoRange}},
      // the range is checked against the plot once the data is read, before the scan
      {{"-i", "a.txt", "-f", "PNG", "--range", "2:8"},
       {"ERROR: --range 2:8 reaches past the plot's 7 vectors"}},
      {{"-i", "a.txt", "-f", "TIF", "-r", "a.tif", "--range", "2:8"},
       {"ERROR: --range 2:8 reaches past the plot's 7 vectors"}},
      {{"-i", "a.txt", "-f", "TIF", "-r", "a.tif", "--range", "0:3"},
       {"ERROR: option --range: \"0:3\"" + kNoRange}},
  };
  for (const row& c : rows) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    // The -r of the row (if any) comes last and wins; else the PNG name matches the format.
    if (std::find(args.begin(), args.end(), "-r") == args.end()) {
      // Only PNG has to be told apart, because the rows with -f TIF bring their own -r. A default
      // name that did not suit the format would add a second error under --strict and spoil the
      // comparison.
      const bool png = std::find(args.begin(), args.end(), "PNG") != args.end();
      args.insert(args.end(), {"-r", png ? "rp.png" : "rp.txt"});
    }
    // Asks for the other output files too, so the check at the end can see whether any of them was
    // created before the refusal.
    args.insert(args.end(), {"-p", "l.txt", "-o", "rqa.txt"});
    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, 1);
    // No row passes -s, so an empty stdout means that the refusal came before any of the report
    // was printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err), c.err);
    for (const char* name : {"rp.png", "rp.txt", "out.png", "out.tif", "out.txt", "l.txt", "rqa.txt"})
      EXPECT_FALSE(file_exists(dir.file(name))) << name;
  }
}

// Without --strict the same files and names draw warnings and the run goes on; the warnings
// name the options that would read the file as meant.
TEST(reading_options_test, warnings_and_hints) {
  temp_dir dir;
  write_file(dir.file("a.txt"), "0.1\n0.5\n0.9\n0.2\n0.6\n0.4\n0.8\n");
  // Under the default tab delimiter a line counts as one column, yet the blanks between numbers
  // are skipped: all six values are read as one series, with a warning but no stop.
  write_file(dir.file("savetxt.txt"), "1.0 2.0\n3.0 4.0\n5.0 6.0\n");
  // Reading stops at the first comma, after the single value 1. That draws two warnings, one for
  // the stop and one for the likely delimiter.
  write_file(dir.file("c.csv"), "1,2\n3,4\n");
  // The stop comes at the very first character, so no value is left and the warning is followed by
  // an error.
  write_file(dir.file("comment.txt"), "# made by hand\n1\n2\n3\n");
  write_file(dir.file("late.txt"), "1\n2\n3\n4\nend\n");
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> err;  // whole stderr lines
    // 0 where values remain to work with; 1 only in the rows that end with "length of data is
    // zero".
    int status;
  };
  const std::vector<row> rows = {
      {{"-i", "savetxt.txt"},
       {"WARNING: savetxt.txt, line 1: numbers separated by blanks, but the first line holds one "
        "column by the -D delimiter; the numbers are read as one series, value after value; give "
        "-D ' ' or --whitespace to read them as columns"},
       0},
      {{"-i", "savetxt.txt", "-D", " "}, {}, 0},
      {{"-i", "c.csv"},
       {"WARNING: c.csv, line 1: reading stopped at \",2\", which is not a number; the 1 value "
        "before it is used (to read past it: --skip 1 skips a header, --comments skips '#' lines, "
        "-D , reads commas between numbers)",
        "WARNING: c.csv, line 1: numbers separated by commas, but the first line holds one column "
        "by the -D delimiter; give -D , to read the columns"},
       0},
      {{"-i", "comment.txt"},
       {"WARNING: comment.txt, line 1: reading stopped at \"#\", which is not a number; the 0 "
        "values before it are used (to read past it: --skip 1 skips a header, --comments skips "
        "'#' lines, -D , reads commas between numbers)",
        "ERROR: length of data is zero"},
       1},
      // a stop further down keeps its plain warning: no hint
      {{"-i", "late.txt"},
       {"WARNING: late.txt, line 5: reading stopped at \"end\", which is not a number; the 4 "
        "values before it are used"},
       0},
      {{"-i", "late.txt", "--comments"},
       {"WARNING: late.txt, line 5: reading stopped at \"end\", which is not a number; the 4 "
        "values before it are used"},
       0},
      {{"-i", "a.txt", "-r", "out.tif"},
       {"WARNING: the name out.tif suggests a TIFF image, but -f ASCII writes a text list of "
        "points into it"},
       0},
      {{"-i", "a.txt", "-f", "TIF", "-r", "out.txt"},
       {"WARNING: the name out.txt suggests a text file, but -f TIF writes a TIFF image into it"},
       0},
      {{"-i", "a.txt", "-f", "PNG", "-r", "out.tiff"},
       {"WARNING: the name out.tiff suggests a TIFF image, but -f PNG writes a PNG picture into "
        "it"},
       0},
      {{"-i", "a.txt", "-f", "TIF", "-r", "out.tif", "--origin", "lower-left"},
       {"WARNING: --picture, --origin and --max-side only shape -f PNG pictures; -f TIF ignores "
        "them"},
       0},
      {{"-i", "a.txt", "-r", "out.txt", "--grey", "share", "--dpi", "300", "--range", "1:2"},
       {"WARNING: --grey and --dpi only shape -f PNG pictures; -f ASCII ignores them",
        "WARNING: --range only shapes -f PNG and TIF pictures; -f ASCII ignores it"},
       0},
      {{"-i", "a.txt", "-f", "TIF", "-r", "out.tif", "--dpi", "300", "--range", "1:2"},
       {"WARNING: --grey and --dpi only shape -f PNG pictures; -f TIF ignores them"},
       0},
      {{"-i", "a.txt", "-f", "TIF", "-r", "out.tif", "--range", "1:2"}, {}, 0},
      // no line end and no end of the data: the line is given up after 16 MiB
      {{"-i", "/dev/zero", "--comments"},
       {"WARNING: /dev/zero, line 1: the line is longer than 16 MiB; the 0 values before it are "
        "used",
        "ERROR: length of data is zero"},
       1},
  };
  for (const row& c : rows) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    // Silences the console report only; the warnings still have to reach stderr, which is what
    // this test reads.
    args.push_back("-s");
    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, c.status);
    // Compares complete lines in order, so an additional warning fails a row just as a missing one
    // does. The rows with an empty list demand that nothing is said.
    EXPECT_EQ(lines_of(r.err), c.err);
  }
}

TEST(reading_options_test, no_color_drops_the_bold) {
  temp_dir dir;
  write_file(dir.file("a.txt"), "0.1\n0.5\n0.9\n0.2\n0.6\n0.4\n0.8\n");
  // Has no -s, because the file names to look for are printed in the console report.
  const std::vector<std::string> args = {"-i", "a.txt", "-r", "p.txt", "-o", "r.txt"};
  const cli_result plain = run_binary(RP_BINARY, args, dir.path, {"NO_COLOR=1"});
  EXPECT_EQ(plain.status, 0);
  // The bold and the reset sequence both begin with the escape character, so a single search rules
  // out either one.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
  // The name must follow the label directly, with nothing left in the place of the dropped
  // sequence.
  EXPECT_NE(plain.out.find("Used file: a.txt (7 data points"), std::string::npos);
  EXPECT_NE(plain.out.find("Write RQA results to file: r.txt\n"), std::string::npos);
  // Set but empty counts as unset, as the convention says.
  const cli_result bold = run_binary(RP_BINARY, args, dir.path, {"NO_COLOR="});
  // Here the name sits between the sequence that turns bold on and the one that resets it.
  EXPECT_NE(bold.out.find("Used file: \x1b[1ma.txt\x1b[0m"), std::string::npos) << bold.out;
  EXPECT_NE(bold.out.find("file (ASCII): \x1b[1mp.txt\x1b[0m"), std::string::npos);
}

TEST(reading_options_test, parsed_settings) {
  // Calls the parser directly, without starting the program or touching a file. The list begins
  // with the program name, as argv does. It names no data file, and the action is still run.
  const parse_result r = parse_options({"rp", "--strict", "--skip", "3", "--comments", "--columns",
                                        "3,1", "--whitespace", "-f", "PNG", "--picture",
                                        "black-on-white", "--origin", "lower-left",
                                        "--max-side", "800"});
  // Stops on any other action, since the settings checked below would then say nothing about these
  // options.
  ASSERT_EQ(r.action, cli_action::run);
  EXPECT_TRUE(r.errors.empty());
  const run_settings& s = r.settings;
  EXPECT_TRUE(s.reading.strict && s.reading.comments && s.reading.whitespace);
  EXPECT_EQ(s.reading.skip, 3);
  // The order given is kept, not sorted: 3,1 makes column 3 the first component, just as 2,1 swaps
  // the columns of ba.txt above.
  EXPECT_EQ(s.reading.columns, (std::vector<int>{3, 1}));
  EXPECT_EQ(s.format, rp_format::png);
  EXPECT_TRUE(s.picture.black_on_white && s.picture.lower_left);
  EXPECT_EQ(s.picture.max_side, 800);
  // Without the options the plain reading is kept.
  EXPECT_FALSE(parse_options({"rp", "-i", "a.txt"}).settings.reading.by_lines());
  // A flag given a value is an unknown option, as getopt_long has it.
  EXPECT_EQ(parse_options({"rp", "--strict=1"}).action, cli_action::usage_error);
}
