// The edges of an adjacency, as the drivers hand them out.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "network/bit_matrix.h"

namespace network {

/// Both ends of every edge of `g`, the smaller first, sorted, in the nodes' own numbers:
/// node[k] is the node numbered k in g (empty: k itself).
std::vector<std::pair<int64_t, int64_t>> edge_list(const bit_matrix& g,
                                                   const std::vector<int64_t>& node);

}  // namespace network
