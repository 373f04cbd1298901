// One recurrence network from start to end: the adjacency from the scan, then its measures.
// The entry every driver calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "network/adjacency.h"
#include "network/bit_matrix.h"
#include "network/measures.h"

namespace network {

/// The path figures of a network (filled by path_measures; see network/paths.h).
struct path_figures {
  bool computed = false;          ///< false: the request left them out
  int64_t connected_pairs = 0;    ///< unordered pairs of distinct nodes joined by a path
  int64_t path_length_sum = 0;    ///< sum of their shortest path lengths
  double average_path_length = 0; ///< path_length_sum / connected_pairs; 0 without pairs
  int64_t diameter = 0;           ///< longest shortest path; 0 without pairs
};

/// What a driver asks for besides the plot.
struct network_request {
  network_kind kind = network_kind::recurrence;
  bool paths = true;         ///< average path length and diameter
  bool node_paths = false;   ///< closeness and betweenness of every node
  int64_t limit_bytes = 0;   ///< largest bit matrix; 0: no limit
  /// Receives the adjacency when not null, its nodes numbered by network_outcome::position.
  bit_matrix* keep = nullptr;
};

/// Everything one network gives.
struct network_outcome {
  engine::status code = engine::status::ok;
  std::string message;       ///< why the status is not ok; with !matrix, why the matrix was not built
  /// false: the bit matrix was over the limit, and only the degree figures were taken (degrees,
  /// nodes, edges, density, mean and largest degree, triples, assortativity, the cross edges
  /// and their density); every other double is NaN, the node values but the degrees NaN, and the counts only the matrix gives
  /// (triangles, components, path figures) 0.
  bool matrix = true;
  int64_t nvec = 0;          ///< vectors of each series
  network_summary summary;
  node_values nodes;         ///< per node (closeness and betweenness only with node_paths)
  bool has_cross = false;    ///< an inter-system network: `cross` is filled
  cross_values cross;
  path_figures paths;
  /// The number node i has in the adjacency (see locality_order); empty: its own. The node
  /// values above are in the nodes' own order.
  std::vector<int64_t> position;
  bool ok() const { return code == engine::status::ok; }
};

/// The network of the plot `p` over x and y (nx values each; see build_adjacency) and its
/// measures on p.threads threads. A matrix over req.limit_bytes leaves the figures that need it
/// out (see network_outcome::matrix). Never throws.
network_outcome analyse_network(const engine::params& p, const float* x, const float* y,
                                size_t nx, const network_request& req);

}  // namespace network
