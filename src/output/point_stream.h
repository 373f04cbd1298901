// The points of a plot for its writers, a bounded number at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "rp/rp.h"

namespace rp_output {

/// Receives `count` triples (column + 1, row + 1, value), the next ones of the plot's points.
using point_sink = std::function<void(const float* triples, int64_t count)>;

/// Triples the plot's writers draw: those of the stored list, or npoints when the points are
/// scanned again (streamRP), or 0.
int64_t point_count(const rp& plot);

/// The point pass's own loop: block scans of `width` columns of the plot `in` describes (with
/// store_points set), one after the other from the first column, each block's points passed to
/// `sink` before the next is scanned. Returns the triples passed.
int64_t scan_point_blocks(const kernel::scan_input& in, int64_t width, const point_sink& sink);

/// Passes every point of the plot to `sink`, in the order of its point list: the list itself
/// when the plot kept one (in one call, the end mark left out); under streamRP, scans of a few
/// columns at a time with the plot's parameters, which give the same points in the same order
/// while holding one block's points at a time (run by the plot's scanner when it takes the
/// point pass over); else nothing. Returns the triples passed.
int64_t for_each_point(const rp& plot, const point_sink& sink);

}  // namespace rp_output
