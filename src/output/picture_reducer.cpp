/*
 * Builds square greyscale pictures from recurrence points: by averaging blocks of pairs, by
 * keeping one pixel per pair of a window, or by drawing a whole point list at once. The two
 * classes gather points through add and compute levels only in picture, because the largest
 * distance is not known before the last point. Positions come in counted from 1, column first, and
 * land in row-major arrays at row * side + column. restyle changes a finished picture in place.
 */
#include "output/picture_reducer.h"

#include <algorithm>
#include <cmath>

namespace rp_output {

namespace {

// A distance as it enters a level: negative (correlation-type norms) and NaN as 0, as the
// TIFF writer draws them black.
double drawn(float value) { return value > 0 ? static_cast<double>(value) : 0.0; }

unsigned char level_of(double fraction) {
  const double level = std::floor(fraction * 255.0);
  // The negated test also catches NaN, which must not reach the cast. A fraction of 0.5 gives
  // floor(127.5) = 127.
  if (!(level > 0)) return 0;
  return level >= 255 ? 255 : static_cast<unsigned char>(level);
}

// The pair index of a 1-based position, or -1 when it is off the plot (NaN included).
int64_t index_of(double position, int64_t nvec) {
  const double i = position - 1.0;
  // The range is tested before the cast, since converting a NaN or an oversized double to an
  // integer is undefined. With nvec 10, position 10 gives 9 and position 11 gives -1.
  return i >= 0 && i < static_cast<double>(nvec) ? static_cast<int64_t>(i) : -1;
}

// The largest side of a range picture, as of any picture file.
constexpr int64_t kLargestRange = 65535;

// The TIFF writer's formula, so that both images hold the same levels.
unsigned char tiff_level(float value, double largest) {
  // A value of 1 against a largest of 4 gives 63.75, cut to 63; a largest of 0 gives black instead
  // of a division by zero.
  double level = largest > 0 ? value * 255.0 / largest : 0.0;
  if (!(level > 0)) level = 0;
  if (level > 255) level = 255;
  return static_cast<unsigned char>(level);
}

}  // namespace

picture_reducer::picture_reducer(int64_t nvec, int64_t max_side, bool distances)
    : nvec_(std::max<int64_t>(nvec, 0)), distances_(distances) {
  const int64_t limit = std::max<int64_t>(max_side, 1);
  // Both divisions round up: 1000 vectors on at most 300 pixels give blocks of 4 and a side of
  // 250. The lower bound of 1 keeps an empty plot from dividing by zero in the next line.
  block_ = std::max<int64_t>(1, (nvec_ + limit - 1) / limit);
  side_ = (nvec_ + block_ - 1) / block_;
  sums_.assign(static_cast<std::size_t>(side_ * side_), 0.0);
}

void picture_reducer::add(double column, double row, float value) {
  const int64_t c = index_of(column, nvec_), r = index_of(row, nvec_);
  if (c < 0 || r < 0) return;
  // Evaluated left to right, so r / block_ is cut to a block row before it is multiplied by side_.
  double& sum = sums_[static_cast<std::size_t>(r / block_ * side_ + c / block_)];
  if (distances_) {
    const double d = drawn(value);
    sum += d;
    largest_ = std::max(largest_, d);
  } else {
    // The value is not looked at, and a point given twice counts twice.
    sum += 1.0;
  }
}

grey_picture picture_reducer::picture(grey_scale scale) const {
  // The mean of each block first: the share of recurrences, or the mean distance.
  std::vector<double> means(sums_.size(), 0.0);
  double largest_mean = 0;
  for (int64_t br = 0; br < side_; ++br) {
    // Edge blocks are divided by the pairs they really hold: with 10 vectors and blocks of 4, the
    // last block is 2 high.
    const int64_t height = std::min(block_, nvec_ - br * block_);
    for (int64_t bc = 0; bc < side_; ++bc) {
      const int64_t width = std::min(block_, nvec_ - bc * block_);
      const std::size_t at = static_cast<std::size_t>(br * side_ + bc);
      means[at] = sums_[at] / static_cast<double>(width * height);
      largest_mean = std::max(largest_mean, means[at]);
    }
  }
  // Distances against the largest single distance; shares as they are, or against the
  // largest share.
  const double full = distances_                  ? largest_
                      : scale == grey_scale::share ? 1.0
                                                   : largest_mean;
  grey_picture p;
  p.side = side_;
  p.pixels.assign(sums_.size(), 0);
  if (full > 0) {
    for (std::size_t at = 0; at < means.size(); ++at) {
      p.pixels[at] = level_of(means[at] / full);
    }
  }
  return p;
}

range_picture::range_picture(int64_t first, int64_t last, bool distances)
    : first_(std::max<int64_t>(first, 1)),
      side_(std::max<int64_t>(last - first_ + 1, 0)),
      distances_(distances) {
  // Must come before the area is computed; with side 0, add finds no pixel and ignores every
  // point.
  if (side_ > kLargestRange) side_ = 0;
  const std::size_t area = static_cast<std::size_t>(side_ * side_);
  if (distances_) {
    values_.assign(area, 0.0f);
  } else {
    marked_.assign(area, 0);
  }
}

void range_picture::add(double column, double row, float value) {
  // Done before the range test, so that points outside the window still set the scale.
  if (distances_) largest_ = std::max(largest_, drawn(value));
  const int64_t c = index_of(column - static_cast<double>(first_ - 1), side_);
  const int64_t r = index_of(row - static_cast<double>(first_ - 1), side_);
  if (c < 0 || r < 0) return;
  const std::size_t at = static_cast<std::size_t>(r * side_ + c);
  if (distances_) {
    // A repeated pair keeps its last value; nothing is summed here.
    values_[at] = value;
  } else {
    marked_[at] = 1;
  }
}

grey_picture range_picture::picture() const {
  grey_picture p;
  p.side = side_;
  p.pixels.assign(static_cast<std::size_t>(side_ * side_), 0);
  for (std::size_t at = 0; at < p.pixels.size(); ++at) {
    p.pixels[at] = distances_ ? tiff_level(values_[at], largest_) : marked_[at] != 0 ? 255 : 0;
  }
  return p;
}

grey_picture full_picture(const float* triples, int64_t count, int64_t nvec) {
  grey_picture p;
  p.side = std::max<int64_t>(nvec, 0);
  p.pixels.assign(static_cast<std::size_t>(p.side * p.side), 0);
  double largest = 0;
  // A pass of its own, as each level below depends on the final largest value.
  for (int64_t k = 0; k < count; ++k) largest = std::max(largest, drawn(triples[3 * k + 2]));
  for (int64_t k = 0; k < count; ++k) {
    const float* t = triples + 3 * k;
    const int64_t c = index_of(t[0], p.side), r = index_of(t[1], p.side);
    if (c < 0 || r < 0) continue;
    p.pixels[static_cast<std::size_t>(r * p.side + c)] = tiff_level(t[2], largest);
  }
  return p;
}

void restyle(grey_picture& picture, bool invert, bool flip_rows) {
  if (invert) {
    for (unsigned char& v : picture.pixels) v = static_cast<unsigned char>(255 - v);
  }
  if (flip_rows) {
    const std::size_t side = static_cast<std::size_t>(picture.side);
    // bottom is one past the row to swap: with side 5, rows 0 and 4, then 1 and 3 change places,
    // and the middle row stays. The test top + 1 < bottom also holds off an empty picture without
    // unsigned wraparound.
    for (std::size_t top = 0, bottom = side; top + 1 < bottom; ++top, --bottom) {
      std::swap_ranges(picture.pixels.begin() + top * side, picture.pixels.begin() + (top + 1) * side,
                       picture.pixels.begin() + (bottom - 1) * side);
    }
  }
}

}  // namespace rp_output
