// The recurrence plot as a PNG picture: the block reducer against a plain count, the pictures
// as a real decoder reads them against the point list, the picture options, the size refusals
// made before the scan, and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/picture_reducer.h"
#include "output/rp_png.h"
#include "rp/rp.h"
#include "support/cli_run.h"

namespace {

using rp_output::grey_picture;
using rp_output::picture_reducer;

const std::string kPython = "/usr/bin/python3";

// Skips on a machine without Pillow or libpng, unless RP_REQUIRE_READERS=1 (CI) asks for a
// failure instead.
std::string missing_png_tools() {
  std::string missing;
  if (!rp_output::png_available()) missing += "libpng (apt-get install -y libpng-dev) ";
  // The file check comes first, so a machine without this interpreter is reported as lacking
  // Pillow and nothing is started. The import runs in a separate process, and a non-zero exit
  // status means that Pillow cannot be loaded.
  if (!file_exists(kPython) || run_binary(kPython, {"-c", "import PIL"}).status != 0)
    missing += "Pillow for " + kPython + " (apt-get install -y python3-pil)";
  return missing;
}

// This is a macro because GTEST_SKIP and ASSERT_EQ return from the function they stand in. Inside
// a helper function they would leave only the helper, and the test body would carry on. The null
// test on the environment variable must stay ahead of the std::string built from it.
#define RP_REQUIRE_PNG_TOOLS()                                                   \
  do {                                                                           \
    const std::string missing = missing_png_tools();                             \
    const char* required = std::getenv("RP_REQUIRE_READERS");                    \
    if (!missing.empty() && !(required && std::string(required) == "1"))         \
      GTEST_SKIP() << "PNG tools missing: " << missing;                          \
    ASSERT_EQ(missing, "");                                                      \
  } while (0)

struct decoded {
  std::string mode, description;
  int width = 0, height = 0;
  std::vector<int> levels;  // row after row, top row first
};

// Reads the picture through the Python script, whose output is a line with mode, width and height,
// a description line, and then the levels. With "-W error" a Python warning becomes an exception
// and so a failed status. The checks here do not stop the test: after a failure the result may
// hold no levels, so callers must check the size before indexing.
decoded decode(const std::string& png) {
  const std::string script = std::string(RP_SOURCE_DIR) + "/tests/tools/png_pixels.py";
  const cli_result r = run_binary(kPython, {"-W", "error", script, png});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  decoded d;
  std::istringstream in(r.out);
  in >> d.mode >> d.width >> d.height;
  std::string line;
  // The first getline only takes the rest of the line that the three extractions above left
  // unfinished; the second one reads the description line.
  std::getline(in, line);
  std::getline(in, line);
  // Drops the 12 characters of label in front of the text. The min keeps substr from throwing when
  // the line is shorter than that.
  d.description = line.substr(std::min<size_t>(line.size(), 12));
  for (int v; in >> v;) d.levels.push_back(v);
  return d;
}

// The reduced levels computed the plain way: every pair of every block looked up.
std::vector<int> plain_blocks(const std::vector<double>& dense, int64_t n, int64_t block,
                              bool distances) {
  // Rounds up, so a remainder gets a block of its own: n = 40 with block 6 gives 45 / 6 = 7
  // blocks, the last one covering only rows 36 to 39.
  const int64_t side = (n + block - 1) / block;
  double largest = 0;
  for (double d : dense) largest = std::max(largest, d);
  std::vector<int> levels;
  for (int64_t br = 0; br < side; ++br) {
    for (int64_t bc = 0; bc < side; ++bc) {
      double sum = 0;
      int64_t pairs = 0;
      // The upper bound is cut at n, and pairs counts only what was visited. Blocks at the right
      // and bottom edges are therefore averaged over the pairs they really hold, not over block *
      // block.
      for (int64_t r = br * block; r < std::min(n, (br + 1) * block); ++r) {
        for (int64_t c = bc * block; c < std::min(n, (bc + 1) * block); ++c) {
          sum += dense[static_cast<size_t>(r * n + c)];
          ++pairs;
        }
      }
      // For recurrences the mean of zeros and ones is the share of recurring pairs: 3 points in a
      // 4 x 4 block give 3 / 16 * 255 = 47.8, floored to 47. For distances the block mean is set
      // against the largest single distance of the plot, and the test on largest avoids 0 / 0 when
      // there is no positive one.
      const double fraction = distances ? (largest > 0 ? sum / pairs / largest : 0) : sum / pairs;
      levels.push_back(static_cast<int>(std::floor(fraction * 255.0)));
    }
  }
  return levels;
}

// Iterates s = r * v * (1 - v) from the start value v, which is not itself part of the series: v =
// 0.3 and r = 3.9 give about 0.819 as the first sample.
std::vector<float> logistic(size_t n, float v, float r) {
  std::vector<float> x(n);
  for (float& s : x) s = v = r * v * (1 - v);
  return x;
}

}  // namespace

TEST(rp_png_test, reducer_matches_a_plain_block_count) {
  // The fixed seed makes each run go through the same 40 cases, so a failing trial can be
  // repeated. Adding or moving a gen() call changes all cases after it.
  std::mt19937 gen(7);
  for (int trial = 0; trial < 40; ++trial) {
    const int64_t n = 1 + static_cast<int64_t>(gen() % 60);
    // The limit may exceed n, which must give block 1, or be 1, which must put the whole plot into
    // a single pixel.
    const int64_t max_side = 1 + static_cast<int64_t>(gen() % 20);
    const bool distances = trial % 2 == 1;
    SCOPED_TRACE("n " + std::to_string(n) + ", max side " + std::to_string(max_side) +
                 (distances ? ", distances" : ", recurrences"));
    std::vector<double> dense(static_cast<size_t>(n * n), 0.0);
    picture_reducer reducer(n, max_side, distances);
    for (int64_t c = 0; c < n; ++c) {
      for (int64_t r = 0; r < n; ++r) {
        if (gen() % 3 != 0) continue;
        const float value = distances ? static_cast<float>(gen() % 1000) / 97.0f : 1.0f;
        dense[static_cast<size_t>(r * n + c)] = value;
        // The reducer takes the column first and counts from 1, while dense is indexed row first
        // from 0. Swapping the two here would compare against a transposed plot.
        reducer.add(static_cast<double>(c + 1), static_cast<double>(r + 1), value);
      }
    }
    // Points off the plot and NaN positions change nothing.
    reducer.add(0, 1, 5);
    // The value 5 must not raise the largest distance either, since plain_blocks sees none of
    // these points. That differs from full_picture, where a point off the plot does count for the
    // scale.
    reducer.add(static_cast<double>(n + 1), 1, 5);
    reducer.add(std::nan(""), 1, 5);
    // The smallest block that keeps the side within the limit: n = 40 and max side 13 give 52 / 13
    // = 4, hence a side of 10 and not 13.
    const int64_t block = (n + max_side - 1) / max_side;
    EXPECT_EQ(reducer.block(), block);
    const grey_picture p = reducer.picture();
    EXPECT_EQ(p.side, (n + block - 1) / block);
    EXPECT_LE(p.side, max_side);
    EXPECT_EQ(std::vector<int>(p.pixels.begin(), p.pixels.end()),
              plain_blocks(dense, n, block, distances));
  }
}

TEST(rp_png_test, full_picture_and_restyle) {
  // Three points on a 3 x 3 plot, one off it; distances against the largest, truncated.
  const std::vector<float> triples = {1, 2, 0.5f, 3, 1, 2.0f, 2, 3, 1.0f, 4, 1, 9.0f};
  // Triples are column, row, value, counted from 1. The largest value is 9, so the point in column
  // 3 of row 1 gets 2 * 255 / 9 = 56.7, cut to 56, at index 2.
  grey_picture p = rp_output::full_picture(triples.data(), 4, 3);
  // The off-plot point still sets the largest distance, as it does in the TIFF writer.
  EXPECT_EQ(std::vector<int>(p.pixels.begin(), p.pixels.end()),
            (std::vector<int>{0, 0, 56, 14, 0, 0, 0, 28, 0}));
  // Inverts and flips in place: level 56 becomes 255 - 56 = 199, and its row moves from the top to
  // the bottom.
  rp_output::restyle(p, true, true);
  EXPECT_EQ(std::vector<int>(p.pixels.begin(), p.pixels.end()),
            (std::vector<int>{255, 227, 255, 241, 255, 255, 255, 255, 199}));
}

// Pictures written by the program, decoded by Pillow, against the point list of the same run.
TEST(rp_png_test, decoded_pictures_agree_with_the_point_list) {
  RP_REQUIRE_PNG_TOOLS();
  temp_dir dir;
  std::string text;
  for (float v : logistic(41, 0.3f, 3.9f)) text += std::to_string(v) + "\n";
  write_file(dir.file("x.txt"), text);
  const int64_t n = 40;  // 41 samples, m = 2

  // The flags and block state what the options should lead to. The expected picture is built from
  // them, while the program sees only the options.
  struct row {
    const char* name;
    std::vector<std::string> options;
    bool distances, invert, flip;
    int64_t block;
  };
  const row rows[] = {
      {"plain", {}, false, false, false, 1},
      {"black on white", {"--picture", "black-on-white"}, false, true, false, 1},
      {"lower left", {"--origin", "lower-left"}, false, false, true, 1},
      {"both", {"--picture", "black-on-white", "--origin", "lower-left"}, false, true, true, 1},
      {"max side above the plot", {"--max-side", "40"}, false, false, false, 1},
      {"reduced", {"--max-side", "13"}, false, false, false, 4},
      {"reduced, both",
       {"--max-side", "13", "--picture", "black-on-white", "--origin", "lower-left"},
       false, true, true, 4},
      {"distances", {}, true, false, false, 1},
      {"distances reduced, lower left", {"--max-side", "7", "--origin", "lower-left"}, true, false,
       true, 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string e = r.distances ? "-1" : "0.2";
    // "-s" keeps the progress bar off stderr, which the check for an empty stderr below relies on.
    std::vector<std::string> args = {"-s", "-i", "x.txt", "-m", "2", "-e", e, "-f", "PNG", "-r", "p.png"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const cli_result run = run_rp(args, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The same settings without "-f" write the points as text, so the expected levels do not pass
    // through the picture code.
    const cli_result list =
        run_rp({"-s", "-i", "x.txt", "-m", "2", "-e", e, "-r", "p.txt"}, dir.path);
    ASSERT_EQ(list.status, 0) << list.err;

    std::vector<double> dense(static_cast<size_t>(n * n), 0.0);
    std::istringstream points(read_file(dir.file("p.txt")));
    double c, rr, v;
    int count = 0;
    while (points >> c >> rr >> v) {
      dense[static_cast<size_t>((rr - 1) * n + (c - 1))] = v;
      ++count;
    }
    // An almost empty list would make the comparison pass on black pixels alone, and with no
    // positive value the full-size levels below would divide by 0.
    EXPECT_GT(count, 20);
    std::vector<int> expected;
    if (r.block == 1) {
      double largest = 0;
      for (double d : dense) largest = std::max(largest, d);
      // The ASCII list prints distances to 6 digits: levels from it may differ by one.
      for (double d : dense) expected.push_back(static_cast<int>(d * 255.0 / largest));
    } else {
      expected = plain_blocks(dense, n, r.block, r.distances);
    }
    const int64_t side = (n + r.block - 1) / r.block;
    if (r.invert)
      for (int& level : expected) level = 255 - level;
    if (r.flip) {
      std::vector<int> flipped;
      // The index must be signed, as the loop ends when it falls below 0.
      for (int64_t row_i = side - 1; row_i >= 0; --row_i)
        flipped.insert(flipped.end(), expected.begin() + row_i * side,
                       expected.begin() + (row_i + 1) * side);
      expected = flipped;
    }

    const decoded d = decode(dir.file("p.png"));
    EXPECT_EQ(d.mode, "L");
    EXPECT_EQ(d.width, side);
    EXPECT_EQ(d.height, side);
    EXPECT_EQ(d.description, "Recurrence Plot");
    // Has to be an ASSERT, because the loop below indexes d.levels by the length of expected.
    ASSERT_EQ(d.levels.size(), expected.size());
    int off = 0, worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int diff = std::abs(d.levels[i] - expected[i]);
      off += diff != 0;
      worst = std::max(worst, diff);
    }
    EXPECT_LE(worst, r.distances ? 1 : 0);
    // A worst difference of 0 already implies this; on failure it also tells how many pixels are
    // wrong.
    if (!r.distances) {
      EXPECT_EQ(off, 0);
    }
  }
}

// The same pixels as the TIFF image of the same run, for each plot kind.
TEST(rp_png_test, same_pixels_as_the_tiff) {
  RP_REQUIRE_PNG_TOOLS();
  temp_dir dir;
  std::string a, b;
  // 38 samples with m = 2 give a side of 37. Being odd, it would show up any padding of rows to an
  // even length as shifted pixels.
  const std::vector<float> x = logistic(38, 0.3f, 3.9f), y = logistic(38, 0.6f, 3.7f);
  for (size_t i = 0; i < x.size(); ++i) {
    a += std::to_string(x[i]) + "\n";
    b += std::to_string(y[i]) + "\n";
  }
  write_file(dir.file("a.txt"), a);
  write_file(dir.file("b.txt"), b);
  const std::vector<std::vector<std::string>> kinds = {
      {"-e", "0.2"}, {"-j", "b.txt", "-e", "0.2"}, {"-j", "b.txt", "-J", "-e", "0.3"}, {"-e", "-1"}};
  // Matched to kinds by index, so both lists must keep the same order and length.
  const char* descriptions[] = {"Recurrence Plot", "Cross Recurrence Plot",
                                "Joint Recurrence Plot", "Recurrence Plot"};
  for (size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(descriptions[k]);
    std::vector<std::string> common = {"-s", "-i", "a.txt", "-m", "2"};
    common.insert(common.end(), kinds[k].begin(), kinds[k].end());
    std::vector<std::string> png = common, tif = common;
    png.insert(png.end(), {"-f", "PNG", "-r", "k.png"});
    tif.insert(tif.end(), {"-f", "TIF", "-r", "k.tif"});
    ASSERT_EQ(run_rp(png, dir.path).status, 0);
    ASSERT_EQ(run_rp(tif, dir.path).status, 0);
    const decoded d = decode(dir.file("k.png"));
    EXPECT_EQ(d.description, descriptions[k]);
    const std::string tiff = read_file(dir.file("k.tif"));
    ASSERT_EQ(d.width, 37);
    ASSERT_GE(tiff.size(), 8u + 37 * 37);
    std::vector<int> tiff_levels;
    // The pixels start right after the 8 header bytes, one byte each. Without the cast, level 255
    // would read as -1 where char is signed. No tolerance is given, not even for distances.
    for (size_t i = 0; i < 37 * 37; ++i) tiff_levels.push_back(static_cast<unsigned char>(tiff[8 + i]));
    EXPECT_EQ(d.levels, tiff_levels);
  }
}

// Sizes a format cannot hold are refused after reading and before the scan: no progress bar,
// no output file, status 1, and the message names the way out.
TEST(rp_png_test, too_large_pictures_are_refused_before_the_scan) {
  temp_dir dir;
  std::string text;
  text.reserve(70000 * 2);
  // 65537 samples with m = 2 make 65536 vectors, one more than the largest side allowed.
  for (int i = 0; i < 65537; ++i) text += i % 2 ? "1\n" : "0\n";
  write_file(dir.file("long.txt"), text);
  struct row {
    // The output name must come last, since the check for a leftover file takes it with back().
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<row> rows = {
      {{"-f", "TIF", "-r", "big.tif"},
       "ERROR: the plot of 65536 x 65536 pairs is too large for a TIFF image (side above 65535); "
       "use -f PNG --max-side P for a picture reduced to at most P pixels a side\n"},
      {{"-f", "PNG", "-r", "big.png"},
       "ERROR: the plot of 65536 x 65536 pairs is too large for a full-size picture (side above "
       "65535); add --max-side P for a picture reduced to at most P pixels a side\n"},
  };
  for (const row& r : rows) {
    // "-s" is left out on purpose: if the scan began, its progress bar would land on stderr and
    // break the exact comparison of the message.
    std::vector<std::string> args = {"-i", "long.txt", "-m", "2", "-o", "rqa.txt"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const cli_result run = run_rp(args, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.error);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(file_exists(dir.file("rqa.txt")));
    EXPECT_FALSE(file_exists(dir.file(r.args.back())));
  }
}

TEST(rp_png_test, write_failures_fail_the_run) {
  RP_REQUIRE_PNG_TOOLS();
  temp_dir dir;
  write_file(dir.file("a.txt"), "0.1\n0.5\n0.9\n0.2\n0.6\n0.4\n");
  struct row {
    std::string name, error;
  };
  // The first name fails on opening. /dev/full opens normally and refuses the data, so that error
  // can show only once bytes are really written out.
  const row rows[] = {{"/nonexistent/dir/a.png", "ERROR: could not open /nonexistent/dir/a.png\n"},
                      {"/dev/full", "ERROR: could not write /dev/full\n"}};
  for (const row& r : rows) {
    const cli_result run =
        run_rp({"-s", "-i", "a.txt", "-f", "PNG", "-r", r.name, "-o", "rqa.txt"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.error);
    EXPECT_TRUE(file_exists(dir.file("rqa.txt")));  // the later outputs are still written
  }
}
