// The TIFF image of a recurrence plot: byte layout, pixel levels, progress frames,
// failures, and what real TIFF readers make of the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/console.h"
#include "rp/rp.h"
#include "support/cli_run.h"
#include "support/fixtures.h"

namespace {

const std::string full_bar = "\rWrite RP file |******************************| 100% ";
const std::string software_text = "Velmora 1.14 (2006/03/08 15:21:44), rp developers 2025";

uint32_t u16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

struct entry {
  uint32_t type, count, value;
  bool operator==(const entry& o) const {
    return std::tie(type, count, value) == std::tie(o.type, o.count, o.value);
  }
};

// Directory entries by tag, in file order; the value field is read as the type implies.
std::vector<std::pair<uint32_t, entry>> directory(const std::string& b) {
  std::vector<std::pair<uint32_t, entry>> entries;
  if (b.size() < 8) return entries;
  const uint32_t ifd = u32(b, 4);
  if (ifd + 2 > b.size()) return entries;
  const uint32_t count = u16(b, ifd);
  for (uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
    const size_t at = ifd + 2 + 12 * i;
    const uint32_t type = u16(b, at + 2);
    const uint32_t value = type == 3 ? u16(b, at + 8) : u32(b, at + 8);
    entries.push_back({u16(b, at), {type, u32(b, at + 4), value}});
  }
  return entries;
}

std::string hex(const std::string& bytes) {
  std::ostringstream s;
  for (unsigned char c : bytes) s << std::hex << (c < 16 ? "0" : "") << int(c) << ' ';
  return s.str();
}

// Runs the writer with the working directory set to `dir`, so the name stays short.
bool write_in(const rp& plot, const std::string& dir, const std::string& name,
              const std::string& format = "tif") {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) return false;
  const bool ok = plot.showRP(name, format);
  return chdir(cwd) == 0 && ok;
}

std::unique_ptr<rp> plot_with_points(const std::vector<float>& triples, int64_t nvec) {
  auto plot = std::make_unique<rp>(std::vector<float>{0, 1, 2}, std::vector<float>{0, 1, 2}, 1, 1,
                                   1, 0.5f, 1, RP, EUCLIDEAN, 1, 1, standard_console());
  plot->points = triples;
  plot->npoints = static_cast<int64_t>(triples.size() / 3);
  plot->points.insert(plot->points.end(), {-9999, -9999, -9999});
  plot->nvec = nvec;
  return plot;
}

std::string pixels_of(const std::string& file, int64_t n) {
  return file.size() < static_cast<size_t>(8 + n * n) ? "" : file.substr(8, n * n);
}

// The DateTime text: "YYYY:MM:DD HH:MM:SS" and a NUL.
bool is_tiff_date(const std::string& s) {
  if (s.size() != 20 || s[19] != '\0') return false;
  for (size_t i = 0; i < 19; ++i) {
    const bool sep = i == 4 || i == 7 || i == 13 || i == 16;
    if (sep ? s[i] != ':' : i == 10 ? s[i] != ' ' : !isdigit(static_cast<unsigned char>(s[i])))
      return false;
  }
  return true;
}

// What is missing of the real readers, or an empty string when all are there.
std::string missing_readers(const std::string& tiffinfo, const std::string& tiffdump,
                            const std::string& python) {
  std::string missing;
  for (const std::string& tool : {tiffinfo, tiffdump})
    if (!file_exists(tool)) missing += tool + " (apt-get install -y libtiff-tools) ";
  if (!file_exists(python) || run_binary(python, {"-c", "import PIL"}).status != 0)
    missing += "Pillow for " + python + " (apt-get install -y python3-pil)";
  return missing;
}

const std::string kTiffinfo = "/usr/bin/tiffinfo", kTiffdump = "/usr/bin/tiffdump";
const std::string kPython = "/usr/bin/python3";

// A developer's machine may lack the readers; CI installs them and sets
// RP_REQUIRE_READERS=1, where a missing reader is a failure, not a skip.
#define RP_REQUIRE_TIFF_READERS()                                               \
  do {                                                                          \
    const std::string missing = missing_readers(kTiffinfo, kTiffdump, kPython); \
    const char* required = std::getenv("RP_REQUIRE_READERS");                   \
    if (!missing.empty() && !(required && std::string(required) == "1"))        \
      GTEST_SKIP() << "real image readers missing: " << missing;                \
    ASSERT_EQ(missing, "");                                                     \
  } while (0)

}  // namespace

TEST(rp_tiff_test, worked_layout_of_a_three_by_three_plot) {
  // x = 0, 0.1, 1 with e = 0.5: only vectors 1 and 2 recur, off the diagonal.
  rp plot({0, 0.1f, 1}, {0, 0.1f, 1}, 1, 1, 1, 0.5f, 1, RP, EUCLIDEAN, 1, 1, standard_console());
  ASSERT_EQ(plot.nvec, 3);
  temp_dir dir;
  ASSERT_TRUE(write_in(plot, dir.path, "a.tif"));
  const std::string b = read_file(dir.file("a.tif"));
  const uint32_t S = software_text.size();

  ASSERT_EQ(b.size(), 253 + S + 1 + 20);
  EXPECT_EQ(b.substr(0, 8), std::string("II\x2a\0\x11\0\0\0", 8));
  EXPECT_EQ(hex(pixels_of(b, 3)), hex(std::string("\0\xff\0\xff\0\0\0\0\0", 9)));
  EXPECT_EQ(u16(b, 17), 16u);  // directory right after the pixels, at an odd offset
  const std::vector<std::pair<uint32_t, entry>> expected = {
      {256, {4, 1, 3}},   {257, {4, 1, 3}},   {258, {3, 1, 8}},       {259, {3, 1, 1}},
      {262, {3, 1, 1}},   {269, {2, 6, 215}}, {270, {2, 16, 221}},    {273, {4, 1, 8}},
      {277, {3, 1, 1}},   {278, {4, 1, 3}},   {279, {4, 1, 9}},       {282, {5, 1, 237}},
      {283, {5, 1, 245}}, {296, {3, 1, 2}},   {305, {2, S + 1, 253}}, {306, {2, 20, 254 + S}},
  };
  const auto entries = directory(b);
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(entries[i].first, expected[i].first);
    EXPECT_TRUE(entries[i].second == expected[i].second)
        << entries[i].second.type << ' ' << entries[i].second.count << ' '
        << entries[i].second.value;
  }
  // A SHORT value leaves the upper half of its field 0.
  EXPECT_EQ(hex(b.substr(19 + 2 * 12, 12)),
            hex(std::string("\x02\x01\x03\0\x01\0\0\0\x08\0\0\0", 12)));
  EXPECT_EQ(u32(b, 211), 0u);  // no further directory
  EXPECT_EQ(b.substr(215, 6), std::string("a.tif\0", 6));
  EXPECT_EQ(b.substr(221, 16), std::string("Recurrence Plot\0", 16));
  for (size_t at : {237, 245})
    EXPECT_EQ(std::make_pair(u32(b, at), u32(b, at + 4)), std::make_pair(72u, 1u));
  EXPECT_EQ(b.substr(253, S + 1), software_text + '\0');
  EXPECT_TRUE(is_tiff_date(b.substr(254 + S))) << b.substr(254 + S);

  // The format argument is not looked at.
  for (const char* format : {"TIF", "", "ascii"}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(write_in(plot, dir.path, "a.tif", format));
    EXPECT_EQ(read_file(dir.file("a.tif")).substr(0, 254 + S), b.substr(0, 254 + S));
  }
}

TEST(rp_tiff_test, plot_kind_and_name_set_text_offsets) {
  struct row {
    rptype type;
    const char* text;
  };
  const row rows[] = {
      {RP, "Recurrence Plot"}, {CRP, "Cross Recurrence Plot"}, {JRP, "Joint Recurrence Plot"}};
  temp_dir dir;
  // n = 4 and a name with a path: B = 222, the name is counted as given.
  auto plot = plot_with_points({}, 4);
  const std::string name = dir.file("plot.tif");
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    plot->plottype = r.type;
    ASSERT_TRUE(plot->showRP(name, "tif"));
    const std::string b = read_file(name);
    const uint32_t F = name.size(), K = std::string(r.text).size(), S = software_text.size();
    const uint32_t B = 16 + 206, R = B + F + K + 2;
    std::map<uint32_t, entry> tags;
    for (const auto& e : directory(b)) tags[e.first] = e.second;
    EXPECT_TRUE(tags[269] == (entry{2, F + 1, B}));
    EXPECT_TRUE(tags[270] == (entry{2, K + 1, B + F + 1}));
    EXPECT_TRUE(tags[282] == (entry{5, 1, R}));
    EXPECT_TRUE(tags[283] == (entry{5, 1, R + 8}));
    EXPECT_TRUE(tags[305] == (entry{2, S + 1, R + 16}));
    EXPECT_TRUE(tags[306] == (entry{2, 20, R + 17 + S}));
    ASSERT_EQ(b.size(), R + 37 + S);
    EXPECT_EQ(b.substr(B, F + 1), name + '\0');
    EXPECT_EQ(b.substr(B + F + 1, K + 1), std::string(r.text) + '\0');
    EXPECT_EQ(pixels_of(b, 4), std::string(16, '\0'));
  }
}

TEST(rp_tiff_test, cross_plot_puts_first_series_along_the_width) {
  // Only the first vector of x is near the constant y: the whole first image column.
  rp plot({0, 1, 2}, {0, 0, 0}, 1, 1, 1, 0.5f, 0, CRP, EUCLIDEAN, 1, 1, standard_console());
  temp_dir dir;
  ASSERT_TRUE(plot.showRP(dir.file("c.tif"), "tif"));
  EXPECT_EQ(hex(pixels_of(read_file(dir.file("c.tif")), 3)),
            hex(std::string("\xff\0\0\xff\0\0\xff\0\0", 9)));
}

TEST(rp_tiff_test, entry_and_number_bytes) {
  struct row {
    const char* name;
    std::function<void(std::ostream&)> write;
    std::string bytes;
  };
  const row rows[] = {
      {"BitsPerSample", [](std::ostream& o) { rp::tiffField(o, 258, rp::SHORT, 1, 8, 0); },
       std::string("\x02\x01\x03\0\x01\0\0\0\x08\0\0\0", 12)},
      {"LONG above 16 bits", [](std::ostream& o) { rp::tiffField(o, 256, rp::LONG, 1, 70000, 0); },
       std::string("\0\x01\x04\0\x01\0\0\0\x70\x11\x01\0", 12)},
      {"ASCII offset", [](std::ostream& o) { rp::tiffField(o, 269, rp::ASCII, 6, 99, 215); },
       std::string("\x0d\x01\x02\0\x06\0\0\0\xd7\0\0\0", 12)},
      {"RATIONAL offset", [](std::ostream& o) { rp::tiffField(o, 282, rp::RATIONAL, 1, 99, 237); },
       std::string("\x1a\x01\x05\0\x01\0\0\0\xed\0\0\0", 12)},
      {"SHORT second half", [](std::ostream& o) { rp::tiffField(o, 296, rp::SHORT, 1, 2, 0x0304); },
       std::string("\x28\x01\x03\0\x01\0\0\0\x02\0\x04\x03", 12)},
      {"unknown type 0",
       [](std::ostream& o) { rp::tiffField(o, 256, static_cast<rp::fieldtype>(0), 1, 1, 1); }, ""},
      {"unknown type 5",
       [](std::ostream& o) { rp::tiffField(o, 256, static_cast<rp::fieldtype>(5), 1, 1, 1); }, ""},
      {"put2bytes -2", [](std::ostream& o) { rp::put2bytes(o, -2); }, "\xfe\xff"},
      {"put4bytes", [](std::ostream& o) { rp::put4bytes(o, 0x01020304); }, "\x04\x03\x02\x01"},
      {"put4bytes -2", [](std::ostream& o) { rp::put4bytes(o, -2); }, "\xfe\xff\xff\xff"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::ostringstream out;
    r.write(out);
    EXPECT_EQ(hex(out.str()), hex(r.bytes));
  }
}

TEST(rp_tiff_test, pixel_levels_scale_to_the_largest_value) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct row {
    const char* name;
    std::vector<float> triples;
    std::string pixels;  // n = 2, row after row
  };
  const row rows[] = {
      // 1 * 255 / 4 = 63.75 is truncated; the farthest pair is white
      {"distances", {1, 1, 1, 2, 1, 4, 1, 2, 2}, std::string("\x3f\xff\x7f\0", 4)},
      // NaN takes no part in the maximum and stays black, as do 0 and negative values
      {"nan zero negative",
       {1, 1, nan, 2, 1, 0, 1, 2, -0.5f, 2, 2, 0.5f},
       std::string("\0\0\0\xff", 4)},
      {"no positive value", {1, 1, -1, 2, 2, 0}, std::string(4, '\0')},
      // pairs that cannot lie in the image are left out, not written elsewhere
      {"outside the image", {3, 1, 1, 1, 0, 1, 2, 2, 1}, std::string("\0\0\0\xff", 4)},
  };
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto plot = plot_with_points(r.triples, 2);
    ASSERT_TRUE(plot->showRP(dir.file("d.tif"), "tif"));
    EXPECT_EQ(hex(pixels_of(read_file(dir.file("d.tif")), 2)), hex(r.pixels));
  }
}

TEST(rp_tiff_test, meter_schedule_and_closing_line_feed) {
  struct row {
    int count;
    int every;  // frames at every `every`-th triple before the closing one
  };
  // The last frame is the full bar, even for one point, where the closing position and
  // total are both 0 and would draw an empty bar.
  // A hundredth of P - 3 entries: 35 points are the first with a step (of 1 entry),
  // 100 points step by 2 entries, that is every second triple.
  // With a step of 6 entries (202 points) the frames fall on every second triple too.
  const row rows[] = {{0, 0}, {1, 1}, {34, 1}, {35, 1}, {100, 2}, {202, 2}, {400, 11}};
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.count);
    std::vector<float> triples;
    for (int k = 0; k < r.count; ++k)
      triples.insert(triples.end(), {1.0f + k % 20, 1.0f + k / 20, 1});
    auto plot = plot_with_points(triples, 20);
    plot->silent = 0;
    const long last = 3L * r.count - 3;
    testing::internal::CaptureStderr();
    for (int k = 0; k < r.count; k += r.every) plot->progressmeter(3L * k, last, "Write RP file");
    const std::string expected = testing::internal::GetCapturedStderr() + full_bar;

    const captured c = capture([&] { return plot->showRP(dir.file("m.tif"), "tif"); });
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.err, expected);
    EXPECT_EQ(c.out, "\n");

    plot->silent = 1;
    const captured quiet = capture([&] { return plot->showRP(dir.file("m.tif"), "tif"); });
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.out + quiet.err, "");
  }
}

TEST(rp_tiff_test, failures_are_reported) {
  temp_dir dir;
  auto plot = plot_with_points({1, 2, 1}, 3);
  plot->silent = 0;

  const captured missing = capture([&] { return plot->showRP("/nonexistent/dir/a.tif", "tif"); });
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.err, "ERROR: could not open /nonexistent/dir/a.tif\n");
  EXPECT_EQ(missing.out, "");

  const captured full = capture([&] { return plot->showRP("/dev/full", "tif"); });
  EXPECT_FALSE(full.ok);
  const std::string message = "ERROR: could not write /dev/full\n";
  ASSERT_GE(full.err.size(), message.size());
  EXPECT_EQ(full.err.substr(full.err.size() - message.size()), message);

  // 65536 pixels a side do not fit the format's 32-bit fields: refused before the file
  // is touched, so no 4 GiB buffer is taken either.
  auto huge = plot_with_points({}, 65536);
  huge->silent = 0;
  const std::string name = dir.file("huge.tif");
  const captured big = capture([&] { return huge->showRP(name, "tif"); });
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.err, "ERROR: image too large for TIFF (side above 65535): " + name + "\n");
  EXPECT_EQ(big.out, "");
  EXPECT_FALSE(file_exists(name));
}

// libtiff's tools read the files without a warning, and Pillow decodes the same points
// that the ASCII list of the same object holds.
TEST(rp_tiff_test, real_readers_agree_with_the_point_list) {
  RP_REQUIRE_TIFF_READERS();
  const std::string &tiffinfo = kTiffinfo, &tiffdump = kTiffdump, &python = kPython;
  const std::string script = std::string(RP_SOURCE_DIR) + "/tests/tools/tiff_pixels.py";

  // A logistic-map series: 38 samples, m = 2, so the side 37 is odd.
  std::vector<float> x(38), y(38);
  float v = 0.3f, u = 0.6f;
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = v = 3.9f * v * (1 - v);
    y[i] = u = 3.7f * u * (1 - u);
  }
  struct row {
    const char* name;
    rptype type;
    float e;
    const char* description;
  };
  const row rows[] = {{"rp", RP, 0.2f, "Recurrence Plot"},
                      {"crp", CRP, 0.2f, "Cross Recurrence Plot"},
                      {"jrp", JRP, 0.3f, "Joint Recurrence Plot"},
                      {"distance", RP, -1.0f, "Recurrence Plot"}};
  temp_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    rp plot(x, y, 1, 2, 1, r.e, r.type == RP ? 1 : 0, r.type, EUCLIDEAN, 1, 1, standard_console());
    ASSERT_EQ(plot.nvec, 37);
    const std::string tif = dir.file(std::string(r.name) + ".tif");
    const std::string txt = dir.file(std::string(r.name) + ".txt");
    ASSERT_TRUE(plot.showRP(tif, "tif"));
    ASSERT_TRUE(plot.showRP(txt));

    for (const std::string& tool : {tiffinfo, tiffdump}) {
      const cli_result read = run_binary(tool, {tif});
      EXPECT_EQ(read.status, 0) << tool;
      EXPECT_EQ(read.err, "") << tool;
    }
    const cli_result decoded = run_binary(python, {"-W", "error", script, tif});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
    std::istringstream lines(decoded.out);
    std::string mode, text;
    int width = 0, height = 0;
    lines >> mode >> width >> height;
    EXPECT_EQ(mode, "L");
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 37);
    std::getline(lines, text);
    std::getline(lines, text);
    EXPECT_EQ(text, std::string("description ") + r.description);
    std::getline(lines, text);
    EXPECT_EQ(text, "software " + software_text);
    std::getline(lines, text);
    EXPECT_TRUE(is_tiff_date(text.substr(5) + '\0')) << text;
    std::set<std::tuple<int, int, int>> seen;
    int c, rr, level;
    while (lines >> c >> rr >> level) seen.insert({c, rr, level});

    std::set<std::tuple<int, int, int>> expected;
    if (plot.distplot) {
      float vmax = 0;
      for (int64_t k = 0; k < plot.npoints; ++k) vmax = std::max(vmax, plot.points[3 * k + 2]);
      for (int64_t k = 0; k < plot.npoints; ++k) {
        const int lv = static_cast<int>(plot.points[3 * k + 2] * 255.0 / vmax);
        if (lv > 0) expected.insert({int(plot.points[3 * k]), int(plot.points[3 * k + 1]), lv});
      }
    } else {
      std::istringstream list(read_file(txt));
      float value;
      while (list >> c >> rr >> value) expected.insert({c, rr, 255});
      EXPECT_GT(expected.size(), 10u);
    }
    EXPECT_TRUE(seen == expected) << seen.size() << " decoded, " << expected.size() << " listed";
  }
}

TEST(rp_tiff_test, run_writes_the_image) {
  temp_dir dir;
  const std::string data = std::string(RP_TEST_DATA) + "/out_series_a.txt";
  const std::vector<std::string> common = {"-i", data, "-m", "2", "-e", "0.5"};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"-r", "rp.tif", "-f", "TIF"});
  const cli_result image = run_rp(args, dir.path);
  ASSERT_EQ(image.status, 0) << image.err;
  EXPECT_NE(image.err.find(full_bar), std::string::npos);
  args = common;
  args.insert(args.end(), {"-r", "rp.txt", "-s"});
  ASSERT_EQ(run_rp(args, dir.path).status, 0);

  const std::string b = read_file(dir.file("rp.tif"));
  const int64_t n = 11;
  ASSERT_EQ(b.substr(0, 4), std::string("II\x2a\0", 4));
  std::string expected(n * n, '\0');
  std::istringstream list(read_file(dir.file("rp.txt")));
  int c, r;
  float v;
  while (list >> c >> r >> v) expected[(r - 1) * n + (c - 1)] = '\xff';
  EXPECT_EQ(hex(pixels_of(b, n)), hex(expected));
  EXPECT_EQ(b.substr(n * n + 206, 7), std::string("rp.tif\0", 7));
}

// The range form of the writer refuses what is not a part of the plot, before the file is
// touched, and draws the part it is given: columns and rows from `first` on.
TEST(rp_tiff_test, range_image_refusals_and_part) {
  temp_dir dir;
  // Pairs (column, row): (1, 2), (2, 3), (3, 3) of a 3 x 3 plot.
  auto plot = plot_with_points({1, 2, 1, 2, 3, 1, 3, 3, 1}, 3);
  plot->silent = 0;
  const std::string name = dir.file("r.tif");
  struct row {
    int64_t first, last;
    std::string error;
  };
  const row rows[] = {
      {0, 2, "ERROR: the range 0:2 of the image " + name + " is not within the plot's 3 vectors"},
      {3, 2, "ERROR: the range 3:2 of the image " + name + " is not within the plot's 3 vectors"},
      {2, 4, "ERROR: the range 2:4 of the image " + name + " is not within the plot's 3 vectors"},
  };
  for (const row& r : rows) {
    const captured c = capture([&] { return plot->showRP(name, r.first, r.last); });
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.err, r.error + "\n");
    EXPECT_EQ(c.out, "");
    EXPECT_FALSE(file_exists(name));
  }
  auto huge = plot_with_points({}, 70000);
  huge->silent = 0;
  const captured big = capture([&] { return huge->showRP(name, 1, 65536); });
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.err, "ERROR: the range 1:65536 is too large for TIFF (side above 65535): " +
                         name + "\n");
  EXPECT_FALSE(file_exists(name));

  plot->silent = 1;
  ASSERT_TRUE(write_in(*plot, dir.path, "r.tif"));
  const std::string whole = read_file(name);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd) != nullptr && chdir(dir.path.c_str()) == 0);
  const bool part_ok = plot->showRP("p.tif", 2, 3), all_ok = plot->showRP("r.tif", 1, 3);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(part_ok && all_ok);
  const std::string part = read_file(dir.file("p.tif"));
  EXPECT_EQ(hex(pixels_of(part, 2)), hex(std::string("\0\0\xff\xff", 4)));
  EXPECT_EQ(u32(part, 4), 8u + 4u);  // the directory right after the 4 pixels
  const std::vector<std::pair<uint32_t, entry>> tags = directory(part);
  ASSERT_EQ(tags.size(), 16u);
  EXPECT_EQ(tags[0].second.value, 2u);  // width
  EXPECT_EQ(tags[1].second.value, 2u);  // length
  // The whole range is the whole image, byte for byte but for the time it was written.
  const std::string all = read_file(name);
  ASSERT_EQ(all.size(), whole.size());
  EXPECT_EQ(all.substr(0, all.size() - 20), whole.substr(0, whole.size() - 20));
}

// -f TIF --range A:B through the program, read with Pillow: the picture of the range is the
// crop of the whole image of the same run, distances against the largest of the whole plot,
// for a recurrence, a distance and a cross plot; libtiff's tools read it without a warning.
TEST(rp_tiff_test, range_option_draws_the_crop) {
  RP_REQUIRE_TIFF_READERS();
  const std::string &tiffinfo = kTiffinfo, &tiffdump = kTiffdump, &python = kPython;
  const std::string script = std::string(RP_SOURCE_DIR) + "/tests/tools/tiff_pixels.py";
  // Pillow's reading: (column, row) counted from 1 -> level, of the nonzero pixels.
  const auto decode = [&](const std::string& tif, int64_t side) {
    std::map<std::pair<int, int>, int> levels;
    const cli_result d = run_binary(python, {"-W", "error", script, tif});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    std::istringstream lines(d.out);
    std::string mode, text;
    int width = 0, height = 0;
    lines >> mode >> width >> height;
    EXPECT_EQ(mode, "L");
    EXPECT_EQ(width, side);
    EXPECT_EQ(height, side);
    for (int i = 0; i < 4; ++i) std::getline(lines, text);
    int c, r, level;
    while (lines >> c >> r >> level) levels[{c, r}] = level;
    return levels;
  };

  temp_dir dir;
  std::string x, y;
  float v = 0.3f, u = 0.6f;
  for (int i = 0; i < 41; ++i) {
    x += std::to_string(v = 3.9f * v * (1 - v)) + "\n";
    y += std::to_string(u = 3.7f * u * (1 - u)) + "\n";
  }
  write_file(dir.file("x.txt"), x);
  write_file(dir.file("y.txt"), y);
  const int64_t n = 40;
  const std::vector<std::vector<std::string>> plots = {
      {"-e", "0.2"}, {"-e", "-1"}, {"-e", "0.2", "-j", "y.txt"}};
  for (const std::vector<std::string>& kind : plots) {
    std::vector<std::string> common = {"-s", "-i", "x.txt", "-m", "2", "-f", "TIF"};
    common.insert(common.end(), kind.begin(), kind.end());
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-r", "full.tif"});
    ASSERT_EQ(run_rp(args, dir.path).status, 0);
    const std::map<std::pair<int, int>, int> full = decode(dir.file("full.tif"), n);
    EXPECT_GT(full.size(), 40u);
    for (const std::pair<int64_t, int64_t>& range :
         {std::make_pair<int64_t, int64_t>(5, 20), {1, 40}, {40, 40}, {17, 33}}) {
      const std::string word = std::to_string(range.first) + ":" + std::to_string(range.second);
      SCOPED_TRACE(kind[1] + (kind.size() > 2 ? " cross" : "") + ", --range " + word);
      args = common;
      args.insert(args.end(), {"-r", "part.tif", "--range", word});
      const cli_result run = run_rp(args, dir.path);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const int64_t side = range.second - range.first + 1;
      const int shift = static_cast<int>(range.first) - 1;
      std::map<std::pair<int, int>, int> crop;
      for (const auto& [at, level] : full) {
        if (at.first > shift && at.first <= range.second && at.second > shift &&
            at.second <= range.second)
          crop[{at.first - shift, at.second - shift}] = level;
      }
      EXPECT_EQ(decode(dir.file("part.tif"), side), crop);
      for (const std::string& tool : {tiffinfo, tiffdump}) {
        const cli_result read = run_binary(tool, {dir.file("part.tif")});
        EXPECT_EQ(read.status, 0) << tool;
        EXPECT_EQ(read.err, "") << tool;
      }
    }
  }
}
