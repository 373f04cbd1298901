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

/// How a reduced recurrence plot's shares become grey levels.
enum class grey_scale {
  largest,  ///< floor(255 * share / largest share): the densest block gets the full level
  share,    ///< floor(255 * share)
};

/// Counts the points of a plot of nvec x nvec pairs block by block on a picture of at most
/// max_side pixels a side. Blocks are b x b pairs with b = ceil(nvec / max_side) (the last
/// row and column of blocks may be narrower). A pixel's level comes from the share of
/// recurrent pairs in its block as the grey_scale says, or for a distance plot from
/// floor(255 * mean / largest), the block's mean distance (pairs not given count as 0)
/// against the largest single distance.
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

  /// The picture so far; `scale` applies to recurrence plots only.
  grey_picture picture(grey_scale scale = grey_scale::share) const;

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

/// The pairs of vectors first..last (counted from 1, as the point list counts) at one pixel
/// each, from points given in any order: the part of full_picture's picture, with distances
/// against the largest of all points added, those off the range too. (last - first + 1)^2
/// bytes, 4 times that for a distance plot.
class range_picture {
 public:
  /// 1 <= first <= last, last - first < 65535; else the picture is empty (side 0).
  range_picture(int64_t first, int64_t last, bool distances);

  /// One point as for picture_reducer::add; only those within the range are drawn.
  void add(double column, double row, float value);

  grey_picture picture() const;

 private:
  int64_t first_;
  int64_t side_;
  bool distances_;
  double largest_ = 0;
  std::vector<float> values_;          ///< distance plot: the value of each pair in the range
  std::vector<unsigned char> marked_;  ///< recurrence plot: 1 for each recurrent pair
};

/// The picture drawn with levels inverted (dark marks on white) and/or its rows in reverse
/// order (the first vector at the bottom).
void restyle(grey_picture& picture, bool invert, bool flip_rows);

}  // namespace rp_output
