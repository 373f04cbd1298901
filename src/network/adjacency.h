// The adjacency of a recurrence network, filled from the scan's point lists block by block:
// the bit matrix plus the points of one block are held at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "network/bit_matrix.h"

namespace network {

/// Which network a plot gives.
enum class network_kind {
  recurrence,    ///< nodes are the vectors; an edge per recurrence of the RP (or JRP)
  inter_system,  ///< 2 nvec nodes: x's vectors, then y's; RP of x, RP of y, CRP between them
};

/// Bytes of the bit matrix of `nodes` nodes (nodes rows of (nodes + 63) / 64 words); -1 when it
/// would not fit in 63 bits.
int64_t matrix_bytes(int64_t nodes);

/// "the recurrence network of N nodes needs a bit matrix of B GB (N^2 bits), more than the L GB
/// this process can take"
std::string too_large_matrix(int64_t nodes, int64_t limit_bytes);

/// Nodes of the network of `p`'s plot over nx values (ncols a sample): nvec, or 2 nvec for an
/// inter-system network; 0 when the embedding leaves no vector.
int64_t network_nodes(const engine::params& p, size_t nx, network_kind kind);

/// What build_adjacency returns.
struct build_status {
  engine::status code = engine::status::ok;
  std::string message;  ///< why the status is not ok
  int64_t nvec = 0;     ///< embedded vectors of each series
};

/// Fills `g` with the network of the plot `p` describes over x (and y, nx values each; y is
/// read for JRP and inter-system networks): an edge {i, k} for every recurrence point (i, k)
/// outside the Theiler window, self-loops never. A recurrence network's plot must be an RP or
/// a JRP; an inter-system network ignores p.kind (its blocks are the RPs of x and of y and
/// their CRP). A distance plot (p.e < 0) or a CRP for a recurrence network is a parameter
/// error; p.store_points is not read. Refuses (out_of_memory, `g` empty) a matrix of more than
/// `limit_bytes` (0: no limit) before anything is scanned. With `position` (one entry a node,
/// a permutation), node i is numbered position[i] in `g`. Never throws.
build_status build_adjacency(const engine::params& p, const float* x, const float* y, size_t nx,
                             network_kind kind, int64_t limit_bytes, bit_matrix& g,
                             const int64_t* position = nullptr);

/// Exact sums of degree products (they pass 64 bits beyond about 10^5 nodes of high degree).
__extension__ typedef __int128 wide_sum;

/// The degrees of the network build_adjacency would build, from two passes of the same scans
/// with memory in proportion to the nodes (no matrix): `degree` (node i in entry i) and `ends`,
/// the sum of d_i d_j over the edges {i, j}, each edge both ways, and `cross_edges`, the edges
/// between the systems of an inter-system network (0 otherwise). Refuses what build_adjacency
/// refuses but the matrix size (2^24 vectors or more stay out of reach). Never throws.
build_status scan_degrees(const engine::params& p, const float* x, const float* y, size_t nx,
                          network_kind kind, std::vector<int64_t>& degree, wide_sum& ends,
                          int64_t& cross_edges);

/// Bytes the process may still take: the smaller of the memory the system reports available
/// and the room left under the address-space limit; -1 when neither is known.
int64_t affordable_bytes();

}  // namespace network
