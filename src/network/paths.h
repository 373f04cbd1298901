// The path measures of a recurrence network: shortest path lengths, diameter, closeness and
// betweenness centrality, all from one breadth-first search per node on the bit matrix.
//
// Definitions (an undirected graph of n nodes, d(s, t) the number of edges of a shortest path):
// - connected_pairs: unordered pairs {s, t} of distinct nodes with a path between them.
// - path_length_sum: the sum of d(s, t) over those pairs; average_path_length is their ratio
//   (0 when no pair is connected). Counting ordered pairs doubles both and gives the same mean.
// - diameter: the largest finite d(s, t); 0 for a graph without edges.
// - closeness of v, reaching r other nodes at a distance sum D: (r / (n - 1)) * (r / D), the
//   Wasserman-Faust form for disconnected graphs; 0 when r = 0. This is networkx's
//   closeness_centrality(G) (wf_improved=True, its default). igraph's closeness() is r / D
//   (NaN for an isolated node): ours times (n - 1) / r.
// - betweenness of v: the sum over unordered pairs {s, t} with s != v != t of the fraction of
//   shortest s-t paths through v, times 2 / ((n - 1)(n - 2)) (0 for n <= 2). This is networkx's
//   betweenness_centrality(G) (normalized=True, its default); igraph's betweenness(directed=
//   False) is the plain sum: ours times (n - 1)(n - 2) / 2.
// Betweenness uses Brandes' algorithm (U. Brandes, "A faster algorithm for betweenness
// centrality", J. Math. Sociol. 25(2), 163-177, 2001).
#pragma once

#include <cstdint>

#include "network/bit_matrix.h"

namespace network {

/// The whole-graph path measures; every field is -1 when the graph was refused.
struct path_summary {
  int64_t connected_pairs = 0;     ///< unordered pairs of distinct nodes joined by a path
  int64_t path_length_sum = 0;     ///< sum of their shortest path lengths (exact)
  double average_path_length = 0;  ///< path_length_sum / connected_pairs, 0 without pairs
  int64_t diameter = 0;            ///< largest finite shortest path length, 0 without edges
};

/// The path measures of g on `threads` threads (values below 1 count as 1). closeness and
/// betweenness may be null (not wanted); each has g.n entries when given and is filled as
/// described above. The results do not depend on the thread count. A graph that is not a
/// valid bit matrix (n < 0, words != (n + 63) / 64, bits of the wrong size, set padding bits,
/// self-loops, or an asymmetric matrix) is refused: the summary is all -1 and the arrays are
/// left untouched.
path_summary path_measures(const bit_matrix& g, int threads, double* closeness,
                           double* betweenness);

/// Whether g is a matrix path_measures accepts (see above).
bool valid_graph(const bit_matrix& g);

/// path_measures with the searches compiled for the processor's population count instruction
/// when allowed and present, else with the portable ones; the results are the same.
path_summary path_measures_with(const bit_matrix& g, int threads, double* closeness,
                                double* betweenness, bool allow_population_count_instruction);

/// Whether this processor has a population count instruction path_measures can use.
bool has_population_count_instruction();

}  // namespace network
