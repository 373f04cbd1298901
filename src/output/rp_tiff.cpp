// The recurrence plot as an uncompressed 8-bit greyscale TIFF image: one strip,
// little-endian, the directory directly after the pixels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "output/plot_kind.h"
#include "output/point_stream.h"
#include "output/rp_tiff.h"
#include "rp/rp.h"

namespace {

// Ident of this writer; the keywords are stripped by tiff_software_text().
const char* const tiff_ident = "Velmora $Revision: 1.14 $($Date: 2006/03/08 15:21:44 $), ";
const char* const tiff_attribution = "rp developers 2025";

// Offsets, counts and the side are 32-bit fields, and StripByteCounts holds n * n.
constexpr int64_t max_tiff_side = 65535;

// Version keywords to plain text. Unlike the usage text, the title stands before the
// revision keyword, so the keyword is cut where it occurs rather than at the start.
std::string strip_keywords(std::string s) {
  std::string plain;
  for (char c : s) {
    if (c != '$') plain += c;
  }
  const size_t rev = plain.find("Revision");
  if (rev != std::string::npos) plain.erase(rev, 10);
  const size_t date = plain.find("Date");
  if (date != std::string::npos) plain.erase(date, 6);
  const size_t close = plain.find(" )");
  if (close != std::string::npos) plain.erase(close, 1);
  return plain;
}

// Local time in the TIFF form "YYYY:MM:DD HH:MM:SS", always 19 characters.
std::string tiff_date_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32];
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) != 19) {
    return "0000:00:00 00:00:00";
  }
  return text;
}

// 32-bit fields are unsigned in the file; sizes up to 65535^2 pass through the int of
// put4bytes with their bit pattern intact.
int as_field(uint64_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }

}  // namespace

std::string rp_output::tiff_software_text() {
  return strip_keywords(std::string(tiff_ident) + tiff_attribution);
}

int rp::put2bytes(std::ostream& out, short value) {
  const auto v = static_cast<uint16_t>(value);
  out.put(static_cast<char>(v & 0xff));
  out.put(static_cast<char>(v >> 8));
  return 0;
}

int rp::put4bytes(std::ostream& out, int value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.put(static_cast<char>((v >> shift) & 0xff));
  return 0;
}

int rp::tiffField(std::ostream& out, int tag, fieldtype type, int count, int value, int offset) {
  if (type < ASCII || type > RATIONAL) return 0;
  put2bytes(out, static_cast<short>(tag));
  put2bytes(out, static_cast<short>(type + 1));
  put4bytes(out, count);
  switch (type) {
    case ASCII:
    case RATIONAL:
      put4bytes(out, offset);
      break;
    case SHORT:
      put2bytes(out, static_cast<short>(value));
      put2bytes(out, static_cast<short>(offset));
      break;
    case LONG:
      put4bytes(out, value);
      break;
  }
  return 0;
}

bool rp::showRP(std::string filename, std::string /*format*/) const {
  if (nvec > max_tiff_side) {
    rp_output::report_error("image too large for TIFF (side above 65535): " + filename, console);
    return false;
  }
  return tiff_image(filename, 1, nvec > 0 ? nvec : 0);
}

bool rp::showRP(std::string filename, int64_t first, int64_t last) const {
  const std::string range = std::to_string(first) + ":" + std::to_string(last);
  if (first < 1 || last < first || last > nvec) {
    rp_output::report_error("the range " + range + " of the image " + filename +
                                " is not within the plot's " + std::to_string(nvec) + " vectors",
                            console);
    return false;
  }
  if (last - first + 1 > max_tiff_side) {
    rp_output::report_error("the range " + range + " is too large for TIFF (side above 65535): " +
                                filename,
                            console);
    return false;
  }
  return tiff_image(filename, first, last - first + 1);
}

bool rp::tiff_image(const std::string& filename, int64_t first, int64_t side) const {
  const uint64_t n = static_cast<uint64_t>(side);
  const double origin = static_cast<double>(first);
  const uint64_t area = n * n;
  // Taken before the file is opened: an image that does not fit in memory leaves the old file
  // as it was, and the run goes on with its other outputs. calloc, not a vector, so that a
  // failure is a null pointer here rather than an exception that ends the run.
  const std::unique_ptr<unsigned char, void (*)(void*)> pixel_memory(
      static_cast<unsigned char*>(std::calloc(area > 0 ? area : 1, 1)), std::free);
  if (!pixel_memory) {
    rp_output::report_error("out of memory for the image " + filename, console);
    return false;
  }
  unsigned char* const pixels = pixel_memory.get();

  // The block scans behind the points take memory as they go: a lack of it ends this file
  // alone, as above.
  rp_output::output_file file;
  std::ofstream out;
  const auto write = [&]() {
    if (!rp_output::open_output(file, out, filename, true, console)) return false;

    const int64_t count = rp_output::point_count(*this);
    // The grey scale runs up to the largest value (NaN never compares greater): a stored list is
    // looked at whole; scanned again, a recurrence plot's points are all 1, and a distance plot's
    // values take a pass of their own.
    double vmax = 0;
    if (storeRP != 0 || distplot) {
      rp_output::for_each_point(*this, [&](const float* list, int64_t len) {
        for (int64_t k = 0; k < len; ++k)
          if (list[3 * k + 2] > vmax) vmax = list[3 * k + 2];
      });
    } else if (count > 0) {
      vmax = 1;
    }

    const long last = static_cast<long>(3 * count - 3);
    const int64_t step = (3 * count - 3) / 100;
    int64_t k = 0;
    rp_output::for_each_point(*this, [&](const float* list, int64_t len) {
      for (int64_t j = 0; j < len; ++j, ++k) {
        // Under 35 points there is no hundredth to step by: draw every frame.
        if (!silent && (step <= 0 || (3 * k) % step == 0)) {
          progressmeter(static_cast<long>(3 * k), last, "Write RP file");
        }
        const float* triple = list + 3 * j;
        const double col = triple[0] - origin, row = triple[1] - origin;
        if (!(col >= 0 && row >= 0 && col < static_cast<double>(n) &&
              row < static_cast<double>(n))) {
          continue;  // a pair outside the image has no pixel
        }
        // Negative distances (correlation-type norms) and NaN stay black; the test is written
        // so that NaN fails it, and it keeps the cast below defined.
        double level = vmax > 0 ? triple[2] * 255.0 / vmax : 0.0;
        if (!(level > 0)) level = 0;
        if (level > 255) level = 255;
        pixels[static_cast<uint64_t>(row) * n + static_cast<uint64_t>(col)] =
            static_cast<unsigned char>(level);
      }
    });
    // One point makes the closing position and total both 0, which the meter draws as an
    // empty bar; the bar must end full.
    if (!silent) progressmeter(last == 0 ? 1 : last, last == 0 ? 1 : last, "Write RP file");

    const std::string kind = rp_output::plot_kind_text(plottype);
    const std::string software = rp_output::tiff_software_text();
    const std::string date_time = tiff_date_time();
    const uint64_t name_len = filename.size();
    const uint64_t values = area + 206;  // first byte after the directory
    const uint64_t resolution = values + name_len + kind.size() + 2;

    out.put('I');
    out.put('I');
    put2bytes(out, 42);
    put4bytes(out, as_field(8 + area));
    out.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(area));

    put2bytes(out, 16);
    tiffField(out, 256, LONG, 1, as_field(n), 0);
    tiffField(out, 257, LONG, 1, as_field(n), 0);
    tiffField(out, 258, SHORT, 1, 8, 0);
    tiffField(out, 259, SHORT, 1, 1, 0);  // no compression
    tiffField(out, 262, SHORT, 1, 1, 0);  // 0 is black
    tiffField(out, 269, ASCII, as_field(name_len + 1), 0, as_field(values));
    tiffField(out, 270, ASCII, static_cast<int>(kind.size() + 1), 0, as_field(values + name_len + 1));
    tiffField(out, 273, LONG, 1, 8, 0);
    tiffField(out, 277, SHORT, 1, 1, 0);
    tiffField(out, 278, LONG, 1, as_field(n), 0);
    tiffField(out, 279, LONG, 1, as_field(area), 0);
    tiffField(out, 282, RATIONAL, 1, 0, as_field(resolution));
    tiffField(out, 283, RATIONAL, 1, 0, as_field(resolution + 8));
    tiffField(out, 296, SHORT, 1, 2, 0);  // inch
    tiffField(out, 305, ASCII, static_cast<int>(software.size() + 1), 0, as_field(resolution + 16));
    tiffField(out, 306, ASCII, 20, 0, as_field(resolution + 17 + software.size()));
    put4bytes(out, 0);  // no further directory

    out.write(filename.c_str(), static_cast<std::streamsize>(name_len + 1));
    out.write(kind.c_str(), static_cast<std::streamsize>(kind.size() + 1));
    for (int i = 0; i < 2; ++i) {
      put4bytes(out, 72);
      put4bytes(out, 1);
    }
    out.write(software.c_str(), static_cast<std::streamsize>(software.size() + 1));
    out.write(date_time.c_str(), 20);

    return rp_output::finish_plot_file(file, out, filename, silent != 0, console);
  };
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return rp_output::out_of_memory_for("the image", filename, out, silent != 0, console);
  }
}
