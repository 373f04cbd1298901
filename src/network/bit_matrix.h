// The adjacency of a recurrence network as a bit matrix: node i's neighbours are the set bits
// of row i. Symmetric for the networks of recurrence and joint recurrence plots, without
// self-loops; the bits past the last node of a row are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace network {

struct bit_matrix {
  int64_t n = 0;      ///< nodes
  int64_t words = 0;  ///< 64-bit words a row: (n + 63) / 64
  /// Row i in bits[i * words] ... bits[i * words + words - 1]; node j is bit j % 64 of word j / 64.
  std::vector<uint64_t> bits;

  const uint64_t* row(int64_t i) const { return bits.data() + static_cast<size_t>(i * words); }
  uint64_t* row(int64_t i) { return bits.data() + static_cast<size_t>(i * words); }
  bool edge(int64_t i, int64_t j) const { return (row(i)[j / 64] >> (j % 64)) & 1u; }
};

}  // namespace network
