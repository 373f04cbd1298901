/*
 * Numbers the nodes so that vectors in the same grid cell of side e get consecutive numbers, which
 * tends to gather a row's set bits into fewer words. locality_order decides whether a grid
 * applies, turns the vectors into integer cell keys and sorts these into a permutation. An empty
 * result means that the nodes keep their own numbers.
 */
#include "network/node_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace network {

namespace {

// Cell coordinates of every vector of `series` (dims = m * ncols per vector), clamped to 32 bits.
void cells_of(const float* series, const engine::params& p, int64_t nvec, float e,
              std::vector<int32_t>& cells, size_t offset, size_t stride) {
  for (int64_t k = 0; k < nvec; ++k) {
    for (int64_t d = 0; d < p.m; ++d) {
      for (int c = 0; c < p.ncols; ++c) {
        const float v = series[(k + d * p.t) * p.ncols + c];
        // With e = 0.5, the value 1.3 falls in cell 2 and -0.2 in cell -1; truncation would put
        // -0.2 in cell 0.
        const double cell = std::floor(static_cast<double>(v) / static_cast<double>(e));
        // Converting a double outside the int32_t range is undefined, and 2.0e9 lies inside it;
        // NaN is caught apart and takes cell 0.
        const double clamped = std::max(-2.0e9, std::min(2.0e9, cell));
        cells[static_cast<size_t>(k) * stride + offset + static_cast<size_t>(d * p.ncols + c)] =
            std::isnan(cell) ? 0 : static_cast<int32_t>(clamped);
      }
    }
  }
}

// Numbers the nodes first ... first + nvec - 1 by their cell keys (`stride` values a node).
void number(const std::vector<int32_t>& keys, size_t stride, int64_t nvec, int64_t first,
            std::vector<int64_t>& position) {
  std::vector<int64_t> by_cell(static_cast<size_t>(nvec));
  std::iota(by_cell.begin(), by_cell.end(), 0);
  std::sort(by_cell.begin(), by_cell.end(), [&](int64_t a, int64_t b) {
    const int32_t* ka = keys.data() + static_cast<size_t>(a) * stride;
    const int32_t* kb = keys.data() + static_cast<size_t>(b) * stride;
    for (size_t i = 0; i < stride; ++i)
      if (ka[i] != kb[i]) return ka[i] < kb[i];
    // Breaking ties by index makes the result repeatable, though std::sort is not stable.
    return a < b;
  });
  // Inverts the sorted list: by_cell {2, 0, 1} with first = 0 gives position {1, 2, 0}.
  for (int64_t r = 0; r < nvec; ++r) position[first + by_cell[r]] = first + r;
}

}  // namespace

std::vector<int64_t> locality_order(const engine::params& p, const float* x, const float* y,
                                    size_t nx, network_kind kind) {
  std::vector<int64_t> position;
  const bool bounded = p.norm == engine::EUCLIDEAN ||
                       p.norm == engine::MAX || p.norm == engine::MIN;
  if (!bounded || !(p.e > 0) || p.skip_missing || !std::isfinite(p.e)) return position;
  const int64_t nvec = network_nodes(p, nx, network_kind::recurrence);
  if (nvec < 2) return position;
  const size_t dims = static_cast<size_t>(p.m) * static_cast<size_t>(p.ncols);
  if (kind == network_kind::inter_system) {
    // x's nodes are sorted into 0 to nvec - 1 and y's into the rest, never mixed.
    position.resize(static_cast<size_t>(2 * nvec));
    std::vector<int32_t> keys(static_cast<size_t>(nvec) * dims);
    cells_of(x, p, nvec, p.e, keys, 0, dims);
    number(keys, dims, nvec, 0, position);
    cells_of(y, p, nvec, p.e, keys, 0, dims);
    number(keys, dims, nvec, nvec, position);
    return position;
  }
  position.resize(static_cast<size_t>(nvec));
  // A joint network's neighbours are near in both series: the key holds both cells.
  const bool joint = p.kind == engine::JRP;
  const size_t stride = joint ? 2 * dims : dims;
  std::vector<int32_t> keys(static_cast<size_t>(nvec) * stride);
  cells_of(x, p, nvec, p.e, keys, 0, stride);
  // With m = 2 and one column, entries 0 and 1 of a key hold x's cells, 2 and 3 y's.
  if (joint) cells_of(y, p, nvec, p.e, keys, dims, stride);
  number(keys, stride, nvec, 0, position);
  return position;
}

}  // namespace network
