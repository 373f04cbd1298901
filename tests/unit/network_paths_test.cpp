// The path measures of the bit matrix against a plain breadth-first search and a textbook
// Brandes on adjacency lists, against networkx and igraph, across thread counts, and on
// matrices that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "network/paths.h"
#include "support/cli_run.h"

namespace {

using edge_list = std::vector<std::pair<int64_t, int64_t>>;

// Each edge is stored in both rows, so the matrix is symmetric: {3, 68} sets bit 4 of word 1 in
// row 3 and bit 3 of word 0 in row 68. A repeated edge changes nothing, since the bits are or-ed
// in. Both ends must lie in [0, n) and differ, because a self-loop makes the matrix one that is
// refused.
network::bit_matrix from_edges(int64_t n, const edge_list& edges) {
  network::bit_matrix g;
  g.n = n;
  // Rounds up to whole words: 64 nodes take one word a row, 65 take two, and 0 nodes take none.
  g.words = (n + 63) / 64;
  g.bits.assign(static_cast<size_t>(n * g.words), 0);
  for (const auto& [i, j] : edges) {
    g.row(i)[j / 64] |= uint64_t{1} << (j % 64);
    g.row(j)[i / 64] |= uint64_t{1} << (i % 64);
  }
  return g;
}

// For n of 0 or 1 the condition i + 1 < n fails at once and the list is empty.
edge_list path_edges(int64_t n) {
  edge_list e;
  for (int64_t i = 0; i + 1 < n; ++i) e.push_back({i, i + 1});
  return e;
}

edge_list star_edges(int64_t n) {
  edge_list e;
  for (int64_t i = 1; i < n; ++i) e.push_back({0, i});
  return e;
}

edge_list complete_edges(int64_t n) {
  edge_list e;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n; ++j) e.push_back({i, j});
  return e;
}

// Random edges of probability p inside blocks of `block` consecutive nodes (so several
// components), leaving every node whose index is a multiple of `isolated` without edges.
edge_list random_edges(int64_t n, double p, int64_t block, int64_t isolated, uint64_t seed) {
  // Node 0 is a multiple of any `isolated`, so it has no edges even with 1000. The short-circuit
  // draws a number only for pairs that pass the block and isolation tests, so changing either
  // argument also changes which later pairs become edges under the same seed.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  edge_list e;
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = i + 1; j < n && j / block == i / block; ++j)
      if (i % isolated != 0 && j % isolated != 0 && u(rng) < p) e.push_back({i, j});
  return e;
}

// The measures read the obvious way: a queue BFS and Brandes' stack and predecessor lists.
struct reference {
  network::path_summary summary;
  // Number of other nodes reached from each source. The igraph comparison needs it to turn
  // closeness into r / D.
  std::vector<int64_t> reached;
  std::vector<double> closeness, betweenness;
};

// One search per source fills distances, shortest path counts and predecessors; a backward walk
// over the same nodes then adds up how much each lies on paths from that source.
reference plain_measures(const network::bit_matrix& g) {
  const int64_t n = g.n;
  std::vector<std::vector<int64_t>> adj(n);
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j)
      if (g.edge(i, j)) adj[i].push_back(j);
  reference r;
  r.reached.assign(n, 0);
  r.closeness.assign(n, 0.0);
  r.betweenness.assign(n, 0.0);
  // Both totals count a pair twice, once from each end, and are halved after the loop.
  int64_t pairs = 0, lengths = 0;
  for (int64_t s = 0; s < n; ++s) {
    // A distance of -1 marks a node not reached yet. The stack receives nodes in the order they
    // leave the queue, so never with decreasing distance.
    std::vector<int64_t> dist(n, -1), stack;
    std::vector<double> sigma(n, 0.0), delta(n, 0.0);
    std::vector<std::vector<int64_t>> pred(n);
    std::deque<int64_t> queue{s};
    dist[s] = 0;
    sigma[s] = 1;
    while (!queue.empty()) {
      const int64_t v = queue.front();
      queue.pop_front();
      stack.push_back(v);
      for (int64_t w : adj[v]) {
        if (dist[w] < 0) {
          dist[w] = dist[v] + 1;
          queue.push_back(w);
        }
        // Kept apart from the discovery test so that it holds for a node just discovered and also
        // for one found earlier through another node of v's level. By the time v leaves the queue
        // all its predecessors have, so sigma[v] is final when it is added here.
        if (dist[w] == dist[v] + 1) {
          sigma[w] += sigma[v];
          pred[w].push_back(v);
        }
      }
    }
    int64_t reached = 0, sum = 0;
    for (int64_t t = 0; t < n; ++t)
      if (t != s && dist[t] > 0) {
        ++reached;
        sum += dist[t];
        r.summary.diameter = std::max<int64_t>(r.summary.diameter, dist[t]);
      }
    r.reached[s] = reached;
    pairs += reached;
    lengths += sum;
    // A source that reaches nothing keeps closeness 0 instead of 0 / 0. An end of a path of 5
    // reaches 4 nodes at a total distance of 10, which gives (4 / 10) * (4 / 4) = 0.4.
    if (sum > 0)
      r.closeness[s] = (static_cast<double>(reached) / static_cast<double>(sum)) *
                       (static_cast<double>(reached) / static_cast<double>(n - 1));
    // Farthest nodes come off first, so delta[w] is complete before it is shared among w's
    // predecessors. On the path 0-1-2 from source 0, node 2 gives node 1 a delta of 1.
    while (!stack.empty()) {
      const int64_t w = stack.back();
      stack.pop_back();
      for (int64_t v : pred[w]) delta[v] += sigma[v] / sigma[w] * (1 + delta[w]);
      // The source is an end of its paths, not an inner node, so its own delta is left out.
      if (w != s) r.betweenness[w] += delta[w];
    }
  }
  r.summary.connected_pairs = pairs / 2;
  r.summary.path_length_sum = lengths / 2;
  r.summary.average_path_length =
      pairs > 0 ? static_cast<double>(lengths / 2) / static_cast<double>(pairs / 2) : 0.0;
  // The sums hold every pair from both ends, hence (n - 1)(n - 2) without a division by 2. The
  // middle of a path of 5 collects 8, and 8 / 12 is 4 / 6. Below 3 nodes the divisor would be 0,
  // so the factor is 0.
  for (double& b : r.betweenness) b *= n > 2 ? 1.0 / static_cast<double>((n - 1) * (n - 2)) : 0.0;
  return r;
}

struct measured {
  network::path_summary summary;
  std::vector<double> closeness, betweenness;
};

// The arrays start at -7, a value neither measure can take, so an entry left unwritten shows up in
// the comparisons.
measured measure(const network::bit_matrix& g, int threads) {
  measured m;
  m.closeness.assign(g.n, -7.0);
  m.betweenness.assign(g.n, -7.0);
  m.summary = network::path_measures(g, threads, m.closeness.data(), m.betweenness.data());
  return m;
}

// The mean is compared exactly as well: it is a quotient of two integers that must themselves
// agree, so no summation order enters it.
void expect_summary_eq(const network::path_summary& a, const network::path_summary& b) {
  EXPECT_EQ(a.connected_pairs, b.connected_pairs);
  EXPECT_EQ(a.path_length_sum, b.path_length_sum);
  EXPECT_EQ(a.average_path_length, b.average_path_length);
  EXPECT_EQ(a.diameter, b.diameter);
}

// Betweenness sums in another order than the references do: equal to rounding.
void expect_close(double a, double b, const char* what, int64_t v) {
  // The tolerance is absolute up to 1 and relative above it, which the unnormalised pair sums
  // compared with igraph need, as they can be far larger than 1.
  EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))) << what << " of node " << v;
}

struct graph_case {
  const char* name;
  int64_t n;
  edge_list edges;
};

// Sizes sit around the 64-bit word: 64 nodes fill one word a row, 65 need a second and 129 a
// third. The graphs of 0, 1 and 2 nodes reach the cases where a normalising divisor would be 0.
std::vector<graph_case> small_graphs() {
  return {
      {"no nodes", 0, {}},
      {"one node", 1, {}},
      {"two nodes, one edge", 2, {{0, 1}}},
      {"three isolated nodes", 3, {}},
      {"path of 70", 70, path_edges(70)},
      {"star of 65", 65, star_edges(65)},
      {"complete 40", 40, complete_edges(40)},
      {"cycle of 64", 64, [] { auto e = path_edges(64); e.push_back({63, 0}); return e; }()},
      {"sparse, components, isolated, 130", 130, random_edges(130, 0.08, 40, 7, 1)},
      {"dense, 150", 150, random_edges(150, 0.3, 150, 1000, 2)},
      {"medium, two components, 129", 129, random_edges(129, 0.05, 65, 11, 3)},
      {"sparse tree-like, 200", 200, random_edges(200, 0.012, 200, 13, 4)},
  };
}

}  // namespace

TEST(network_paths_test, matches_plain_brandes_on_small_graphs) {
  for (const graph_case& c : small_graphs()) {
    SCOPED_TRACE(c.name);
    const network::bit_matrix g = from_edges(c.n, c.edges);
    const reference r = plain_measures(g);
    const measured m = measure(g, 2);
    expect_summary_eq(m.summary, r.summary);
    for (int64_t v = 0; v < c.n; ++v) {
      // Closeness comes from integer counts by one formula, so it must match exactly, unlike
      // betweenness.
      EXPECT_EQ(m.closeness[v], r.closeness[v]) << "closeness of node " << v;
      expect_close(m.betweenness[v], r.betweenness[v], "betweenness", v);
    }
  }
}

TEST(network_paths_test, known_values) {
  // A path of 5: 10 pairs, lengths 1*4 + 2*3 + 3*2 + 4*1 = 20. The middle node lies on the
  // paths of the 4 pairs {s, t} with s < 2 < t, out of the 6 pairs without it.
  const measured path = measure(from_edges(5, path_edges(5)), 1);
  EXPECT_EQ(path.summary.connected_pairs, 10);
  EXPECT_EQ(path.summary.path_length_sum, 20);
  EXPECT_EQ(path.summary.average_path_length, 2.0);
  EXPECT_EQ(path.summary.diameter, 4);
  EXPECT_DOUBLE_EQ(path.betweenness[2], 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(path.betweenness[0], 0.0);
  // Two nodes joined, one apart: closeness (1/1) * (1/2), the isolated node 0.
  const measured apart = measure(from_edges(3, {{0, 1}}), 1);
  EXPECT_EQ(apart.closeness[0], 0.5);
  EXPECT_EQ(apart.closeness[2], 0.0);
  EXPECT_EQ(apart.summary.connected_pairs, 1);
  // No edges: diameter and mean 0.
  const measured none = measure(from_edges(4, {}), 1);
  EXPECT_EQ(none.summary.diameter, 0);
  EXPECT_EQ(none.summary.average_path_length, 0.0);
}

TEST(network_paths_test, same_bits_on_1_2_7_threads_and_with_or_without_arrays) {
  // 333 nodes: 21 chunks of sources; components, isolated nodes, a dense part.
  edge_list e = random_edges(333, 0.06, 120, 17, 5);
  const edge_list dense = random_edges(333, 0.4, 333, 1000, 6);
  // Nodes from 240 on form the third block of 120, so the dense part joins no other block. Edges
  // already in the list do no harm, and nodes such as 255, which the first call isolates, can gain
  // edges here.
  for (const auto& [i, j] : dense)
    if (i >= 240 && j >= 240) e.push_back({i, j});
  const network::bit_matrix g = from_edges(333, e);
  const measured one = measure(g, 1);
  // 64 threads are more than the 21 chunks, so some can have no chunk to work on.
  for (int threads : {2, 7, 64}) {
    SCOPED_TRACE(threads);
    const measured m = measure(g, threads);
    expect_summary_eq(m.summary, one.summary);
    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. Floating-point
    // addition depends on order, so this holds only if partial sums are combined in an order
    // independent of the thread count.
    EXPECT_EQ(std::memcmp(m.closeness.data(), one.closeness.data(), 333 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(m.betweenness.data(), one.betweenness.data(), 333 * sizeof(double)), 0);
  }
  // Without betweenness the search takes its other branch; without either array too.
  std::vector<double> closeness(333);
  expect_summary_eq(network::path_measures(g, 3, closeness.data(), nullptr), one.summary);
  EXPECT_EQ(closeness, one.closeness);
  expect_summary_eq(network::path_measures(g, 3, nullptr, nullptr), one.summary);
  std::vector<double> betweenness(333);
  // A thread count of 0 must be accepted too and give the same results.
  expect_summary_eq(network::path_measures(g, 0, nullptr, betweenness.data()), one.summary);
  EXPECT_EQ(betweenness, one.betweenness);
  // The searches compiled without the population count instruction give the same bits.
  measured portable;
  portable.closeness.assign(333, 0.0);
  portable.betweenness.assign(333, 0.0);
  portable.summary = network::path_measures_with(g, 2, portable.closeness.data(),
                                                 portable.betweenness.data(), false);
  expect_summary_eq(portable.summary, one.summary);
  EXPECT_EQ(portable.closeness, one.closeness);
  EXPECT_EQ(portable.betweenness, one.betweenness);
}

TEST(network_paths_test, matches_networkx_and_igraph) {
  const std::string python = RP_NETWORK_PYTHON;
  // Importing both packages is a probe: any non-zero exit skips the test instead of failing it.
  if (run_binary(python, {"-c", "import networkx, igraph"}).status != 0)
    GTEST_SKIP() << python << " has no networkx or igraph";
  const std::string script = std::string(RP_SOURCE_DIR) + "/tests/tools/network_paths_reference.py";
  const graph_case cases[] = {
      {"components and isolated nodes, 90", 90, random_edges(90, 0.1, 30, 9, 11)},
      {"one dense component, 150", 150, random_edges(150, 0.2, 150, 1000, 12)},
      {"sparse, 200", 200, random_edges(200, 0.02, 100, 23, 13)},
  };
  temp_dir dir;
  for (const graph_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream text;
    // The node count goes first because isolated nodes appear in no edge line, yet the script must
    // report them too.
    text << c.n << "\n";
    for (const auto& [i, j] : c.edges) text << i << " " << j << "\n";
    write_file(dir.file("edges"), text.str());
    const cli_result out = run_binary(python, {script, dir.file("edges")});
    ASSERT_EQ(out.status, 0) << out.err;
    const network::bit_matrix g = from_edges(c.n, c.edges);
    const measured m = measure(g, 2);
    // Used here just for its reached counts, which path_measures does not return.
    const reference r = plain_measures(g);
    int64_t nodes = 0;
    for (const std::string& line : lines_of(out.out)) {
      std::istringstream in(line);
      std::string tag;
      in >> tag;
      if (tag == "summary") {
        int64_t pairs, lengths, diameter;
        in >> pairs >> lengths >> diameter;
        EXPECT_EQ(m.summary.connected_pairs, pairs);
        EXPECT_EQ(m.summary.path_length_sum, lengths);
        EXPECT_EQ(m.summary.diameter, diameter);
        continue;
      }
      int64_t v;
      // Read as text and converted with strtod, which accepts "nan"; extracting straight into a
      // double may fail on it.
      std::string f[4];
      in >> v >> f[0] >> f[1] >> f[2] >> f[3];
      double x[4];
      for (int k = 0; k < 4; ++k) x[k] = std::strtod(f[k].c_str(), nullptr);
      ++nodes;
      // networkx's defaults are our definitions; closeness by the same formula.
      EXPECT_DOUBLE_EQ(m.closeness[v], x[0]) << "node " << v;
      expect_close(m.betweenness[v], x[1], "networkx betweenness", v);
      // igraph: r / D (NaN when nothing is reached) and the unnormalised pair sum.
      if (r.reached[v] == 0)
        EXPECT_TRUE(std::isnan(x[2])) << "node " << v;
      else
        EXPECT_DOUBLE_EQ(m.closeness[v] * static_cast<double>(c.n - 1) /
                             static_cast<double>(r.reached[v]),
                         x[2])
            << "node " << v;
      // Undoes the normalisation and counts each unordered pair once: for the middle of a path of
      // 5, 4 / 6 * 12 / 2 = 4.
      expect_close(m.betweenness[v] * static_cast<double>((c.n - 1) * (c.n - 2)) / 2, x[3],
                   "igraph betweenness", v);
    }
    // Without this count, a script that exits with 0 but prints too few nodes would pass.
    EXPECT_EQ(nodes, c.n);
  }
}

TEST(network_paths_test, huge_path_counts_stay_finite) {
  // 600 layers of 4 nodes, each layer joined completely to the next: 4^599 = 2^1198 shortest
  // paths from end to end, beyond a double. Every path of length d has d - 1 inner nodes, so the
  // unnormalised betweenness sums to path_length_sum - connected_pairs, and the nodes of a layer
  // are alike.
  const int64_t layers = 600, width = 4, n = layers * width;
  edge_list e;
  for (int64_t l = 0; l + 1 < layers; ++l)
    for (int64_t a = 0; a < width; ++a)
      for (int64_t b = 0; b < width; ++b) e.push_back({l * width + a, (l + 1) * width + b});
  const measured m = measure(from_edges(n, e), 7);
  EXPECT_EQ(m.summary.diameter, layers - 1);
  double total = 0;
  for (int64_t v = 0; v < n; ++v) {
    // Stops at the first bad node, since a NaN or an infinity would also spoil the total below.
    ASSERT_TRUE(std::isfinite(m.betweenness[v])) << "node " << v;
    // v / width * width is the first node of v's layer, 4 for v = 7. The purely relative tolerance
    // works because even the end layers have positive betweenness: two nodes of layer 1 are also
    // joined through layer 0.
    EXPECT_NEAR(m.betweenness[v], m.betweenness[v / width * width], 1e-12 * m.betweenness[v]);
    total += m.betweenness[v];
  }
  total *= static_cast<double>((n - 1) * (n - 2)) / 2;
  const double expected =
      static_cast<double>(m.summary.path_length_sum - m.summary.connected_pairs);
  EXPECT_NEAR(total, expected, 1e-9 * expected);
}

TEST(network_paths_test, refuses_malformed_matrices) {
  const network::bit_matrix good = from_edges(70, random_edges(70, 0.1, 70, 1000, 21));
  // The unchanged matrix has to be accepted first, so that each refusal below comes from the one
  // change made to it.
  ASSERT_TRUE(network::valid_graph(good));
  struct bad_case {
    const char* name;
    network::bit_matrix g;
  };
  std::vector<bad_case> cases;
  // Every case alters a fresh copy of the good matrix, so the changes do not add up.
  auto with = [&](const char* name, auto change) {
    network::bit_matrix g = good;
    change(g);
    cases.push_back({name, g});
  };
  with("n < 0", [](network::bit_matrix& g) { g.n = -1; });
  // 70 nodes need exactly two words a row.
  with("words too few", [](network::bit_matrix& g) { g.words = 1; });
  with("words too many", [](network::bit_matrix& g) { g.words = 3; });
  with("bits too short", [](network::bit_matrix& g) { g.bits.pop_back(); });
  with("bits too long", [](network::bit_matrix& g) { g.bits.push_back(0); });
  // Word 1 holds columns 64 to 127 but the last node is 69, so bit 63, column 127, belongs to no
  // node.
  with("padding bit set", [](network::bit_matrix& g) { g.row(5)[1] |= uint64_t{1} << 63; });
  // Bit 2 of word 1 is column 64 + 2 = 66, the row's own node.
  with("self-loop", [](network::bit_matrix& g) { g.row(66)[1] |= uint64_t{1} << 2; });
  with("one-way edge", [](network::bit_matrix& g) {
    g.row(3)[1] |= uint64_t{1} << 4;  // 3 -> 68
    // Both directions are written explicitly, so the edge is one-way whether or not the random
    // graph already joined 3 and 68.
    g.row(68)[0] &= ~(uint64_t{1} << 3);
  });
  // n * words is 2^40 * 2^34 = 2^74, which overflows 64 bits, while bits still has its 140 words.
  with("huge n", [](network::bit_matrix& g) {
    g.n = int64_t{1} << 40;
    g.words = g.n / 64;
  });
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(network::valid_graph(c.g));
    // Filled with 3 to show that a refused call leaves both output arrays untouched.
    std::vector<double> closeness(70, 3.0), betweenness(70, 3.0);
    const network::path_summary s =
        network::path_measures(c.g, 2, closeness.data(), betweenness.data());
    // A refusal sets every summary field to -1, which keeps it apart from a valid graph without
    // edges, whose fields are 0.
    EXPECT_EQ(s.connected_pairs, -1);
    EXPECT_EQ(s.path_length_sum, -1);
    EXPECT_EQ(s.average_path_length, -1);
    EXPECT_EQ(s.diameter, -1);
    EXPECT_EQ(closeness, std::vector<double>(70, 3.0));
    EXPECT_EQ(betweenness, std::vector<double>(70, 3.0));
  }
}
