// Exact nearest neighbours among the delay vectors of one scalar series, for the embedding
// estimate: a k-d tree whose answers equal those of the all-pairs search bit for bit.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine {

/// The delay vectors v_j = (x[j], x[j + t], ..., x[j + (m - 1) t]) for j = 0 ... n - 1; x must
/// hold at least n + (m - 1) t values. The norm is a `norm` value: EUCLIDEAN, MAX or MIN.
struct delay_vectors {
  const float* x = nullptr;
  int64_t n = 0;
  int64_t m = 1;
  int64_t t = 1;
  int norm = 0;
};

/// The neighbour rule: for each i, the j with |i - j| >= w (the Theiler window) and a distance
/// pair_distance(v_i, v_j) > 0 that is smallest; on equal distances the smallest j. index[i] is
/// -1 (and distance[i] 0) when no vector qualifies. Both vectors are resized to n.
struct neighbours {
  std::vector<int64_t> index;
  std::vector<float> distance;
};

/// The rule above by a k-d tree, queries spread over `threads` OpenMP threads (0: the
/// runtime's count); the answer does not depend on the count. False when `cancel` was set
/// (then `out` is incomplete).
bool nearest_neighbours(const delay_vectors& v, int64_t w, int threads,
                        const std::atomic<bool>* cancel, neighbours& out);

/// The same rule by comparing every pair (for tests and tiny series).
void nearest_neighbours_all_pairs(const delay_vectors& v, int64_t w, neighbours& out);

}  // namespace engine
