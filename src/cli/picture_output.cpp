/*
 * Decides whether a plot fits the picture format, then draws and writes the PNG. The size check
 * turns a request that cannot be met into an error text, and two predicates tell which pictures
 * are built from streamed points. write_plot_png draws by one of three routes (reduced, range or
 * full size), restyles the result and hands it to the PNG writer. The predicates and the drawing
 * share reduced_picture and ranged, which keeps their choice of route the same.
 */
#include "cli/picture_output.h"

#include <algorithm>
#include <iostream>
#include <new>

#include "cli/messages.h"
#include "output/picture_reducer.h"
#include "output/plot_kind.h"
#include "output/point_stream.h"
#include "output/rp_png.h"
#include "output/text_style.h"

namespace {

constexpr int64_t kLargestSide = 65535;

// The first vector doubles as the flag: vectors count from 1, so 0 means that no range was given.
bool ranged(const run_settings& s) { return s.picture.range_first > 0; }

}  // namespace

bool reduced_picture(const run_settings& s, int64_t nvec) {
  // The side limit is compared strictly: with max_side 1000, a plot of 1000 vectors is drawn in
  // full and one of 1001 is reduced. A range takes precedence over the reduction.
  return s.rp_requested && s.rp_file != "none" && s.format == rp_format::png && !ranged(s) &&
         s.picture.max_side > 0 && nvec > s.picture.max_side;
}

// Must stay in step with the branches of draw_picture: where this is false for a PNG, the
// full-size route reads plot.points, so the list must have been kept.
bool picture_streams_points(const run_settings& s, int64_t nvec) {
  return reduced_picture(s, nvec) ||
         (s.rp_requested && s.rp_file != "none" && s.format == rp_format::png && ranged(s));
}

std::string check_picture_size(const run_settings& s, int64_t nvec) {
  if (!s.rp_requested || s.rp_file == "none") return "";
  if (s.format == rp_format::png && !rp_output::png_available()) {
    return "this rp was built without libpng, so -f PNG cannot write " + s.rp_file +
           "; rebuild with Debian's libpng-dev installed, or use -f TIF";
  }
  // A range is judged by its own length and returns before the test of nvec, so 1:500 of a plot of
  // 100000 vectors passes.
  if (s.format != rp_format::ascii && ranged(s)) {
    const std::string range = "--range " + std::to_string(s.picture.range_first) + ":" +
                              std::to_string(s.picture.range_last);
    if (s.picture.range_last > nvec) {
      return range + " reaches past the plot's " + std::to_string(nvec) + " vectors";
    }
    // Both ends belong to the range: 1:65535 has a side of 65535 and passes, 1:65536 is refused.
    if (s.picture.range_last - s.picture.range_first + 1 > kLargestSide) {
      return range + " is too large for a full-size picture (side above 65535)";
    }
    return "";
  }
  if (nvec <= kLargestSide) return "";
  const std::string size = std::to_string(nvec) + " x " + std::to_string(nvec);
  if (s.format == rp_format::tif) {
    return "the plot of " + size + " pairs is too large for a TIFF image (side above 65535); " +
           "use -f PNG --max-side P for a picture reduced to at most P pixels a side";
  }
  // A PNG with a side limit passes here because it will be reduced; an ASCII list matches neither
  // format test and passes at any size.
  if (s.format == rp_format::png && s.picture.max_side == 0) {
    return "the plot of " + size + " pairs is too large for a full-size picture (side above " +
           "65535); add --max-side P for a picture reduced to at most P pixels a side";
  }
  return "";
}

namespace {

void draw_picture(const rp& plot, const run_settings& s, rp_output::grey_picture& picture) {
  if (reduced_picture(s, plot.nvec)) {
    rp_output::picture_reducer reducer(plot.nvec, s.picture.max_side, plot.distplot);
    rp_output::for_each_point(plot, [&](const float* list, int64_t len) {
      // len counts points, not floats: point k occupies the three floats from 3 * k on.
      for (int64_t k = 0; k < len; ++k)
        reducer.add(list[3 * k], list[3 * k + 1], list[3 * k + 2]);
    });
    picture = reducer.picture(s.picture.grey_share ? rp_output::grey_scale::share
                                                   : rp_output::grey_scale::largest);
    if (!s.silent) {
      std::cout << "Reduced picture: " << picture.side << " x " << picture.side
                << " pixels, each a block of " << reducer.block() << " x " << reducer.block()
                << " pairs\n"
                << std::flush;
    }
  } else if (ranged(s)) {
    rp_output::range_picture range(s.picture.range_first, s.picture.range_last, plot.distplot);
    rp_output::for_each_point(plot, [&](const float* list, int64_t len) {
      for (int64_t k = 0; k < len; ++k) range.add(list[3 * k], list[3 * k + 1], list[3 * k + 2]);
    });
    picture = range.picture();
  } else {
    // The one route that reads the stored point list instead of streaming, so plot.points must be
    // filled by now.
    picture = rp_output::full_picture(plot.points.data(), rp_output::point_count(plot), plot.nvec);
  }
  rp_output::restyle(picture, s.picture.black_on_white, s.picture.lower_left);
}

}  // namespace

bool write_plot_png(const rp& plot, const run_settings& s) {
  if (!s.silent) {
    std::cout << "Write recurrence points to image file (PNG): " << rp_output::bold_on()
              << s.rp_file << rp_output::bold_off() << "\n"
              << std::flush;
  }
  // The picture is drawn before the file is opened; one that does not fit in memory fails
  // alone, as the TIFF image does, and the run goes on with its other outputs.
  rp_output::grey_picture picture;
  try {
    draw_picture(plot, s, picture);
  } catch (const std::bad_alloc&) {
    report_error("out of memory for the image " + s.rp_file);
    return false;
  }
  std::string error;
  if (!rp_output::write_png(s.rp_file, picture, rp_output::plot_kind_text(plot.plottype),
                            s.picture.dpi, error)) {
    report_error(error);
    return false;
  }
  return true;
}
