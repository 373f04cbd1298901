// One breadth-first search per source on the bit matrix, with the frontier and the visited
// nodes as bit sets. A level step either pushes (the rows of the frontier, less the visited
// nodes) or pulls (each unvisited node whose row meets the frontier), whichever reads fewer
// rows. Betweenness follows Brandes (2001): the forward search counts shortest paths, sigma,
// level by level, and a backward sweep over the levels accumulates the dependencies
//   delta(v) = sigma(v) * sum over successors w of (1 + delta(w)) / sigma(w).
// Every sum over the neighbours of a node adds them in increasing node order, whichever
// direction a step takes, so that choice never changes a bit of the result.
//
// The rows are decoded into lists of node indices a word at a time, with a population count
// deciding how many of the unconditionally written indices count; that avoids a mispredicted
// branch per word. Baseline x86-64 has no population count instruction, so the searches are
// compiled twice, once for processors with one, and picked at run time.
#include "network/paths.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace network {

namespace {

#if defined(__GNUC__)
#define RP_PATHS_INLINE inline __attribute__((always_inline))
#else
#define RP_PATHS_INLINE inline
#endif

// Sources per chunk. The betweenness of a chunk is summed source by source, and the chunks are
// added to the total in chunk order, so the sum is the same on any number of threads.
constexpr int64_t chunk_sources = 16;

// A path count of 2^960 or more is scaled down by 2^-960 with its whole level, which is exact
// (a power of two) and keeps every count finite; each level keeps its scale as an exponent.
constexpr double sigma_limit = 0x1p960;
constexpr double sigma_down = 0x1p-960;
constexpr int sigma_shift = 960;

// Room past the end of an index list for the indices decode() writes beyond its count.
constexpr int64_t decode_slack = 8;

// The successor lists a search keeps for its backward sweep, at most this many entries a thread
// (64 MB); levels beyond it are decoded from the rows a second time.
constexpr int64_t successor_budget = int64_t{1} << 24;

// Scratch room for decode_and_live: a word and an index per word of a row.
struct word_scratch {
  std::vector<uint64_t> words;
  std::vector<int32_t> nonzero;
  explicit word_scratch(int64_t n) : words(n), nonzero(n) {}
};

struct workspace {
  std::vector<uint64_t> visited, frontier, next;
  std::vector<int32_t> order;        // nodes in the order they were reached
  std::vector<int64_t> level_start;  // order[level_start[d]] is the first node at distance d
  std::vector<int32_t> found;        // the neighbour list being worked on
  std::vector<int32_t> live_words;   // the words of a mask that have a bit set
  word_scratch scratch;
  std::vector<double> sigma;         // path counts, scaled per level (see sigma_limit)
  std::vector<int> level_exponent;   // sigma(v) = stored * 2^level_exponent[d]
  std::vector<double> share;         // sum of (1 + delta(w)) / sigma(w) over successors w
  std::vector<double> coefficient;   // (1 + delta(w)) / sigma(w)
  // The successors of order[i] are successors[successor_start[i], successor_start[i + 1]) when
  // its level is listed.
  std::vector<int32_t> successors;
  std::vector<int64_t> successor_start;
  std::vector<char> level_listed;
  const int64_t* degree = nullptr;
  std::vector<double> delta;
  std::vector<double> chunk_betweenness;

  workspace(const bit_matrix& g, const int64_t* degrees)
      : visited(g.words), frontier(g.words), next(g.words), order(g.n + decode_slack),
        found(g.n + decode_slack), live_words(g.words), scratch(g.words) {
    level_start.reserve(64);
    if (degrees) {
      degree = degrees;
      sigma.assign(g.n, 0.0);
      share.assign(g.n, 0.0);
      coefficient.assign(g.n, 0.0);
      successor_start.assign(g.n + 1, 0);
      delta.assign(g.n, 0.0);
      chunk_betweenness.assign(g.n, 0.0);
    }
  }
};

uint64_t last_word_mask(int64_t n) {
  const int r = static_cast<int>(n % 64);
  return r == 0 ? ~uint64_t{0} : (uint64_t{1} << r) - 1;
}

// The index of the lowest set bit; 63 for zero, whose indices decode() never counts.
RP_PATHS_INLINE int32_t lowest_bit(uint64_t x) {
  return static_cast<int32_t>(__builtin_ctzll(x | (uint64_t{1} << 63)));
}

// Writes base + the index of each set bit of x to out, in increasing order, and returns how many
// there are; up to decode_slack - 1 entries past them may be overwritten too.
RP_PATHS_INLINE int64_t decode(uint64_t x, int32_t base, int32_t* out) {
  const int count = __builtin_popcountll(x);
  for (int i = 0; i < 4; ++i) {
    out[i] = base + lowest_bit(x);
    x &= x - 1;
  }
  if (count > 4) {
    for (int i = 4; i < 8; ++i) {
      out[i] = base + lowest_bit(x);
      x &= x - 1;
    }
    for (int i = 8; x; ++i) {
      out[i] = base + lowest_bit(x);
      x &= x - 1;
    }
  }
  return count;
}

// The nodes of a AND b, reading only the words listed in `live` (those where b has a bit); ORs
// the words of a AND b into `next` when it is given. Most of these words are zero: they are
// dropped first without a branch, so that only the others pay for a decode.
RP_PATHS_INLINE int64_t decode_and_live(const uint64_t* a, const uint64_t* b, const int32_t* live,
                                        int64_t lives, word_scratch& scratch, int32_t* out,
                                        uint64_t* next = nullptr) {
  uint64_t* w = scratch.words.data();
  int32_t* nonzero = scratch.nonzero.data();
  int64_t m = 0;
  for (int64_t j = 0; j < lives; ++j) {
    const int32_t k = live[j];
    const uint64_t x = a[k] & b[k];
    if (next) next[k] |= x;
    w[j] = x;
    nonzero[m] = static_cast<int32_t>(j);
    m += x != 0;
  }
  int64_t c = 0;
  for (int64_t t = 0; t < m; ++t) {
    const int32_t j = nonzero[t];
    c += decode(w[j], live[j] * 64, out + c);
  }
  return c;
}

// The indices of the words of `bits` that have a bit set, into out; returns how many.
RP_PATHS_INLINE int64_t list_live_words(const uint64_t* bits, int64_t words, int32_t* out) {
  int64_t c = 0;
  for (int64_t k = 0; k < words; ++k) {
    out[c] = static_cast<int32_t>(k);
    c += bits[k] != 0;
  }
  return c;
}

RP_PATHS_INLINE bool rows_meet(const uint64_t* a, const uint64_t* b, int64_t words) {
  for (int64_t k = 0; k < words; ++k)
    if (a[k] & b[k]) return true;
  return false;
}

// Appends the nodes of `next` to the order in increasing index, makes them the frontier, marks
// them visited and clears `next`; returns how many there were.
RP_PATHS_INLINE int64_t take_level(workspace& ws, int64_t words, int64_t& reached) {
  const int64_t before = reached;
  for (int64_t k = 0; k < words; ++k) {
    const uint64_t x = ws.next[k];
    ws.visited[k] |= x;
    ws.frontier[k] = x;
    ws.next[k] = 0;
    reached += decode(x, static_cast<int32_t>(k * 64), ws.order.data() + reached);
  }
  return reached - before;
}

// The unvisited nodes in increasing order, into ws.found; returns how many.
RP_PATHS_INLINE int64_t unvisited_nodes(const bit_matrix& g, workspace& ws) {
  const uint64_t tail = last_word_mask(g.n);
  int64_t c = 0;
  for (int64_t k = 0; k < g.words; ++k) {
    const uint64_t x = ~ws.visited[k] & (k == g.words - 1 ? tail : ~uint64_t{0});
    c += decode(x, static_cast<int32_t>(k * 64), ws.found.data() + c);
  }
  return c;
}

// One level step without path counts: fills ws.next with the unvisited neighbours of the
// frontier nodes order[first, last).
RP_PATHS_INLINE void step_plain(const bit_matrix& g, workspace& ws, int64_t first, int64_t last,
                                int64_t unvisited) {
  const int64_t words = g.words;
  uint64_t* next = ws.next.data();
  if (last - first <= unvisited) {
    for (int64_t i = first; i < last; ++i) {
      const uint64_t* row = g.row(ws.order[i]);
      for (int64_t k = 0; k < words; ++k) next[k] |= row[k];
    }
    for (int64_t k = 0; k < words; ++k) next[k] &= ~ws.visited[k];
    return;
  }
  const int64_t c = unvisited_nodes(g, ws);
  for (int64_t i = 0; i < c; ++i) {
    const int32_t v = ws.found[i];
    if (rows_meet(g.row(v), ws.frontier.data(), words)) next[v / 64] |= uint64_t{1} << (v % 64);
  }
}

// One level step with path counts: fills ws.next and sets sigma(w) of each new node w to the
// sum of the counts of its predecessors, added in increasing node order. A push keeps the
// successor lists from `listed` on when they fit the budget; returns whether it did.
RP_PATHS_INLINE bool step_counting(const bit_matrix& g, workspace& ws, int64_t first,
                                   int64_t last, int64_t unvisited, int64_t& listed) {
  const int64_t words = g.words;
  uint64_t* next = ws.next.data();
  const uint64_t* visited = ws.visited.data();
  int32_t* found = ws.found.data();
  double* sigma = ws.sigma.data();
  if (last - first <= unvisited) {
    // Push: the frontier nodes come in increasing order, so each sigma(w) gets its terms in it.
    // Only the words with an unvisited node are read.
    uint64_t* unvisited_bits = ws.frontier.data();  // the frontier is not needed for a push
    const uint64_t tail = last_word_mask(g.n);
    for (int64_t k = 0; k < words; ++k)
      unvisited_bits[k] = ~visited[k] & (k == words - 1 ? tail : ~uint64_t{0});
    int32_t* live = ws.live_words.data();
    const int64_t lives = list_live_words(unvisited_bits, words, live);
    int64_t need = listed + decode_slack;
    for (int64_t i = first; i < last; ++i) need += ws.degree[ws.order[i]];
    const bool keep = need <= successor_budget;
    if (keep && need > static_cast<int64_t>(ws.successors.size()))
      ws.successors.resize(std::min(successor_budget, std::max(need, 2 * listed)));
    for (int64_t i = first; i < last; ++i) {
      const int32_t u = ws.order[i];
      const double su = sigma[u];
      const uint64_t* row = g.row(u);
      int32_t* out = keep ? ws.successors.data() + listed : found;
      const int64_t c = decode_and_live(row, unvisited_bits, live, lives, ws.scratch, out, next);
      for (int64_t j = 0; j < c; ++j) sigma[out[j]] += su;
      if (keep) {
        ws.successor_start[i] = listed;
        listed += c;
      }
    }
    if (keep) ws.successor_start[last] = listed;
    return keep;
  }
  // Pull: the unvisited node list comes first, then each node's predecessors after it.
  const int64_t c = unvisited_nodes(g, ws);
  int32_t* preds = found + c;
  int32_t* live = ws.live_words.data();
  const int64_t lives = list_live_words(ws.frontier.data(), words, live);
  for (int64_t i = 0; i < c; ++i) {
    const int32_t v = found[i];
    const int64_t p = decode_and_live(g.row(v), ws.frontier.data(), live, lives, ws.scratch, preds);
    if (p == 0) continue;
    double s = 0;
    for (int64_t j = 0; j < p; ++j) s += sigma[preds[j]];
    sigma[v] = s;
    next[v / 64] |= uint64_t{1} << (v % 64);
  }
  return false;
}

// Scales the counts of level order[first, last) down when one of them is too large; returns the
// exponent added to the scale of the level.
RP_PATHS_INLINE int rescale_level(workspace& ws, int64_t first, int64_t last) {
  double largest = 0;
  for (int64_t i = first; i < last; ++i) largest = std::max(largest, ws.sigma[ws.order[i]]);
  if (largest < sigma_limit) return 0;
  for (int64_t i = first; i < last; ++i) ws.sigma[ws.order[i]] *= sigma_down;
  return sigma_shift;
}

struct source_result {
  int64_t reached = 0;  // other nodes reached
  int64_t distance_sum = 0;
  int64_t eccentricity = 0;
};

// The search from s; fills order and level_start (and sigma when counting).
RP_PATHS_INLINE source_result search(const bit_matrix& g, workspace& ws, int32_t s,
                                     bool counting) {
  const int64_t words = g.words;
  std::fill(ws.visited.begin(), ws.visited.end(), 0);
  if (counting) {
    std::fill(ws.sigma.begin(), ws.sigma.end(), 0.0);
    ws.sigma[s] = 1;
    ws.level_exponent.assign(1, 0);
    ws.level_listed.clear();
  }
  int64_t listed = 0;
  ws.next[s / 64] = uint64_t{1} << (s % 64);
  int64_t reached = 0;
  take_level(ws, words, reached);
  ws.level_start.assign(1, 0);
  source_result r;
  for (int64_t d = 0;; ++d) {
    const int64_t first = ws.level_start[d], last = reached;
    ws.level_start.push_back(last);
    if (counting)
      ws.level_listed.push_back(step_counting(g, ws, first, last, g.n - reached, listed));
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
// chunk_betweenness for every v != s. Each node w of level d + 1, in increasing order, adds
// (1 + delta(w)) / sigma(w) to the share of its predecessors.
RP_PATHS_INLINE void accumulate(const bit_matrix& g, workspace& ws) {
  const int64_t words = g.words;
  const int64_t levels = static_cast<int64_t>(ws.level_start.size()) - 1;
  uint64_t* level_bits = ws.next.data();  // all zero after the search
  int32_t* found = ws.found.data();
  const double* sigma = ws.sigma.data();
  double* delta = ws.delta.data();
  double* share = ws.share.data();
  for (int64_t i = ws.level_start[levels - 1]; i < ws.level_start[levels]; ++i)
    delta[ws.order[i]] = 0;
  for (int64_t d = levels - 2; d >= 0; --d) {
    const int64_t lo = ws.level_start[d], hi = ws.level_start[d + 1], end = ws.level_start[d + 2];
    const bool scaled = ws.level_exponent[d + 1] != ws.level_exponent[d];
    if (ws.level_listed[d]) {
      double* coefficient = ws.coefficient.data();
      for (int64_t i = hi; i < end; ++i) {
        const int32_t w = ws.order[i];
        coefficient[w] = (1 + delta[w]) / sigma[w];
      }
      const int32_t* successors = ws.successors.data();
      for (int64_t i = lo; i < hi; ++i) {
        const int32_t v = ws.order[i];
        // Four partial sums, so that the additions overlap.
        double part[4] = {0, 0, 0, 0};
        const int64_t from = ws.successor_start[i], to = ws.successor_start[i + 1];
        int64_t j = from;
        for (; j + 4 <= to; j += 4)
          for (int q = 0; q < 4; ++q) part[q] += coefficient[successors[j + q]];
        for (int q = 0; j < to; ++j, ++q) part[q] += coefficient[successors[j]];
        const double sum = (part[0] + part[1]) + (part[2] + part[3]);
        delta[v] = scaled ? (sigma[v] * sigma_down) * sum : sigma[v] * sum;
      }
      continue;
    }
    for (int64_t i = lo; i < hi; ++i) {
      const int32_t v = ws.order[i];
      level_bits[v / 64] |= uint64_t{1} << (v % 64);
    }
    int32_t* live = ws.live_words.data();
    const int64_t lives = list_live_words(level_bits, words, live);
    for (int64_t i = hi; i < end; ++i) {
      const int32_t w = ws.order[i];
      const double c = (1 + delta[w]) / sigma[w];
      const int64_t p = decode_and_live(g.row(w), level_bits, live, lives, ws.scratch, found);
      for (int64_t j = 0; j < p; ++j) share[found[j]] += c;
    }
    // The shares are in the scale of level d + 1; sigma(v) in that of level d.
    for (int64_t i = lo; i < hi; ++i) {
      const int32_t v = ws.order[i];
      delta[v] = scaled ? (sigma[v] * sigma_down) * share[v] : sigma[v] * share[v];
      share[v] = 0;
      level_bits[v / 64] = 0;
    }
  }
  for (int64_t i = 1; i < ws.level_start[levels]; ++i)
    ws.chunk_betweenness[ws.order[i]] += delta[ws.order[i]];
}

struct chunk_totals {
  int64_t pairs = 0, lengths = 0, diameter = 0;
};

// The sources of chunk c: closeness, the sums, and the chunk's betweenness when counting.
RP_PATHS_INLINE void run_chunk_body(const bit_matrix& g, workspace& ws, int64_t c,
                                    double* closeness, bool counting, chunk_totals& t) {
  const int64_t n = g.n;
  if (counting) std::fill(ws.chunk_betweenness.begin(), ws.chunk_betweenness.end(), 0.0);
  const int64_t end = std::min(n, (c + 1) * chunk_sources);
  for (int64_t s = c * chunk_sources; s < end; ++s) {
    const source_result r = search(g, ws, static_cast<int32_t>(s), counting);
    t.pairs += r.reached;
    t.lengths += r.distance_sum;
    t.diameter = std::max(t.diameter, r.eccentricity);
    if (closeness && r.distance_sum > 0)
      closeness[s] = (static_cast<double>(r.reached) / static_cast<double>(r.distance_sum)) *
                     (static_cast<double>(r.reached) / static_cast<double>(n - 1));
    if (counting) accumulate(g, ws);
  }
}

using chunk_runner = void (*)(const bit_matrix&, workspace&, int64_t, double*, bool,
                              chunk_totals&);

void run_chunk_portable(const bit_matrix& g, workspace& ws, int64_t c, double* closeness,
                        bool counting, chunk_totals& t) {
  run_chunk_body(g, ws, c, closeness, counting, t);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void run_chunk_popcnt(const bit_matrix& g, workspace& ws,
                                                        int64_t c, double* closeness,
                                                        bool counting, chunk_totals& t) {
  run_chunk_body(g, ws, c, closeness, counting, t);
}
#endif

chunk_runner pick_runner(bool population_count_instruction) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (population_count_instruction) return run_chunk_popcnt;
#else
  (void)population_count_instruction;
#endif
  return run_chunk_portable;
}

}  // namespace

bool valid_graph(const bit_matrix& g) {
  if (g.n < 0 || g.n > INT32_MAX - 64) return false;  // node indices are int32_t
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
        if (!g.edge(k * 64 + lowest_bit(x), i)) return false;
        x &= x - 1;
      }
    }
  }
  return true;
}

bool has_population_count_instruction() {
#if defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

path_summary path_measures_with(const bit_matrix& g, int threads, double* closeness,
                                double* betweenness, bool allow_population_count_instruction) {
  if (!valid_graph(g)) return {-1, -1, -1, -1};
  path_summary out;
  const int64_t n = g.n;
  if (betweenness) std::fill(betweenness, betweenness + n, 0.0);
  if (closeness) std::fill(closeness, closeness + n, 0.0);
  if (n == 0) return out;
  const chunk_runner run =
      pick_runner(allow_population_count_instruction && has_population_count_instruction());
  const bool counting = betweenness != nullptr;
  std::vector<int64_t> degrees;
  if (counting) {
    degrees.resize(n);
    for (int64_t v = 0; v < n; ++v) {
      int64_t c = 0;
      for (int64_t k = 0; k < g.words; ++k) c += __builtin_popcountll(g.row(v)[k]);
      degrees[v] = c;
    }
  }
  const int64_t chunks = (n + chunk_sources - 1) / chunk_sources;
  const int team = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, chunks)));
  int64_t pair_total = 0, length_total = 0, diameter = 0;
#pragma omp parallel num_threads(team) reduction(+ : pair_total, length_total) \
    reduction(max : diameter)
  {
    workspace ws(g, counting ? degrees.data() : nullptr);
    chunk_totals t;
#pragma omp for schedule(dynamic, 1) ordered
    for (int64_t c = 0; c < chunks; ++c) {
      run(g, ws, c, closeness, counting, t);
#pragma omp ordered
      {
        if (counting)
          for (int64_t v = 0; v < n; ++v) betweenness[v] += ws.chunk_betweenness[v];
      }
    }
    pair_total += t.pairs;
    length_total += t.lengths;
    diameter = std::max(diameter, t.diameter);
  }
  // Each unordered pair was met from both ends.
  out.connected_pairs = pair_total / 2;
  out.path_length_sum = length_total / 2;
  out.average_path_length = out.connected_pairs > 0 ? static_cast<double>(out.path_length_sum) /
                                                          static_cast<double>(out.connected_pairs)
                                                    : 0.0;
  out.diameter = diameter;
  if (counting) {
    // The sums over sources met each pair twice: 1 / ((n-1)(n-2)) is 2 / ((n-1)(n-2)) a pair.
    const double scale = n > 2 ? 1.0 / static_cast<double>((n - 1) * (n - 2)) : 0.0;
    for (int64_t v = 0; v < n; ++v) betweenness[v] *= scale;
  }
  return out;
}

path_summary path_measures(const bit_matrix& g, int threads, double* closeness,
                           double* betweenness) {
  return path_measures_with(g, threads, closeness, betweenness,
                            has_population_count_instruction());
}

}  // namespace network
