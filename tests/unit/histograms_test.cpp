// The fourteen histogram writers: files of "index count" lines and console listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"
#include "support/cli_run.h"
#include "support/fixtures.h"

namespace {

using file_writer = bool (rp::*)(std::string) const;
using console_writer = void (rp::*)() const;

// Ties one histogram array of rp to the two methods that print it. All three are member pointers,
// so a test can loop over the table and apply each entry to whichever plot it has built.
struct writer {
  const char* name;
  std::vector<int64_t> rp::*array;
  file_writer to_file;
  console_writer to_console;
};

// The same method name appears twice in each entry, and the type of the field being filled selects
// the overload: the one taking a path or the one taking nothing. Order matters, because an entry's
// position is the j that plot_with_side puts into its values and the index that console_listings
// uses to pick a writer.
const writer writers[] = {
    {"histL", &rp::histL, &rp::showHistL, &rp::showHistL},
    {"histV", &rp::histV, &rp::showHistV, &rp::showHistV},
    {"histW", &rp::histW, &rp::showHistW, &rp::showHistW},
    {"histT1", &rp::histT1, &rp::showHistT1, &rp::showHistT1},
    {"histT2", &rp::histT2, &rp::showHistT2, &rp::showHistT2},
    {"cumhistL", &rp::cumhistL, &rp::showCumhistL, &rp::showCumhistL},
    {"cumhistV", &rp::cumhistV, &rp::showCumhistV, &rp::showCumhistV},
};

// An object of side `nvec` whose seven arrays are distinct: array j holds j * 10 + i at
// index i, with zeros at the even indexes, so a writer that reads the wrong array or
// drops zero counts shows.
std::unique_ptr<rp> plot_with_side(int64_t nvec) {
  // The series passed here only serve to construct the object. The side and all seven arrays are
  // overwritten below, so the expected values don't depend on any scan.
  auto plot = std::make_unique<rp>(std::vector<float>{0, 1, 2}, std::vector<float>{0, 1, 2}, 1, 1,
                                   1, 0.5f, 1, RP, EUCLIDEAN, 1, 0, standard_console());
  plot->nvec = nvec;
  int64_t j = 0;
  for (const writer& w : writers) {
    std::vector<int64_t>& a = (*plot).*(w.array);
    // Sized for indexes 0 to nvec + 1. Index 0 stays zero and real entries start at 1, so a side
    // of 0 still gives a valid array with no entries to list.
    a.assign(nvec + 2, 0);
    // For j = 4 and a side of 3 this gives 41, 0, 43 at indexes 1 to 3.
    for (int64_t i = 1; i <= nvec; ++i) a[i] = i % 2 ? j * 10 + i : 0;
    // A marker just past the last entry: a writer that runs one index too far prints -1 and fails
    // the comparison.
    a[nvec + 1] = -1;
    ++j;
  }
  return plot;
}

std::string capture_stdout(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(histograms_test, file_writers_list_every_index_and_replace_the_file) {
  temp_dir dir;
  auto plot = plot_with_side(4);
  int64_t j = 0;
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string path = dir.file("h.txt");
    // The old content has six lines against the four expected, so both appending and overwriting
    // without truncation would leave 999 lines behind.
    write_file(path, "1 999\n2 999\n3 999\n4 999\n5 999\n6 999\n");
    ASSERT_TRUE(((*plot).*(w.to_file))(path));
    std::ostringstream expected;
    // The cumulative writers are held to the same format here: their files list every index,
    // unlike their console listings. For j = 5 the text is 51, 0, 53, 0 at indexes 1 to 4.
    expected << "1 " << j * 10 + 1 << "\n2 0\n3 " << j * 10 + 3 << "\n4 0\n";
    EXPECT_EQ(read_file(path), expected.str());
    ++j;
  }
}

TEST(histograms_test, distance_plot_writes_nothing) {
  temp_dir dir;
  auto plot = plot_with_side(4);
  plot->distplot = true;
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string path = dir.file(std::string(w.name) + ".txt");
    write_file(path, "old\n");
    // With distplot set, the call still succeeds and still empties an existing file, so "old" must
    // be gone afterwards.
    ASSERT_TRUE(((*plot).*(w.to_file))(path));
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(capture_stdout([&] { ((*plot).*(w.to_console))(); }), "");
  }
}

TEST(histograms_test, console_listings) {
  struct row {
    int64_t nvec;
    size_t writer;
    std::string expected;
  };
  // In the cumulative rows a side of 6 stops at 5, since the next step would be 7, while a side of
  // 2 ends before the first listed index and prints nothing.
  const row rows[] = {
      {2, 0, "1:\t1\n2:\t0\n"},
      {3, 4, "1:\t41\n2:\t0\n3:\t43\n"},
      // cumulative listings: every second index from 3, ending at the last entry
      {6, 5, "3:\t53\n5:\t55\n"},
      {5, 6, "3:\t63\n5:\t65\n"},
      {2, 5, ""},
      {0, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(writers[r.writer].name) + " side " + std::to_string(r.nvec));
    auto plot = plot_with_side(r.nvec);
    EXPECT_EQ(capture_stdout([&] { ((*plot).*(writers[r.writer].to_console))(); }), r.expected);
  }
}

// The diagonal and vertical files of a real scan, plain and cumulative, as a run writes
// them for -p and -q (with and without -c).
TEST(histograms_test, scan_histograms_match_golden_files) {
  const std::vector<float> a = load_series("out_series_a.txt");
  rp plot(a, a, 1, 2, 1, 0.8f, 1, RP, EUCLIDEAN, 1, 0, standard_console());
  struct row {
    const char* golden;
    file_writer to_file;
  };
  const row rows[] = {
      {"output/hist_l.txt", &rp::showHistL},
      {"output/hist_v.txt", &rp::showHistV},
      {"output/cumhist_l.txt", &rp::showCumhistL},
      {"output/cumhist_v.txt", &rp::showCumhistV},
  };
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.golden);
    ASSERT_TRUE((plot.*(r.to_file))(dir.file("h.txt")));
    const std::string text = read_file(dir.file("h.txt"));
    EXPECT_EQ(golden_mismatch(r.golden, text), "");
    // One line per index from 1 to nvec, zero counts included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), plot.nvec);
  }
  // The first cumulative line counts every point of every diagonal line.
  int64_t points_on_lines = 0;
  // A line of length l covers l points, so two lines of length 3 add 6.
  for (int64_t l = 1; l <= plot.nvec; ++l) points_on_lines += l * plot.histL[l];
  // Without this, a scan that found no lines would make the comparison below pass with zero on
  // both sides.
  ASSERT_GT(points_on_lines, 0);
  ASSERT_TRUE(plot.showCumhistL(dir.file("c.txt")));
  std::istringstream cumulative(read_file(dir.file("c.txt")));
  std::string first;
  std::getline(cumulative, first);
  EXPECT_EQ(first, "1 " + std::to_string(points_on_lines));
}

TEST(histograms_test, failures_are_reported) {
  auto plot = plot_with_side(4);
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    // One capture spans both calls, so the messages must appear in this order with nothing else on
    // stderr.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(((*plot).*(w.to_file))("/nonexistent/dir/h.txt"));
    // On Linux this device can be opened but refuses every write for lack of space, so it reaches
    // the write error rather than the open error.
    EXPECT_FALSE(((*plot).*(w.to_file))("/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: could not open /nonexistent/dir/h.txt\n"
              "ERROR: could not write /dev/full\n");
  }
}

TEST(histograms_test, run_writes_histogram_files) {
  temp_dir dir;
  const std::string data = std::string(RP_TEST_DATA) + "/out_series_a.txt";
  // Only l.txt exists beforehand, so the first run has to replace one file and create the other.
  write_file(dir.file("l.txt"), "stale\n");
  const std::vector<std::string> common = {"-i", data, "-m", "2", "-e", "0.8", "-s"};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"-p", "l.txt", "-q", "v.txt"});
  cli_result r = run_rp(args, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(golden_mismatch("output/hist_l.txt", read_file(dir.file("l.txt"))), "");
  EXPECT_EQ(golden_mismatch("output/hist_v.txt", read_file(dir.file("v.txt"))), "");
  // Starting again from the common arguments keeps the earlier -p and -q from being passed twice.
  // The plain files of the first run are still in place and must be replaced by cumulative ones.
  args = common;
  args.insert(args.end(), {"-p", "l.txt", "-q", "v.txt", "-c"});
  r = run_rp(args, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(golden_mismatch("output/cumhist_l.txt", read_file(dir.file("l.txt"))), "");
  EXPECT_EQ(golden_mismatch("output/cumhist_v.txt", read_file(dir.file("v.txt"))), "");

  // A failed histogram does not stop the next one, and the run ends with status 1.
  args = common;
  // A fresh name, v2.txt, ensures that the file checked below comes from this run and not from an
  // earlier one.
  args.insert(args.end(), {"-p", "/dev/full", "-q", "v2.txt"});
  r = run_rp(args, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: could not write /dev/full\n");
  EXPECT_EQ(golden_mismatch("output/hist_v.txt", read_file(dir.file("v2.txt"))), "");
}
