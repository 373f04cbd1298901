#include "network/measures.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/scan_kernel.h"

namespace network {

namespace {

// The scan's own default when the caller names no count.
int team(int threads) { return threads > 0 ? threads : kernel::default_scan_threads(); }

typedef wide_sum wide;

// Calls f(j) for every set bit j of words [lo, hi) of `row` masked to nodes [first, last).
template <typename F>
void for_each_neighbour(const uint64_t* row, int64_t first, int64_t last, F f) {
  if (first >= last) return;
  const int64_t lo = first / 64, hi = (last + 63) / 64;
  for (int64_t w = lo; w < hi; ++w) {
    uint64_t bits = row[w];
    if (w == lo) bits &= ~uint64_t{0} << (first % 64);
    if (w == hi - 1 && last % 64 != 0) bits &= (uint64_t{1} << (last % 64)) - 1;
    while (bits != 0) {
      f(w * 64 + __builtin_ctzll(bits));
      bits &= bits - 1;
    }
  }
}

// Bits of row masked to nodes [first, last) in word w.
uint64_t masked(const uint64_t* row, int64_t w, int64_t first, int64_t last) {
  uint64_t bits = row[w];
  if (w == first / 64) bits &= ~uint64_t{0} << (first % 64);
  if (w == (last - 1) / 64 && last % 64 != 0) bits &= (uint64_t{1} << (last % 64)) - 1;
  return bits;
}

// For every node v in [first, last): its neighbours among [lo, hi) (`degree`) and the ordered
// pairs of those that are neighbours themselves (`closed`).
void neighbour_pairs(const bit_matrix& g, int64_t first, int64_t last, int64_t lo, int64_t hi,
                     int threads, std::vector<int64_t>& degree, std::vector<int64_t>& closed) {
  degree.assign(static_cast<size_t>(std::max<int64_t>(last - first, 0)), 0);
  closed.assign(degree.size(), 0);
  if (lo >= hi) return;
  const int64_t wlo = lo / 64, whi = (hi + 63) / 64;
#pragma omp parallel num_threads(team(threads))
  {
    std::vector<int32_t> nz;
    std::vector<uint64_t> mine(static_cast<size_t>(whi - wlo));
#pragma omp for schedule(dynamic, 16)
    for (int64_t v = first; v < last; ++v) {
      const uint64_t* rv = g.row(v);
      int64_t d = 0;
      nz.clear();
      for (int64_t w = wlo; w < whi; ++w) {
        const uint64_t bits = masked(rv, w, lo, hi);
        mine[w - wlo] = bits;
        if (bits != 0) {
          nz.push_back(static_cast<int32_t>(w));
          d += __builtin_popcountll(bits);
        }
      }
      int64_t c = 0;
      for_each_neighbour(rv, lo, hi, [&](int64_t j) {
        const uint64_t* rj = g.row(j);
        for (int32_t w : nz) c += __builtin_popcountll(rj[w] & mine[w - wlo]);
      });
      degree[v - first] = d;
      closed[v - first] = c;
    }
  }
}

// For every node v: its degree, and the ordered pairs of its neighbours that are neighbours
// themselves (twice its triangles). Each edge {v, j} is looked at once, from its smaller end:
// the common neighbours of v and j close as many pairs at v as at j. The counts are added
// atomically, so their sums do not depend on the order.
void whole_pairs(const bit_matrix& g, int threads, std::vector<int64_t>& degree,
                 std::vector<int64_t>& closed) {
  const int64_t n = std::max<int64_t>(g.n, 0);
  degree.assign(static_cast<size_t>(n), 0);
  closed.assign(static_cast<size_t>(n), 0);
#pragma omp parallel num_threads(team(threads))
  {
    // The words of row v that hold a neighbour: the intersections skip the empty stretches.
    std::vector<int32_t> nz;
#pragma omp for schedule(dynamic, 16)
    for (int64_t v = 0; v < n; ++v) {
      const uint64_t* rv = g.row(v);
      int64_t d = 0;
      nz.clear();
      for (int64_t w = 0; w < g.words; ++w) {
        if (rv[w] == 0) continue;
        nz.push_back(static_cast<int32_t>(w));
        d += __builtin_popcountll(rv[w]);
      }
      int64_t at_v = 0;
      for_each_neighbour(rv, v + 1, n, [&](int64_t j) {
        const uint64_t* rj = g.row(j);
        int64_t c = 0;
        for (int32_t w : nz) c += __builtin_popcountll(rj[w] & rv[w]);
        at_v += c;
        if (c != 0) __atomic_fetch_add(&closed[j], c, __ATOMIC_RELAXED);
      });
      degree[v] = d;
      __atomic_fetch_add(&closed[v], at_v, __ATOMIC_RELAXED);
    }
  }
}

}  // namespace

node_values node_measures(const bit_matrix& g, int threads) {
  node_values v;
  const size_t n = static_cast<size_t>(std::max<int64_t>(g.n, 0));
  std::vector<int64_t> closed;
  whole_pairs(g, threads, v.degree, closed);
  v.triangles.resize(n);
  v.clustering.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Each triangle through i shows as two ordered pairs of its neighbours.
    v.triangles[i] = closed[i] / 2;
    const int64_t d = v.degree[i];
    v.clustering[i] =
        d < 2 ? 0.0 : static_cast<double>(closed[i]) / (static_cast<double>(d) * static_cast<double>(d - 1));
  }
  return v;
}

network_summary degree_summary(const std::vector<int64_t>& degree, wide_sum ends) {
  network_summary s;
  const int64_t n = static_cast<int64_t>(degree.size());
  s.nodes = n;
  int64_t degree_sum = 0;
  wide Y = 0, Z = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t d = degree[i];
    degree_sum += d;
    s.max_degree = std::max(s.max_degree, d);
    s.triples += d * (d - 1) / 2;
    const wide w = d;
    Y += w * w;
    Z += w * w * w;
  }
  s.edges = degree_sum / 2;
  if (n > 1) s.density = static_cast<double>(s.edges) / (static_cast<double>(n) * static_cast<double>(n - 1) / 2);
  if (n > 0) s.mean_degree = static_cast<double>(degree_sum) / static_cast<double>(n);
  // Assortativity from three exact sums over the edges, each edge both ways (M = 2 edges
  // ends): X = sum of d_i d_j, Y = sum of d_i, Z = sum of d_i^2; r = (M X - Y^2) / (M Z - Y^2).
  const wide M = 2 * static_cast<wide>(s.edges);
  const wide num = M * ends - Y * Y, den = M * Z - Y * Y;
  s.assortativity = den == 0 ? std::numeric_limits<double>::quiet_NaN()
                             : static_cast<double>(num) / static_cast<double>(den);
  return s;
}

network_summary summarise_network(const bit_matrix& g, const node_values& v, int threads) {
  const int64_t n = std::max<int64_t>(g.n, 0);
  std::vector<int64_t> neighbour_degrees(static_cast<size_t>(n), 0);
#pragma omp parallel for schedule(dynamic, 64) num_threads(team(threads))
  for (int64_t i = 0; i < n; ++i) {
    int64_t sum = 0;
    for_each_neighbour(g.row(i), 0, n, [&](int64_t j) { sum += v.degree[j]; });
    neighbour_degrees[i] = sum;
  }
  wide X = 0;
  for (int64_t i = 0; i < n; ++i) X += static_cast<wide>(v.degree[i]) * neighbour_degrees[i];
  network_summary s = degree_summary(v.degree, X);
  int64_t corners = 0;
  double clustering_sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    corners += v.triangles[i];
    clustering_sum += v.clustering[i];
  }
  s.triangles = corners / 3;
  if (n > 0) s.global_clustering = clustering_sum / static_cast<double>(n);
  s.transitivity = s.triples == 0 ? 0.0 : static_cast<double>(corners) / static_cast<double>(s.triples);

  // Components by a search that takes a whole word of new neighbours at a time.
  std::vector<uint64_t> seen(static_cast<size_t>(g.words), 0);
  std::vector<int64_t> queue(static_cast<size_t>(n));
  for (int64_t start = 0; start < n; ++start) {
    if ((seen[start / 64] >> (start % 64)) & 1u) continue;
    seen[start / 64] |= uint64_t{1} << (start % 64);
    int64_t head = 0, tail = 0;
    queue[tail++] = start;
    while (head < tail) {
      const uint64_t* r = g.row(queue[head++]);
      for (int64_t w = 0; w < g.words; ++w) {
        uint64_t fresh = r[w] & ~seen[w];
        if (fresh == 0) continue;
        seen[w] |= fresh;
        while (fresh != 0) {
          queue[tail++] = w * 64 + __builtin_ctzll(fresh);
          fresh &= fresh - 1;
        }
      }
    }
    ++s.components;
    s.largest_component = std::max(s.largest_component, tail);
  }
  return s;
}

cross_values cross_measures(const bit_matrix& g, int64_t n1, int threads, const int64_t* position) {
  cross_values c;
  const int64_t n = g.n, n2 = n - n1;
  if (n1 <= 0 || n2 <= 0) return c;
  std::vector<int64_t> degree, closed;
  std::vector<double> local;
  auto one_way = [&](int64_t first, int64_t last, int64_t lo, int64_t hi, int64_t& closed_sum,
                     int64_t& pairs_sum, double& transitivity, double& clustering) {
    neighbour_pairs(g, first, last, lo, hi, threads, degree, closed);
    local.assign(degree.size(), 0.0);
    int64_t ends = 0;
    for (size_t v = 0; v < degree.size(); ++v) {
      const int64_t k = degree[v];
      ends += k;
      closed_sum += closed[v];
      pairs_sum += k * (k - 1);
      if (k >= 2) local[v] = static_cast<double>(closed[v]) / (static_cast<double>(k) * static_cast<double>(k - 1));
    }
    transitivity = pairs_sum == 0 ? 0.0 : static_cast<double>(closed_sum) / static_cast<double>(pairs_sum);
    // The mean in the nodes' own order.
    double sum = 0;
    for (int64_t i = first; i < last; ++i)
      sum += local[static_cast<size_t>((position != nullptr ? position[i] : i) - first)];
    clustering = sum / static_cast<double>(last - first);
    return ends;
  };
  c.edges = one_way(0, n1, n1, n, c.closed_xy, c.pairs_xy, c.transitivity_xy, c.clustering_xy);
  one_way(n1, n, 0, n1, c.closed_yx, c.pairs_yx, c.transitivity_yx, c.clustering_yx);
  c.density = static_cast<double>(c.edges) / (static_cast<double>(n1) * static_cast<double>(n2));
  return c;
}

}  // namespace network
