// The measures of a recurrence network from its bit matrix: exact integer counts (degrees,
// edges, triangles, triples, components), ratios and means in double in node order, so that
// every figure is the same at any thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "network/adjacency.h"
#include "network/bit_matrix.h"

namespace network {

/// Per node, node i in entry i.
struct node_values {
  std::vector<int64_t> degree;
  std::vector<int64_t> triangles;   ///< triangles through the node
  std::vector<double> clustering;   ///< local clustering: triangles / (degree choose 2); 0 below degree 2
  std::vector<double> closeness;    ///< see path_measures; empty unless asked for
  std::vector<double> betweenness;  ///< see path_measures; empty unless asked for
};

/// The cross measures of an inter-system network whose first `n1` nodes are one system (x) and
/// the others the second (y). "xy" reads from the nodes of x to their neighbours in y.
struct cross_values {
  int64_t edges = 0;            ///< edges between the systems
  double density = 0;           ///< edges / (n1 n2); 0 when a system has no node
  /// Ordered pairs (p, q) of y-neighbours of an x-node v that are neighbours themselves, summed
  /// over v, and the pairs of y-neighbours summed over v (k (k - 1)); likewise the other way.
  int64_t closed_xy = 0, pairs_xy = 0, closed_yx = 0, pairs_yx = 0;
  double transitivity_xy = 0, transitivity_yx = 0;  ///< closed / pairs; 0 when pairs is 0
  /// Mean over the nodes of x of closed_v / pairs_v (0 where pairs_v is 0); likewise for y.
  double clustering_xy = 0, clustering_yx = 0;
};

/// The whole network's figures.
struct network_summary {
  int64_t nodes = 0;
  int64_t edges = 0;
  double density = 0;         ///< edges / (nodes (nodes - 1) / 2); 0 below two nodes
  double mean_degree = 0;     ///< 2 edges / nodes; 0 without nodes
  int64_t max_degree = 0;
  /// Pearson correlation of the degrees at the two ends of an edge (each edge both ways), as
  /// networkx's degree_assortativity_coefficient; NaN without edges or when all ends have one degree.
  double assortativity = 0;
  double global_clustering = 0;  ///< mean local clustering over all nodes; 0 without nodes
  int64_t triangles = 0;         ///< triangles of the network
  int64_t triples = 0;           ///< connected triples: sum of (degree choose 2)
  double transitivity = 0;       ///< 3 triangles / triples; 0 without triples
  int64_t components = 0;        ///< connected components (an isolated node is one)
  int64_t largest_component = 0; ///< nodes of the largest
};

/// Degrees, triangles and local clustering of every node of `g`, on `threads` threads (0: the
/// runtime's count). Throws std::bad_alloc.
node_values node_measures(const bit_matrix& g, int threads);

/// The figures the degrees give alone (nodes, edges, density, mean and largest degree, triples,
/// assortativity; the others stay 0), from the degrees and the sum of d_i d_j over the edges,
/// each edge both ways (see scan_degrees).
network_summary degree_summary(const std::vector<int64_t>& degree, wide_sum ends);

/// The summary of `g` from its node values (those of node_measures). Throws std::bad_alloc.
network_summary summarise_network(const bit_matrix& g, const node_values& v, int threads);

/// The cross measures of an inter-system network (see cross_values), 0 < n1 < g.n, on `threads`
/// threads. With `position` (see locality_order; each system numbered among its own nodes),
/// the means run over the nodes in their own order. Throws std::bad_alloc.
cross_values cross_measures(const bit_matrix& g, int64_t n1, int threads,
                            const int64_t* position = nullptr);

}  // namespace network
