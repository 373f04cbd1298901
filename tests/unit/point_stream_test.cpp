// Point files written from scans of a few columns at a time (the plot keeps no point list)
// against the reference build, which writes them from one scan of the whole plot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

struct stream_case {
  const char* name;
  std::vector<std::string> args;  // besides -i, -r and the output folder
  bool tif;
};

// The first bytes of a TIFF: header and pixels (the directory after them holds the date).
std::string tiff_pixels(const std::string& bytes, size_t side) {
  return bytes.substr(0, 8 + side * side);
}


}  // namespace

TEST(point_stream_test, files_and_console_equal_those_of_one_whole_scan) {
  // 3000 samples embed to 2990 vectors (m = 3, t = 5): the points come in three blocks.
  const std::string x = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
  const std::string y = std::string(RP_SOURCE_DIR) + "/examples/lorenz_y.txt";
  const std::vector<stream_case> cases = {
      {"RP text, Theiler window", {"-e", "1.5", "-w", "3"}, false},
      {"RP image", {"-e", "1.5"}, true},
      {"CRP text", {"-j", y, "-e", "4"}, false},
      {"JRP image, maximum norm", {"-j", y, "-J", "-e", "3", "-n", "MAX"}, true},
      {"distance plot image", {"-e", "-1"}, true},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    std::vector<std::string> args = {"-i", x, "-m", "3", "-t", "5", "-r", "plot"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.tif) {
      args.push_back("-f");
      args.push_back("TIF");
    }
    const cli_result fast = run_binary(RP_BINARY, args, dir.path);
    const std::string fast_file = read_file(dir.file("plot"));
    const cli_result ref = run_binary(RP_REFERENCE_BINARY, args, dir.path);
    const std::string ref_file = read_file(dir.file("plot"));
    ASSERT_EQ(fast.status, 0) << fast.err;
    ASSERT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(without_time(fast.out), without_time(ref.out));
    EXPECT_EQ(fast.err, ref.err);  // the progress frames of the scan and of the writer
    ASSERT_FALSE(fast_file.empty());
    if (c.tif) {
      EXPECT_TRUE(tiff_pixels(fast_file, 2990) == tiff_pixels(ref_file, 2990));
    } else {
      EXPECT_TRUE(fast_file == ref_file);
    }
  }
}
