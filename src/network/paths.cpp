// One breadth-first search per source on the bit matrix, with the frontier and the visited
// nodes as bit sets. A level step either pushes (the rows of the frontier, less the visited
// nodes) or pulls (each unvisited node whose row meets the frontier), whichever reads fewer
// rows. Betweenness follows Brandes (2001): the forward search counts shortest paths, sigma,
// level by level, and a backward sweep over the levels accumulates the dependencies
//   delta(v) = sigma(v) * sum over successors w of (1 + delta(w)) / sigma(w).
// Both directions of a level step add sigma over the predecessors in increasing node order, so
// the choice between them never changes a bit of the result.
#include "network/paths.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace network {

namespace {

// Sources per chunk. The betweenness of a chunk is summed source by source, and the chunks are
// added to the total in chunk order, so the sum is the same on any number of threads.
constexpr int64_t chunk_sources = 16;

// Bit iteration: the index of the lowest set bit, then clear it.
inline int lowest_bit(uint64_t x) { return __builtin_ctzll(x); }

// A path count above 2^960 is scaled down by 2^-960 with its level, which is exact (a power of
// two) and keeps every count of a level finite; the scale of each level is kept as an exponent.
constexpr double sigma_limit = 0x1p960;
constexpr int sigma_shift = 960;

struct workspace {
  std::vector<uint64_t> visited, frontier, next;
  std::vector<int32_t> order;          // nodes in the order they were reached
  std::vector<int64_t> level_start;    // order[level_start[d]] is the first node at distance d
  std::vector<double> sigma;           // path counts, scaled per level (see sigma_limit)
  std::vector<int> level_exponent;     // sigma(v) = stored * 2^level_exponent[d]
  std::vector<double> coefficient;     // (1 + delta(w)) / sigma(w) of the level being left
  std::vector<double> delta;
  std::vector<double> chunk_betweenness;

  explicit workspace(const bit_matrix& g, bool with_betweenness)
      : visited(g.words), frontier(g.words), next(g.words), order(g.n) {
    level_start.reserve(64);
    if (with_betweenness) {
      sigma.assign(g.n, 0.0);
      coefficient.assign(g.n, 0.0);
      delta.assign(g.n, 0.0);
      chunk_betweenness.assign(g.n, 0.0);
    }
  }
};

uint64_t last_word_mask(int64_t n) {
  const int r = static_cast<int>(n % 64);
  return r == 0 ? ~uint64_t{0} : (uint64_t{1} << r) - 1;
}

bool row_meets(const uint64_t* a, const uint64_t* b, int64_t words) {
  for (int64_t k = 0; k < words; ++k)
    if (a[k] & b[k]) return true;
  return false;
}

// Appends the nodes of `next` to the order in increasing index, marks them visited and clears
// `next`; returns how many there were.
int64_t take_level(workspace& ws, int64_t words, int64_t& reached) {
  const int64_t before = reached;
  for (int64_t k = 0; k < words; ++k) {
    uint64_t x = ws.next[k];
    ws.visited[k] |= x;
    ws.frontier[k] = x;
    ws.next[k] = 0;
    while (x) {
      ws.order[reached++] = static_cast<int32_t>(k * 64 + lowest_bit(x));
      x &= x - 1;
    }
  }
  return reached - before;
}

// One level step without path counts: fills ws.next with the unvisited neighbours of the
// frontier nodes order[first, last).
void step_plain(const bit_matrix& g, workspace& ws, int64_t first, int64_t last,
                int64_t unvisited) {
  const int64_t words = g.words;
  uint64_t* next = ws.next.data();
  const uint64_t* visited = ws.visited.data();
  if (last - first <= unvisited) {
    for (int64_t i = first; i < last; ++i) {
      const uint64_t* row = g.row(ws.order[i]);
      for (int64_t k = 0; k < words; ++k) next[k] |= row[k];
    }
    for (int64_t k = 0; k < words; ++k) next[k] &= ~visited[k];
    return;
  }
  const uint64_t tail = last_word_mask(g.n);
  for (int64_t k = 0; k < words; ++k) {
    uint64_t x = ~visited[k] & (k == words - 1 ? tail : ~uint64_t{0});
    while (x) {
      const int64_t v = k * 64 + lowest_bit(x);
      if (row_meets(g.row(v), ws.frontier.data(), words)) next[k] |= uint64_t{1} << (v % 64);
      x &= x - 1;
    }
  }
}

// One level step with path counts: fills ws.next and adds to sigma(w), for each new node w, the
// counts of its predecessors in increasing node order.
void step_counting(const bit_matrix& g, workspace& ws, int64_t first, int64_t last,
                   int64_t unvisited) {
  const int64_t words = g.words;
  uint64_t* next = ws.next.data();
  const uint64_t* visited = ws.visited.data();
  double* sigma = ws.sigma.data();
  if (last - first <= unvisited) {
    for (int64_t i = first; i < last; ++i) {
      const int32_t u = ws.order[i];
      const double su = sigma[u];
      const uint64_t* row = g.row(u);
      for (int64_t k = 0; k < words; ++k) {
        uint64_t x = row[k] & ~visited[k];
        next[k] |= x;
        while (x) {
          sigma[k * 64 + lowest_bit(x)] += su;
          x &= x - 1;
        }
      }
    }
    return;
  }
  const uint64_t tail = last_word_mask(g.n);
  const uint64_t* frontier = ws.frontier.data();
  for (int64_t k = 0; k < words; ++k) {
    uint64_t x = ~visited[k] & (k == words - 1 ? tail : ~uint64_t{0});
    while (x) {
      const int64_t v = k * 64 + lowest_bit(x);
      const uint64_t* row = g.row(v);
      double s = 0;
      bool linked = false;
      for (int64_t j = 0; j < words; ++j) {
        uint64_t y = row[j] & frontier[j];
        linked |= y != 0;
        while (y) {
          s += sigma[j * 64 + lowest_bit(y)];
          y &= y - 1;
        }
      }
      if (linked) {
        next[k] |= uint64_t{1} << (v % 64);
        sigma[v] = s;
      }
      x &= x - 1;
    }
  }
}

// Scales the counts of level order[first, last) down when one of them is too large; returns the
// exponent added to the level's scale.
int rescale_level(workspace& ws, int64_t first, int64_t last) {
  double largest = 0;
  for (int64_t i = first; i < last; ++i) largest = std::max(largest, ws.sigma[ws.order[i]]);
  if (largest < sigma_limit) return 0;
  for (int64_t i = first; i < last; ++i) ws.sigma[ws.order[i]] *= 0x1p-960;
  return sigma_shift;
}

struct source_result {
  int64_t reached = 0;   // other nodes reached
  int64_t distance_sum = 0;
  int64_t eccentricity = 0;
};

// The search from s; fills order and level_start (and sigma when counting).
source_result search(const bit_matrix& g, workspace& ws, int32_t s, bool counting) {
  const int64_t words = g.words;
  std::fill(ws.visited.begin(), ws.visited.end(), 0);
  std::fill(ws.next.begin(), ws.next.end(), 0);
  if (counting) {
    std::fill(ws.sigma.begin(), ws.sigma.end(), 0.0);
    ws.sigma[s] = 1;
    ws.level_exponent.assign(1, 0);
  }
  ws.next[s / 64] = uint64_t{1} << (s % 64);
  int64_t reached = 0;
  take_level(ws, words, reached);
  ws.level_start.assign(1, 0);
  source_result r;
  for (int64_t d = 0;; ++d) {
    const int64_t first = ws.level_start[d], last = reached;
    ws.level_start.push_back(last);
    if (counting)
      step_counting(g, ws, first, last, g.n - reached);
    else
      step_plain(g, ws, first, last, g.n - reached);
    const int64_t added = take_level(ws, words, reached);
    if (added == 0) break;
    if (counting)
      ws.level_exponent.push_back(ws.level_exponent.back() + rescale_level(ws, last, reached));
    r.eccentricity = d + 1;
    r.distance_sum += (d + 1) * added;
  }
  r.reached = reached - 1;
  return r;
}

// The backward sweep of Brandes' algorithm after search(s, counting = true): adds delta(v) to
// chunk_betweenness for every v != s.
void accumulate(const bit_matrix& g, workspace& ws) {
  const int64_t words = g.words;
  const int64_t levels = static_cast<int64_t>(ws.level_start.size()) - 1;
  uint64_t* level_bits = ws.next.data();  // all zero after the search
  double* sigma = ws.sigma.data();
  double* delta = ws.delta.data();
  double* coefficient = ws.coefficient.data();
  // The deepest level has no successors.
  for (int64_t i = ws.level_start[levels - 1]; i < ws.level_start[levels]; ++i)
    delta[ws.order[i]] = 0;
  for (int64_t d = levels - 2; d >= 0; --d) {
    const int64_t lo = ws.level_start[d + 1], hi = ws.level_start[d + 2];
    // (1 + delta(w)) / sigma(w) in the scale of level d + 1.
    for (int64_t i = lo; i < hi; ++i) {
      const int32_t w = ws.order[i];
      coefficient[w] = (1 + delta[w]) / sigma[w];
      level_bits[w / 64] |= uint64_t{1} << (w % 64);
    }
    const int shift = ws.level_exponent[d] - ws.level_exponent[d + 1];
    for (int64_t i = ws.level_start[d]; i < lo; ++i) {
      const int32_t v = ws.order[i];
      const uint64_t* row = g.row(v);
      double s = 0;
      for (int64_t k = 0; k < words; ++k) {
        uint64_t y = row[k] & level_bits[k];
        while (y) {
          s += coefficient[k * 64 + lowest_bit(y)];
          y &= y - 1;
        }
      }
      delta[v] = shift == 0 ? sigma[v] * s : sigma[v] * (s * (shift < 0 ? 0x1p-960 : 0x1p960));
    }
    for (int64_t i = lo; i < hi; ++i) {
      const int32_t w = ws.order[i];
      level_bits[w / 64] = 0;
    }
  }
  for (int64_t i = 1; i < ws.level_start[levels]; ++i)
    ws.chunk_betweenness[ws.order[i]] += delta[ws.order[i]];
}

}  // namespace

bool valid_graph(const bit_matrix& g) {
  if (g.n < 0 || g.n > INT32_MAX) return false;
  if (g.words != (g.n + 63) / 64) return false;
  if (static_cast<int64_t>(g.bits.size()) != g.n * g.words) return false;
  if (g.n == 0) return true;
  const uint64_t tail = last_word_mask(g.n);
  for (int64_t i = 0; i < g.n; ++i) {
    const uint64_t* row = g.row(i);
    if (row[g.words - 1] & ~tail) return false;
    if (g.edge(i, i)) return false;
    // Each edge (i, j) with j > i must have its mirror (j, i).
    for (int64_t k = i / 64; k < g.words; ++k) {
      uint64_t x = row[k];
      if (k == i / 64) x &= ~uint64_t{0} << (i % 64);
      while (x) {
        const int64_t j = k * 64 + lowest_bit(x);
        if (!g.edge(j, i)) return false;
        x &= x - 1;
      }
    }
  }
  return true;
}

path_summary path_measures(const bit_matrix& g, int threads, double* closeness,
                           double* betweenness) {
  if (!valid_graph(g)) return {-1, -1, -1, -1};
  path_summary out;
  const int64_t n = g.n;
  if (betweenness) std::fill(betweenness, betweenness + n, 0.0);
  if (closeness) std::fill(closeness, closeness + n, 0.0);
  if (n == 0) return out;
  const bool counting = betweenness != nullptr;
  const int64_t chunks = (n + chunk_sources - 1) / chunk_sources;
  const int team = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, chunks)));
  int64_t pair_total = 0, length_total = 0, diameter = 0;
#pragma omp parallel num_threads(team) reduction(+ : pair_total, length_total) \
    reduction(max : diameter)
  {
    workspace ws(g, counting);
#pragma omp for schedule(dynamic, 1) ordered
    for (int64_t c = 0; c < chunks; ++c) {
      if (counting) std::fill(ws.chunk_betweenness.begin(), ws.chunk_betweenness.end(), 0.0);
      const int64_t end = std::min(n, (c + 1) * chunk_sources);
      for (int64_t s = c * chunk_sources; s < end; ++s) {
        const source_result r = search(g, ws, static_cast<int32_t>(s), counting);
        pair_total += r.reached;
        length_total += r.distance_sum;
        diameter = std::max(diameter, r.eccentricity);
        if (closeness && r.distance_sum > 0)
          closeness[s] = (static_cast<double>(r.reached) / static_cast<double>(r.distance_sum)) *
                         (static_cast<double>(r.reached) / static_cast<double>(n - 1));
        if (counting) accumulate(g, ws);
      }
#pragma omp ordered
      {
        if (counting)
          for (int64_t v = 0; v < n; ++v) betweenness[v] += ws.chunk_betweenness[v];
      }
    }
  }
  // Each unordered pair was met from both ends.
  out.connected_pairs = pair_total / 2;
  out.path_length_sum = length_total / 2;
  out.average_path_length = out.connected_pairs > 0 ? static_cast<double>(out.path_length_sum) /
                                                          static_cast<double>(out.connected_pairs)
                                                    : 0.0;
  out.diameter = diameter;
  if (counting) {
    // The sums over sources count each pair twice: 1 / ((n-1)(n-2)) is 2 / ((n-1)(n-2)) per pair.
    const double scale = n > 2 ? 1.0 / static_cast<double>((n - 1) * (n - 2)) : 0.0;
    for (int64_t v = 0; v < n; ++v) betweenness[v] *= scale;
  }
  return out;
}

}  // namespace network
