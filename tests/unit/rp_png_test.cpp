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
  std::string mode, description, dpi;
  int width = 0, height = 0;
  std::vector<int> levels;  // row after row, top row first
};

decoded decode(const std::string& png) {
  const std::string script = std::string(RP_SOURCE_DIR) + "/tests/tools/png_pixels.py";
  const cli_result r = run_binary(kPython, {"-W", "error", script, png});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  decoded d;
  std::istringstream in(r.out);
  in >> d.mode >> d.width >> d.height;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  d.description = line.substr(std::min<size_t>(line.size(), 12));
  std::getline(in, line);
  d.dpi = line.substr(std::min<size_t>(line.size(), 4));
  for (int v; in >> v;) d.levels.push_back(v);
  return d;
}

// The reduced levels computed the plain way: every pair of every block looked up. Shares are
// drawn against 1 (--grey share) or against the largest share (the default).
std::vector<int> plain_blocks(const std::vector<double>& dense, int64_t n, int64_t block,
                              bool distances, bool to_largest_share = false) {
  const int64_t side = (n + block - 1) / block;
  double largest = 0;
  for (double d : dense) largest = std::max(largest, d);
  std::vector<double> means;
  for (int64_t br = 0; br < side; ++br) {
    for (int64_t bc = 0; bc < side; ++bc) {
      double sum = 0;
      int64_t pairs = 0;
      for (int64_t r = br * block; r < std::min(n, (br + 1) * block); ++r) {
        for (int64_t c = bc * block; c < std::min(n, (bc + 1) * block); ++c) {
          sum += dense[static_cast<size_t>(r * n + c)];
          ++pairs;
        }
      }
      means.push_back(sum / pairs);
    }
  }
  const double full = distances ? largest
                      : to_largest_share ? *std::max_element(means.begin(), means.end())
                                         : 1.0;
  std::vector<int> levels;
  for (double mean : means)
    levels.push_back(full > 0 ? static_cast<int>(std::floor(mean / full * 255.0)) : 0);
  return levels;
}

// Iterates s = r * v * (1 - v) from the start value v, which is not itself part of the series: v =
// 0.3 and r = 3.9 give about 0.819 as the first sample.
std::vector<float> logistic(size_t n, float v, float r) {
  std::vector<float> x(n);
  for (float& s : x) s = v = r * v * (1 - v);
  return x;
}

// x.txt in the folder: 41 values of the logistic map, 40 vectors at m = 2.
void write_logistic_41(const temp_dir& dir) {
  std::string text;
  for (float v : logistic(41, 0.3f, 3.9f)) text += std::to_string(v) + "\n";
  write_file(dir.file("x.txt"), text);
}

}  // namespace

TEST(rp_png_test, reducer_matches_a_plain_block_count) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 40; ++trial) {
    const int64_t n = 1 + static_cast<int64_t>(gen() % 60);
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
        reducer.add(static_cast<double>(c + 1), static_cast<double>(r + 1), value);
      }
    }
    // Points off the plot and NaN positions change nothing.
    reducer.add(0, 1, 5);
    reducer.add(static_cast<double>(n + 1), 1, 5);
    reducer.add(std::nan(""), 1, 5);
    const int64_t block = (n + max_side - 1) / max_side;
    EXPECT_EQ(reducer.block(), block);
    const grey_picture p = reducer.picture();
    EXPECT_EQ(p.side, (n + block - 1) / block);
    EXPECT_LE(p.side, max_side);
    EXPECT_EQ(std::vector<int>(p.pixels.begin(), p.pixels.end()),
              plain_blocks(dense, n, block, distances));
    // Against the largest share: the densest block at 255 (distances as before).
    const grey_picture q = reducer.picture(rp_output::grey_scale::largest);
    EXPECT_EQ(std::vector<int>(q.pixels.begin(), q.pixels.end()),
              plain_blocks(dense, n, block, distances, true));
    if (!distances && std::count(dense.begin(), dense.end(), 1.0) > 0) {
      EXPECT_EQ(*std::max_element(q.pixels.begin(), q.pixels.end()), 255);
    }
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
  write_logistic_41(dir);
  const int64_t n = 40;  // 41 samples, m = 2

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
      {"reduced, grey share", {"--max-side", "13", "--grey", "share"}, false, false, false, 4},
      {"reduced, both",
       {"--max-side", "13", "--picture", "black-on-white", "--origin", "lower-left"},
       false, true, true, 4},
      {"distances", {}, true, false, false, 1},
      {"distances reduced, lower left", {"--max-side", "7", "--origin", "lower-left"}, true, false,
       true, 6},
      {"distances reduced, grey share", {"--max-side", "7", "--grey", "share"}, true, false,
       false, 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string e = r.distances ? "-1" : "0.2";
    std::vector<std::string> args = {"-s", "-i", "x.txt", "-m", "2", "-e", e, "-f", "PNG", "-r", "p.png"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const cli_result run = run_rp(args, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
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
    EXPECT_GT(count, 20);
    std::vector<int> expected;
    if (r.block == 1) {
      double largest = 0;
      for (double d : dense) largest = std::max(largest, d);
      // The ASCII list prints distances to 6 digits: levels from it may differ by one.
      for (double d : dense) expected.push_back(static_cast<int>(d * 255.0 / largest));
    } else {
      const bool share = std::find(r.options.begin(), r.options.end(), "share") != r.options.end();
      expected = plain_blocks(dense, n, r.block, r.distances, !share);
    }
    const int64_t side = (n + r.block - 1) / r.block;
    if (r.invert)
      for (int& level : expected) level = 255 - level;
    if (r.flip) {
      std::vector<int> flipped;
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
    EXPECT_EQ(d.dpi, "none");
    ASSERT_EQ(d.levels.size(), expected.size());
    int off = 0, worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int diff = std::abs(d.levels[i] - expected[i]);
      off += diff != 0;
      worst = std::max(worst, diff);
    }
    EXPECT_LE(worst, r.distances ? 1 : 0);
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

// A range drawn from points in any order is the same part of the whole picture, distances
// scaled against the largest of all points.
TEST(rp_png_test, range_picture_is_a_crop_of_the_full_picture) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 20; ++trial) {
    const int64_t n = 1 + static_cast<int64_t>(gen() % 30);
    const bool distances = trial % 2 == 1;
    const int64_t first = 1 + static_cast<int64_t>(gen() % n);
    const int64_t last = first + static_cast<int64_t>(gen() % (n - first + 1));
    SCOPED_TRACE("n " + std::to_string(n) + ", range " + std::to_string(first) + ":" +
                 std::to_string(last) + (distances ? ", distances" : ""));
    std::vector<float> triples;
    for (int64_t c = 1; c <= n; ++c) {
      for (int64_t r = 1; r <= n; ++r) {
        if (gen() % 3 == 0) continue;
        triples.insert(triples.end(), {static_cast<float>(c), static_cast<float>(r),
                                       distances ? static_cast<float>(gen() % 1000) / 7.0f : 1.0f});
      }
    }
    const int64_t count = static_cast<int64_t>(triples.size() / 3);
    const grey_picture full = rp_output::full_picture(triples.data(), count, n);
    rp_output::range_picture range(first, last, distances);
    for (int64_t k = count - 1; k >= 0; --k)
      range.add(triples[3 * k], triples[3 * k + 1], triples[3 * k + 2]);
    const grey_picture part = range.picture();
    const int64_t side = last - first + 1;
    ASSERT_EQ(part.side, side);
    std::vector<unsigned char> crop;
    for (int64_t r = first - 1; r < last; ++r)
      for (int64_t c = first - 1; c < last; ++c)
        crop.push_back(full.pixels[static_cast<size_t>(r * n + c)]);
    EXPECT_EQ(part.pixels, crop);
  }
}

// --range A:B through the program: the decoded picture is the crop of the full picture of the
// same run, for either kind of plot and with the picture options; the whole range is the full
// picture byte for byte.
TEST(rp_png_test, range_option_draws_the_crop) {
  RP_REQUIRE_PNG_TOOLS();
  temp_dir dir;
  write_logistic_41(dir);
  const int64_t n = 40;
  for (const char* e : {"0.2", "-1"}) {
    for (const bool styled : {false, true}) {
      std::vector<std::string> common = {"-s", "-i", "x.txt", "-m", "2", "-e", e, "-f", "PNG"};
      if (styled) common.insert(common.end(), {"--picture", "black-on-white", "--origin", "lower-left"});
      std::vector<std::string> whole = common;
      whole.insert(whole.end(), {"-r", "full.png"});
      ASSERT_EQ(run_rp(whole, dir.path).status, 0);
      const decoded full = decode(dir.file("full.png"));
      ASSERT_EQ(full.width, n);
      for (const std::pair<int64_t, int64_t>& range :
           {std::make_pair<int64_t, int64_t>(5, 20), {1, 40}, {40, 40}, {17, 33}}) {
        const std::string word = std::to_string(range.first) + ":" + std::to_string(range.second);
        SCOPED_TRACE(std::string("-e ") + e + (styled ? ", styled" : "") + ", --range " + word);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-r", "part.png", "--range", word, "--max-side", "3"});
        const cli_result run = run_rp(args, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const decoded part = decode(dir.file("part.png"));
        const int64_t side = range.second - range.first + 1;
        ASSERT_EQ(part.width, side);
        ASSERT_EQ(part.height, side);
        // With the origin at the lower left the range's rows stand n - B .. n - A from the top.
        const int64_t top = styled ? n - range.second : range.first - 1;
        std::vector<int> crop;
        for (int64_t r = top; r < top + side; ++r)
          for (int64_t c = range.first - 1; c < range.second; ++c)
            crop.push_back(full.levels[static_cast<size_t>(r * n + c)]);
        EXPECT_EQ(part.levels, crop);
        if (side == n) {
          EXPECT_EQ(read_file(dir.file("part.png")), read_file(dir.file("full.png")));
        }
      }
    }
  }
}

// --dpi N: a pHYs chunk of round(N / 0.0254) pixels per metre both ways, in metres, as the
// file holds it and as Pillow reads it; without --dpi there is none. And -f png.
TEST(rp_png_test, dpi_writes_the_phys_chunk) {
  RP_REQUIRE_PNG_TOOLS();
  temp_dir dir;
  write_logistic_41(dir);
  struct row {
    int dpi;
    uint32_t per_metre;
    std::vector<std::string> more;
  };
  const row rows[] = {{72, 2835, {}},
                      {300, 11811, {"--max-side", "9"}},
                      {600, 23622, {"--range", "3:9"}},
                      {1, 39, {}},
                      {100000, 3937008, {}}};
  for (const row& r : rows) {
    SCOPED_TRACE("--dpi " + std::to_string(r.dpi));
    std::vector<std::string> args = {"-s", "-i", "x.txt", "-m", "2", "-e", "0.2", "-f", "PNG",
                                     "-r", "d.png", "--dpi", std::to_string(r.dpi)};
    args.insert(args.end(), r.more.begin(), r.more.end());
    ASSERT_EQ(run_rp(args, dir.path).status, 0);
    const std::string bytes = read_file(dir.file("d.png"));
    const size_t at = bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(bytes.size(), at + 13);
    auto be32 = [&](size_t i) {
      uint32_t v = 0;
      for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
      return v;
    };
    EXPECT_EQ(be32(at - 4), 9u);  // the chunk's length
    EXPECT_EQ(be32(at + 4), r.per_metre);
    EXPECT_EQ(be32(at + 8), r.per_metre);
    EXPECT_EQ(bytes[at + 12], 1);  // unit: the metre
    const decoded d = decode(dir.file("d.png"));
    std::istringstream read_back(d.dpi);
    double x = 0, y = 0;
    ASSERT_TRUE(read_back >> x >> y) << d.dpi;
    EXPECT_NEAR(x, r.dpi, 0.02 + r.dpi * 1e-5);
    EXPECT_NEAR(y, r.dpi, 0.02 + r.dpi * 1e-5);
  }
  // "-f png" is the PNG format too (it wrote a text list with a warning before), here
  // checked against the same run's -f PNG file byte for byte.
  const cli_result lower =
      run_rp({"-s", "-i", "x.txt", "-m", "2", "-e", "0.2", "-f", "png", "-r", "p.png"}, dir.path);
  ASSERT_EQ(lower.status, 0);
  EXPECT_EQ(lower.err, "");
  ASSERT_EQ(run_rp({"-s", "-i", "x.txt", "-m", "2", "-e", "0.2", "-f", "PNG", "-r", "q.png"},
                   dir.path).status, 0);
  const std::string plain = read_file(dir.file("p.png"));
  EXPECT_EQ(plain.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(plain, read_file(dir.file("q.png")));
  EXPECT_EQ(plain.find("pHYs"), std::string::npos);
}

// Reduced pictures as the earlier releases wrote them: --grey share for a recurrence plot,
// and a distance plot by default (its scale did not change).
TEST(rp_png_test, grey_share_and_reduced_distances_keep_their_bytes) {
  if (!rp_output::png_available()) GTEST_SKIP() << "built without libpng";
  temp_dir dir;
  const std::string lorenz = std::string(RP_SOURCE_DIR) + "/examples/lorenz_x.txt";
  struct row {
    std::vector<std::string> args;
    const char* golden;
  };
  const row rows[] = {
      {{"-e", "1.5", "--max-side", "100", "--grey", "share", "--picture", "black-on-white",
        "--origin", "lower-left"},
       "rp_png_reduced_share.png"},
      {{"-e", "-1", "--max-side", "64"}, "rp_png_reduced_distance.png"},
      {{"-e", "-1", "--max-side", "64", "--grey", "share"}, "rp_png_reduced_distance.png"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.golden);
    std::vector<std::string> args = {"-s", "-i", lorenz, "-m", "3", "-t", "5", "-f", "PNG", "-r", "g.png"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const cli_result run = run_rp(args, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(golden_mismatch(std::string(RP_GOLDEN_DIR) + "/output/" + r.golden,
                              read_file(dir.file("g.png"))),
              "");
  }
}

// The reduced picture of a long ECG-like series (a sharp beat about every 180 samples, a
// smaller wave after it, the beat-to-beat interval jittered) at RR 2 %: every block's share is
// near the RR, so that the share scale (--grey share) is all but black (levels 2 to 9 for
// such a series); against the largest share the picture spans a wide range of greys.
TEST(rp_png_test, reduced_ecg_like_picture_has_visible_structure) {
  RP_REQUIRE_PNG_TOOLS();
  temp_dir dir;
  // (Long enough that every 100 x 100 block holds about the rate's share of recurrences; the
  // issue was found at 200,000 samples, and the scale is the same at any length.)
  const int n = 50000;
  std::vector<double> x(n, 0.0);
  std::mt19937 gen(3);
  for (double beat = 0; beat < n + 200; beat += 172 + static_cast<double>(gen() % 17)) {
    const int from = std::max(0, static_cast<int>(beat) - 60), to = std::min(n, static_cast<int>(beat) + 120);
    for (int i = from; i < to; ++i) {
      const double q = (i - beat) / 3.0, t = (i - beat - 35) / 12.0;
      x[static_cast<size_t>(i)] += std::exp(-0.5 * q * q) + 0.25 * std::exp(-0.5 * t * t);
    }
  }
  std::string text;
  text.reserve(static_cast<size_t>(n) * 10);
  char number[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(number, sizeof number, "%.6f\n", x[static_cast<size_t>(i)] + 0.01 * std::sin(0.37 * i));
    text += number;
  }
  write_file(dir.file("ecg.txt"), text);
  const cli_result run = run_rp({"-s", "-i", "ecg.txt", "-m", "3", "-t", "5", "--rr", "0.02", "-f",
                                 "PNG", "-r", "ecg.png", "--max-side", "500"},
                                dir.path);
  ASSERT_EQ(run.status, 0) << run.err;
  decoded d = decode(dir.file("ecg.png"));
  ASSERT_EQ(d.width, 500);
  std::sort(d.levels.begin(), d.levels.end());
  // The darkest and the brightest 5 % of the pixels lie far apart; the densest block is white.
  const int low = d.levels[d.levels.size() / 20], high = d.levels[d.levels.size() * 19 / 20];
  EXPECT_EQ(d.levels.back(), 255);
  EXPECT_GE(high - low, 50) << low << " " << high;
}
