// Progress meter frames, alone and as the scan draws them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"

namespace {

// Checks the text of the progress bar that progress_frame writes to stderr, first frame by frame
// and then as rp draws it during a scan. The expected text comes from frame() for single frames,
// or from a second series of progress_frame calls for a longer scan. Output is captured per
// stream, because the bar goes to stderr while the newline that ends it goes to stdout.
const std::string scan_label = "Calculate recurrence points";

// stars must lie in 0 ... 30: above that, 30 - stars is negative and the cast turns it into a huge
// length. percent comes already padded to three characters, such as " 17".
std::string frame(const std::string& label, int stars, const char* percent) {
  return "\r" + label + " |" + std::string(static_cast<size_t>(stars), '*') +
         std::string(static_cast<size_t>(30 - stars), '.') + "| " + percent + "% ";
}

// A frame starts with its only carriage return, so counting those counts frames.
size_t count_frames(const std::string& err) {
  size_t n = 0;
  for (char c : err) n += c == '\r';
  return n;
}

}  // namespace

TEST(progress_test, frames) {
  struct row {
    long done, total;
    int stars;
    const char* percent;
  };
  // done is an index from 0, so the bar shows done + 1 of total: 16 of 100 gives 17 percent and 5
  // stars (5.1 rounded), 0 of 60 gives 2 percent (1.67 rounded) and 1 star.
  const std::vector<row> rows = {
      {0, 1000, 0, "  0"},   {499, 1000, 15, " 50"},  {1000, 1000, 30, "100"},
      {16, 100, 5, " 17"},   {5000, 1000, 30, "100"},  // done past the end is held at total
      {0, 0, 0, "  0"},      {7, 0, 0, "  0"},        // total 0: all dots
      {0, 60, 1, "  2"},     {0, 3, 10, " 33"},       {1, 3, 20, " 67"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.done) + "/" + std::to_string(r.total));
    testing::internal::CaptureStderr();
    EXPECT_EQ(progress_frame(r.done, r.total, "Write RP file"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), frame("Write RP file", r.stars, r.percent));
  }
}

TEST(progress_test, object_method_draws_the_same_frame) {
  rp obj(std::vector<float>{1, 2, 3}, 1, 1, 1, 0.5f, 1, 1, 0, standard_console());
  // Capture starts after the constructor, so that only the frame of the direct call is compared.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(obj.progressmeter(499, 1000, scan_label), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), frame(scan_label, 15, " 50"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(progress_test, long_lines_are_cut_at_511_characters) {
  const std::string label490(490, 'x');
  testing::internal::CaptureStderr();
  progress_frame(10, 10, label490.c_str());
  // "\r" + 490 + " |" leaves room for 18 of the 30 stars.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + label490 + " |" + std::string(18, '*'));

  // The label alone passes the limit: the carriage return and 510 letters make 511, and no bar is
  // left.
  const std::string label600(600, 'y');
  testing::internal::CaptureStderr();
  progress_frame(0, 10, label600.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + std::string(510, 'y'));

  const std::string label480(480, 'z');  // the tail "| 100% " is cut inside
  testing::internal::CaptureStderr();
  progress_frame(9, 10, label480.c_str());
  // 1 + 480 + 2 = 483 characters come before the bar, which leaves room for 28 stars.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r" + label480 + " |" + std::string(28, '*'));
  testing::internal::CaptureStderr();
  progress_frame(9, 10, std::string(450, 'z').c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r" + std::string(450, 'z') + " |" + std::string(30, '*') + "| 100% ");
  testing::internal::CaptureStderr();
  progress_frame(9, 10, std::string(475, 'z').c_str());
  // 1 + 475 + 2 + 30 = 508, so three characters of the tail remain.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r" + std::string(475, 'z') + " |" + std::string(30, '*') + "| 1");
}

// Fewer than 100 vectors: a frame for every column, then the closing full bar; the scan
// ends the bar with a newline on stdout.
TEST(progress_test, scan_frames_for_a_small_plot) {
  const std::vector<float> x = {1, 2, 3, 4, 5};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rp obj(x, x, 1, 1, 1, 0.5f, 1, RP, EUCLIDEAN, 0, 0, standard_console());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
  // The full bar comes twice: once for the last column, once for the closing call.
  EXPECT_EQ(err, frame(scan_label, 6, " 20") + frame(scan_label, 12, " 40") +
                     frame(scan_label, 18, " 60") + frame(scan_label, 24, " 80") +
                     frame(scan_label, 30, "100") + frame(scan_label, 30, "100"));

  // A rescan draws its own full set of frames.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  obj.setTheiler(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}

TEST(progress_test, scan_frames_every_hundredth_of_the_plot) {
  std::vector<float> x(250);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 17);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rp obj(x, x, 1, 1, 1, 0.5f, 1, RP, EUCLIDEAN, 0, 0, standard_console());
  const std::string err = testing::internal::GetCapturedStderr();
  // The text is not needed, but the call is: it ends the stdout capture.
  testing::internal::GetCapturedStdout();
  // Columns 0, 2, ..., 248 in order, then the closing call.
  testing::internal::CaptureStderr();
  for (long k = 0; k < 250; k += 2) progress_frame(k, 250, scan_label.c_str());
  progress_frame(250, 250, scan_label.c_str());
  EXPECT_EQ(err, testing::internal::GetCapturedStderr());
  // 125 even columns from 0 to 248, plus the closing frame.
  EXPECT_EQ(count_frames(err), 126u);
}

TEST(progress_test, silent_scan_draws_nothing) {
  const std::vector<float> x = {1, 2, 3, 4, 5};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rp obj(x, x, 1, 1, 1, 0.5f, 1, CRP, EUCLIDEAN, 1, 0, standard_console());
  // One capture spans the constructor and this call, so neither may print.
  obj.set(0.7f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
