/*
 * Walks the upper triangle of the symmetric bit matrix, so each undirected edge comes out once,
 * then maps the ends to the caller's numbers if a table is given.
 */
#include "network/edge_list.h"

#include <algorithm>

namespace network {

std::vector<std::pair<int64_t, int64_t>> edge_list(const bit_matrix& g,
                                                   const std::vector<int64_t>& node) {
  std::vector<std::pair<int64_t, int64_t>> e;
  for (int64_t i = 0; i < g.n; ++i) {
    const uint64_t* r = g.row(i);
    for (int64_t w = (i + 1) / 64; w < g.words; ++w) {
      uint64_t bits = r[w];
      // Masks off bits up to i: i = 5 keeps bits 6 and up, while i = 63 starts at word 1 with
      // nothing masked.
      if (w == (i + 1) / 64) bits &= ~uint64_t{0} << ((i + 1) % 64);
      while (bits != 0) {
        int64_t u = i, v = w * 64 + __builtin_ctzll(bits);
        if (!node.empty()) {
          u = node[static_cast<size_t>(u)];
          v = node[static_cast<size_t>(v)];
        }
        e.emplace_back(std::min(u, v), std::max(u, v));
        bits &= bits - 1;
      }
    }
  }
  // (in g's own numbering they come sorted)
  if (!node.empty()) std::sort(e.begin(), e.end());
  return e;
}

}  // namespace network
