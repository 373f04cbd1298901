// A numbering of a network's nodes that keeps near vectors near in number, so that the rows of
// the bit matrix hold their neighbours in a few dense stretches instead of many scattered
// words. The measures do not depend on the numbering; their speed does (the intersections of
// two rows read a few runs of memory instead of one word here and there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "network/adjacency.h"

namespace network {

/// position[i]: the number node i takes (a permutation of 0 ... nodes - 1), from the cells of
/// side e that hold its vector, in lexicographic order of the cells' coordinates (then by
/// node), each system of an inter-system network among its own numbers. Empty (keep the
/// numbering) for the norms whose recurrences are not bounded in each coordinate by e
/// (all but Euclidean, maximum and city block), for e <= 0 and for missing values.
std::vector<int64_t> locality_order(const engine::params& p, const float* x, const float* y,
                                    size_t nx, network_kind kind);

}  // namespace network
