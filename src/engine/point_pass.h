// The points of a plot a few columns at a time: block scans one after the other, each block's
// points handed on before the next is scanned, so that a writer holds one block at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/scan_summary.h"
#include "engine/settings.h"

namespace engine {

/// Receives `count` triples (column + 1, row + 1, value), the next ones of the plot's points.
using point_sink = std::function<void(const float* triples, int64_t count)>;

/// Block scans of `width` columns of the plot that `p` and `s` describe (as scan_and_summarise
/// takes them; the point list is made whatever p.store_points says), one after the other from
/// the first column, each block's points passed to `sink` before the next is scanned: the
/// points of the whole scan's list, in its order. p.scanner is not called. Returns the triples
/// passed.
int64_t scan_point_blocks(const params& p, const prepared_series& s, int64_t width,
                          const point_sink& sink);

}  // namespace engine
