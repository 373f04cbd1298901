// Greyscale pictures of a recurrence plot built from its points: one pixel per pair, or one
// pixel per block of pairs when the plot is larger than the picture may be.
#pragma once

#include <cstdint>
#include <vector>

namespace rp_output {

/// An 8-bit greyscale square picture, row after row, row 0 at the top.
struct grey_picture {
  int64_t side = 0;
  std::vector<unsigned char> pixels;  ///< side * side levels
};

/// Counts the points of a plot of nvec x nvec pairs block by block on a picture of at most
/// max_side pixels a side. Blocks are b x b pairs with b = ceil(nvec / max_side) (the last
/// row and column of blocks may be narrower). A pixel's level is floor(255 * share) of the
/// recurrent pairs in its block, or for a distance plot floor(255 * mean / largest), the
/// block's mean distance (pairs not given count as 0) against the largest single distance.
/// Memory: 8 bytes per pixel, whatever the number of points. Points may come in any order.
class picture_reducer {
 public:
  /// nvec >= 0; max_side >= 1.
  picture_reducer(int64_t nvec, int64_t max_side, bool distances);

  /// Pixels a side: ceil(nvec / block()).
  int64_t side() const { return side_; }
  /// Pairs a block side.
  int64_t block() const { return block_; }

  /// One point: column and row counted from 1 (as in the point list), its value (1 for a
  /// recurrence, the distance in a distance plot). Points off the plot are ignored; negative
  /// and NaN distances count as 0.
  void add(double column, double row, float value);

  /// The picture so far.
  grey_picture picture() const;

 private:
  int64_t nvec_;
  int64_t block_;
  int64_t side_;
  bool distances_;
  double largest_ = 0;
  std::vector<double> sums_;  ///< per pixel: points counted, or distances added
};

/// One pixel per pair from a point list of `count` triples (column, row, value), the levels
/// of the TIFF image: recurrences 255, distances value * 255 / largest, truncated.
/// nvec * nvec bytes.
grey_picture full_picture(const float* triples, int64_t count, int64_t nvec);

/// The picture drawn with levels inverted (dark marks on white) and/or its rows in reverse
/// order (the first vector at the bottom).
void restyle(grey_picture& picture, bool invert, bool flip_rows);

}  // namespace rp_output
