// Recurrence lacunarity: how unevenly the recurrences fill the plot, box size by box size.
//
// A box of s x s pairs glides over every position of the plot (the gliding box of Allain and
// Cloitre); M is the number of recurrences in it. The lacunarity at s is <M^2> / <M>^2 over
// all (nvec - s + 1)^2 positions. The recurrences are those of the plot as its point list holds
// them: the pairs of the Theiler window are none. The counts come from block scans of the
// points, a few columns at a time; nothing of the size of the plot is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "kernel/scan_kernel.h"

namespace engine {

/// Exact sums over up to 2^64 boxes of counts up to 2^64.
__extension__ typedef unsigned __int128 box_sum;

/// The decimal digits of `v`.
std::string box_sum_text(box_sum v);

/// One box size of a lacunarity curve.
struct lacunarity_row {
  int64_t s = 0;      ///< box side, 1 ... nvec
  int64_t boxes = 0;  ///< box positions, (nvec - s + 1)^2
  box_sum sum_m = 0;   ///< sum of M over the positions
  box_sum sum_m2 = 0;  ///< sum of M^2 over the positions
  /// <M> = sum_m / boxes.
  double mean() const;
  /// <M^2> / <M>^2 = boxes * sum_m2 / sum_m^2; NaN for a plot without recurrences.
  double lacunarity() const;
};

/// The curve of one plot, or why there is none.
struct lacunarity_result {
  status code = status::ok;
  std::string message;                ///< why the status is not ok
  std::vector<std::string> warnings;  ///< notes for the caller (order patterns), no line end
  int64_t nvec = 0;                   ///< embedded vectors of the plot the boxes glide over
  std::vector<lacunarity_row> rows;   ///< one per box size, in the order asked for
  int64_t passes = 0;                 ///< point passes over the plot the counts took
  bool ok() const { return code == status::ok; }
};

/// 2, 4, 8, ... up to a tenth of nvec (none for nvec below 20).
std::vector<int64_t> default_box_sizes(int64_t nvec);

/// Why `sizes` cannot be the box sizes of a plot of nvec vectors (empty, or a size below 1 or
/// above nvec), or empty when they can.
std::string check_box_sizes(const std::vector<int64_t>& sizes, int64_t nvec);

/// The counts of the plot `in` describes (a recurrence plot with a threshold, not a distance
/// plot; in.store_points and the block fields are set here). Every box size takes a part of
/// one leading pass over the columns, and a second, trailing pass for the columns that leave
/// its boxes where they no longer are in the leading pass's recent blocks (kept up to
/// `cache_bytes`). Sizes whose counts (8 bytes a vector each, 16 from 2^16 on) would take
/// more than `state_bytes` together are counted in groups that fit, a leading pass each.
/// Threads: in.threads for the scans and for the counting, shared out in pieces of box rows.
/// Progress: in.progress receives the columns done of all the leading passes' columns (the
/// scans themselves report none). Sizes must pass check_box_sizes. `width` (columns a block
/// scan; 0: 2^26 pairs' worth), `cache_bytes` and `state_bytes` shape the passes, never the
/// counts. Throws std::bad_alloc.
void count_boxes(const kernel::scan_input& in, const std::vector<int64_t>& sizes, lacunarity_result& out,
                 int64_t width = 0,
                 size_t cache_bytes = static_cast<size_t>(kernel::kScanThreadStateBudget),
                 double state_bytes = 1024.0 * 1024.0 * 1024.0);

/// The entry for drivers: the plot of the series under `p` (as engine::scan takes them; e >= 0,
/// not a distance plot) or, with count > 0, its sub-plot of the embedded vectors first ...
/// first + count - 1, and its curve at `sizes` (empty: default_box_sizes of the plot).
/// Validates everything, converts to order patterns under that norm. p.progress receives the
/// counting's progress (see count_boxes). Never throws.
lacunarity_result lacunarity(const params& p, const float* x, size_t nx, const float* y,
                             size_t ny, const std::vector<int64_t>& sizes, int64_t first = 0,
                             int64_t count = 0);

}  // namespace engine
