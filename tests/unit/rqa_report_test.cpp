// The RQA console block and the RQA results file.

#include "rqa/rqa_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "support/cli_run.h"
#include "support/fixtures.h"

namespace {

/// A tiny computed object whose histograms and summary values are then set by hand.
std::unique_ptr<rp> plot_with(const counts& L, const counts& V, const counts& W) {
  auto p = std::make_unique<rp>(std::vector<float>{0, 1, 2}, 1, 1, 1, 0.5f, 1, 1, 0,
      standard_console());
  p->nvec = 10;
  p->distplot = false;
  p->histL = hist(p->nvec, L);
  p->histV = hist(p->nvec, V);
  p->histW = hist(p->nvec, W);
  p->RR = p->DIV = p->F_min = p->T1 = p->T2 = 0;
  p->L_max = p->V_max = p->W_max = p->W_prob = 0;
  return p;
}

/// Values chosen to need 4 (console) or 6 (file) significant digits, exponent notation in
/// either precision, and -0 from an entropy over a single length.
std::unique_ptr<rp> sample_plot() {
  // With a minimum length of 2, the diagonal lines hold 4 + 12 + 10 = 26 points, 22 of them on
  // long enough lines, so DET = 22/26 = 0.846154 and the mean length is 22/8 = 2.75. The vertical
  // lines give LAM = 12/14 = 0.857143.
  auto p = plot_with({{1, 4}, {2, 6}, {5, 2}}, {{1, 2}, {3, 4}}, {{2, 1}, {7, 3}});
  p->RR = 0.052381f;
  p->L_max = 5;
  p->V_max = 3;
  p->W_max = 7;
  p->W_prob = 7;
  p->DIV = 1e-05f;
  p->F_min = 1.0f / 7.0f;
  p->T1 = 123456.0f;
  p->T2 = 1234567.0f;
  return p;
}

/// Captures what std::cout and std::cerr receive while it lives.
struct stream_capture {
  // The buffers must be declared before the saved pointers: members are initialized in declaration
  // order, and the constructor hands these buffers to the streams. The destructor body restores
  // the old buffers before these are destroyed.
  std::ostringstream out, err;
  std::streambuf* old_out;
  std::streambuf* old_err;
  stream_capture() : old_out(std::cout.rdbuf(out.rdbuf())), old_err(std::cerr.rdbuf(err.rdbuf())) {}
  ~stream_capture() {
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
  }
};

std::string report(const rp& p, long l_min, long v_min, float e = 1.0f,
                   const std::string& file = "none", bool silent = false) {
  stream_capture c;
  print_rqa_report(p, l_min, v_min, e, file, silent);
  return c.out.str();
}

/// The results row the object gives, written to a fresh file without header.
std::string file_row(const rp& p, long l_min, long v_min, const std::string& d = "\t") {
  temp_dir dir;
  stream_capture c;
  write_rqa_file(p, dir.file("r.txt"), d, l_min, v_min, false, true, standard_console());
  return read_file(dir.file("r.txt"));
}

// Empty fields are kept, so n delimiters give n + 1 parts, and a final newline stays attached to
// the last part. The delimiter must not be empty, or the search position would never advance.
std::vector<std::string> split(const std::string& s, const std::string& d) {
  std::vector<std::string> parts;
  size_t from = 0, at;
  while ((at = s.find(d, from)) != std::string::npos) {
    parts.push_back(s.substr(from, at - from));
    from = at + d.size();
  }
  parts.push_back(s.substr(from));
  return parts;
}

std::string line(const std::string& text, int n) {
  std::istringstream in(text);
  std::string l;
  for (int i = 0; i < n && std::getline(in, l);) ++i;
  return l;
}

const char* const kHeader =
    "#RR\tDET\tDET/RR\tLAM\tLAM/DET\tL_max\tL\tL_entr\tDIV\tV_max\tTT\tV_entr\tT1\tT2\tW_max\t"
    "W_mean\tW_entr\tW_prob\tF_min\n";
// T1 and T2 straddle the switch to exponent notation at six digits: 123456 still prints in full,
// 1234567 becomes 1.23457e+06. With four digits on the console, both need an exponent.
const char* const kSampleRow =
    "0.052381\t0.846154\t16.1538\t0.857143\t1.01299\t5\t2.75\t0.562335\t1e-05\t3\t3\t-0\t"
    "123456\t1.23457e+06\t7\t5.75\t0.562335\t7\t0.142857\n";

}  // namespace

TEST(rqa_report_test, console_block_byte_for_byte) {
  const auto p = sample_plot();
  EXPECT_EQ(report(*p, 2, 2),
            "Recurrence quantification analysis:\n"
            "      RR:     0.05238\n"
            "      DET:    0.8462       \tLAM:     0.8571\n"
            "      DET/RR: 16.15      \tLAM/DET: 1.013      \tW_prob: 7\n"
            "      L_max:  5           \tV_max:   3      \tW_max:  7\n"
            "      L_mean: 2.75        \tTT:      3        \tW_mean: 5.75\n"
            "      L_entr: 0.5623        \tV_entr:  -0        \tW_entr: 0.5623\n"
            "      DIV:    1e-05        \tT1:      1.235e+05        \tF_min:  0.1429\n"
            "                         \tT2:      1.235e+06\n"
            "\n");
}

TEST(rqa_report_test, console_block_of_a_plot_without_recurrences) {
  // Only the main diagonal recurs, and the Theiler window removes it.
  rp p(std::vector<float>{0, 10, 20, 30}, 1, 1, 1, 1.0f, 1, 1, 0, standard_console());
  EXPECT_EQ(report(p, 2, 2),
            "Recurrence quantification analysis:\n"
            "      RR:     0\n"
            "      DET:    0       \tLAM:     0\n"
            "      DET/RR: NaN      \tLAM/DET: NaN      \tW_prob: 0\n"
            "      L_max:  0           \tV_max:   0      \tW_max:  0\n"
            "      L_mean: 0        \tTT:      0        \tW_mean: 0\n"
            "      L_entr: -0        \tV_entr:  -0        \tW_entr: -0\n"
            "      DIV:    NaN        \tT1:      0        \tF_min:  -1\n"
            "                         \tT2:      0\n"
            "\n");
  EXPECT_EQ(file_row(p, 2, 2), "0\t0\tNaN\t0\tNaN\t0\t0\t-0\tNaN\t0\t0\t-0\t0\t0\t0\t0\t-0\t0\t-1\n");
}

TEST(rqa_report_test, undefined_ratios) {
  // A ratio with a divisor of 0 is expected as NaN even when the numerator is not 0, where plain
  // float division would give infinity. In the third row DET is 1 and RR is 0, giving NaN; in the
  // last, 1 / 0.25 gives 4.
  struct row {
    const char* name;
    counts L, V;
    float RR;
    long l_min;
    const char* console_line4;
    const char* det_rr;   // file column 3
    const char* lam_det;  // file column 5
  } rows[] = {
      {"all lines shorter than l_min", {{1, 4}}, {{2, 3}}, 0.5f, 2,
       "      DET/RR: 0      \tLAM/DET: NaN      \tW_prob: 0", "0", "NaN"},
      {"no line at all", {}, {{2, 3}}, 0.0f, 2,
       "      DET/RR: NaN      \tLAM/DET: NaN      \tW_prob: 0", "NaN", "NaN"},
      {"points on lines but RR of 0", {{2, 2}}, {{2, 3}}, 0.0f, 2,
       "      DET/RR: NaN      \tLAM/DET: 1      \tW_prob: 0", "NaN", "1"},
      {"no vertical line", {{2, 2}}, {}, 0.25f, 2,
       "      DET/RR: 4      \tLAM/DET: 0      \tW_prob: 0", "4", "0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto p = plot_with(r.L, r.V, {});
    p->RR = r.RR;
    EXPECT_EQ(line(report(*p, r.l_min, 2), 4), r.console_line4);
    const std::vector<std::string> f = split(file_row(*p, r.l_min, 2), "\t");
    // This has to be an ASSERT, because the indexing below would run past the end of a shorter
    // row. The 19 fields match the names in kHeader.
    ASSERT_EQ(f.size(), 19u);
    EXPECT_EQ(f[2], r.det_rr);
    EXPECT_EQ(f[4], r.lam_det);
  }
}

TEST(rqa_report_test, console_block_only_when_asked) {
  // The sample has distplot set to false, so the refusal at the end can come only from the
  // negative threshold argument. Silence or a results file name suppresses that message as well as
  // the block.
  const auto p = sample_plot();
  EXPECT_EQ(report(*p, 2, 2, 1.0f, "none", true), "");
  EXPECT_EQ(report(*p, 2, 2, 1.0f, "rqa.txt", false), "");
  EXPECT_EQ(report(*p, 2, 2, -1.0f, "rqa.txt", false), "");
  EXPECT_EQ(report(*p, 2, 2, -0.5f, "none", true), "");
  // The threshold given on the command line decides, and nothing follows the two lines.
  EXPECT_EQ(report(*p, 2, 2, -0.5f),
            "Recurrence quantification analysis:\n      not available for distance plot!\n");
}

TEST(rqa_report_test, results_file_header_only_for_a_new_file) {
  const auto p = sample_plot();
  temp_dir dir;
  const std::string name = dir.file("rqa.txt");
  for (int run = 0; run < 2; ++run) {
    stream_capture c;
    EXPECT_TRUE(write_rqa_file(*p, name, "\t", 2, 2, !rqa_file_exists(name), false,
        standard_console()));
    EXPECT_EQ(c.out.str(), "Write RQA results to file: \033[1m" + name + "\033[0m\n");
    EXPECT_EQ(c.err.str(), "");
  }
  EXPECT_EQ(read_file(name), std::string(kHeader) + kSampleRow + kSampleRow);

  // An existing file counts as existing even when empty, and keeps what it holds.
  const std::string empty = dir.file("empty.txt"), kept = dir.file("kept.txt");
  write_file(empty, "");
  write_file(kept, "earlier run\n");
  for (const std::string& f : {empty, kept}) {
    stream_capture c;
    EXPECT_TRUE(write_rqa_file(*p, f, "\t", 2, 2, !rqa_file_exists(f), true, standard_console()));
    EXPECT_EQ(c.out.str(), "");  // silent: no announcement
  }
  EXPECT_EQ(read_file(empty), kSampleRow);
  EXPECT_EQ(read_file(kept), std::string("earlier run\n") + kSampleRow);
  EXPECT_FALSE(rqa_file_exists(dir.file("missing.txt")));
}

TEST(rqa_report_test, multi_character_delimiter) {
  const auto p = sample_plot();
  temp_dir dir;
  const std::string name = dir.file("rqa.csv");
  {
    stream_capture c;
    ASSERT_TRUE(write_rqa_file(*p, name, ", ", 2, 2, true, true, standard_console()));
  }
  EXPECT_EQ(read_file(name),
            "#RR, DET, DET/RR, LAM, LAM/DET, L_max, L, L_entr, DIV, V_max, TT, V_entr, T1, T2, "
            "W_max, W_mean, W_entr, W_prob, F_min\n"
            "0.052381, 0.846154, 16.1538, 0.857143, 1.01299, 5, 2.75, 0.562335, 1e-05, 3, 3, -0, "
            "123456, 1.23457e+06, 7, 5.75, 0.562335, 7, 0.142857\n");
}

TEST(rqa_report_test, distance_plot_gets_a_full_row) {
  rp p(std::vector<float>{0, 1, 3, 7, 2}, 1, 1, 1, -1.0f, 1, 1, 0, standard_console());
  EXPECT_EQ(file_row(p, 2, 2, ";"), "0;0;NaN;0;NaN;0;0;-0;NaN;0;0;-0;0;0;0;0;-0;0;-1\n");
}

TEST(rqa_report_test, results_file_errors) {
  const auto p = sample_plot();
  temp_dir dir;
  struct row {
    std::string name;
    std::string err;
  } rows[] = {
      {"/dev/full", "ERROR: could not write /dev/full\n"},
      {dir.file("no/such/dir.txt"), "ERROR: could not open " + dir.file("no/such/dir.txt") + "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stream_capture c;
    EXPECT_FALSE(write_rqa_file(*p, r.name, "\t", 2, 2, true, true, standard_console()));
    EXPECT_EQ(c.err.str(), r.err);
    EXPECT_EQ(c.out.str(), "");
  }
  stream_capture c;
  EXPECT_TRUE(write_rqa_file(*p, "none", "\t", 2, 2, true, false, standard_console()));
  EXPECT_EQ(c.out.str() + c.err.str(), "");
  EXPECT_FALSE(file_exists("none"));
}
