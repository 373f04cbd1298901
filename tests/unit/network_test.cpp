// Recurrence networks: the bit matrix from every kernel against the pairs by brute force, and
// the measures on graphs small enough to count by hand. (The measures against networkx and
// igraph are in tests/python/test_network.py.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernel/scan_kernel.h"
#include "network/adjacency.h"
#include "network/measures.h"
#include "network/network_run.h"
#include "support/kernels_checked.h"

namespace {

using network::bit_matrix;

// The seed fixes the series, so a failing case repeats on the next run. Callers give x and y
// different seeds; with one seed a joint or cross network would show nothing that x alone does
// not.
std::vector<float> noise(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::normal_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(g);
  return v;
}

// The network by its definition, pair by pair with the scan's distance.
bit_matrix brute_force(const engine::params& p, const std::vector<float>& x,
                       const std::vector<float>& y, network::network_kind kind) {
  // The number of embedded vectors: samples less the span (m - 1) * t that the last vector still
  // needs. With 67 samples, m = 3 and t = 2 that is 67 - 4 = 63.
  const int64_t nvec = static_cast<int64_t>(x.size()) / p.ncols - (p.m - 1) * p.t;
  const bool inter = kind == network::network_kind::inter_system;
  bit_matrix g;
  // An inter-system network holds the vectors of x as nodes 0 to nvec - 1 and those of y as nodes
  // nvec to 2 * nvec - 1.
  g.n = inter ? 2 * nvec : nvec;
  g.words = (g.n + 63) / 64;
  g.bits.assign(static_cast<size_t>(g.n * g.words), 0);
  for (int64_t i = 0; i < g.n; ++i) {
    for (int64_t k = 0; k < g.n; ++k) {
      // The window test below does not cover this case: with w = 0 it drops no pair, and a node
      // could link to itself.
      if (i == k) continue;
      // Time positions within a node's own series: with nvec = 65, nodes 3 and 68 of an
      // inter-system network both stand at time 3.
      const int64_t a = i % nvec, b = k % nvec;
      const bool xi = i < nvec || !inter, xk = k < nvec || !inter;
      bool edge;
      // w = 3 drops time differences 0, 1 and 2. Across the two series w = 1 drops the link
      // between the x and y vectors of the same time.
      if (std::llabs(a - b) < p.w) {
        edge = false;
      } else if (!inter) {
        edge = kernel::pair_distance(static_cast<int>(p.norm), p.m, p.t, p.ncols, &x[a * p.ncols],
                             &x[b * p.ncols]) < p.e;
        if (p.kind == engine::JRP)
          edge = edge && kernel::pair_distance(static_cast<int>(p.norm), p.m, p.t, p.ncols,
                                       &y[a * p.ncols], &y[b * p.ncols]) < p.e;
      } else {
        const std::vector<float>& u = xi ? x : y;
        const std::vector<float>& v = xk ? x : y;
        edge = kernel::pair_distance(static_cast<int>(p.norm), p.m, p.t, p.ncols, &u[a * p.ncols],
                             &v[b * p.ncols]) < p.e;
      }
      // Only row i is written, as the loops reach (k, i) on their own; the matrix is symmetric
      // because the distance is. Column 70 is bit 6 of word 1.
      if (edge) g.row(i)[k / 64] |= uint64_t{1} << (k % 64);
    }
  }
  return g;
}

// The reference scan and every fast kernel this CPU runs.
std::vector<engine::kernel_choice> every_kernel() {
  std::vector<engine::kernel_choice> kernels{engine::kernel_choice::reference};
  // The cast holds only while kernel_choice lists the fast kernels in the order of scan_isa, two
  // places further on. Reordering either enum would send the tests to the wrong kernel.
  for (kernel::scan_isa isa : available_isas())
    kernels.push_back(static_cast<engine::kernel_choice>(static_cast<int>(isa) + 2));
  return kernels;
}

}  // namespace

TEST(network_test, adjacency_from_every_kernel_and_thread_count_equals_brute_force) {
  struct row {
    const char* name;
    engine::plot_kind kind;
    network::network_kind net;
    engine::distance_norm norm;
    int64_t m, t, w;
    float e;
  };
  const row rows[] = {
      {"rp euc w0", engine::RP, network::network_kind::recurrence,
       engine::EUCLIDEAN, 1, 1, 0, 0.4f},
      {"rp max w3", engine::RP, network::network_kind::recurrence,
       engine::MAX, 3, 2, 3, 0.9f},
      {"jrp min", engine::JRP, network::network_kind::recurrence,
       engine::MIN, 2, 1, 1, 1.2f},
      {"inter euc", engine::CRP, network::network_kind::inter_system,
       engine::EUCLIDEAN, 2, 3, 1, 0.8f},
      {"inter max w0", engine::RP, network::network_kind::inter_system,
       engine::MAX, 1, 1, 0, 0.3f},
  };
  const std::vector<engine::kernel_choice> kernels = every_kernel();
  for (const row& r : rows) {
    // The sizes sit around the 64-bit word boundary: 63 and 64 vectors fill one word per row, 65
    // need two, 130 need three. Inter-system rows double the nodes, so 65 vectors give 130.
    for (int64_t nvec : {1, 63, 64, 65, 130}) {
      engine::params p;
      p.kind = r.kind;
      p.norm = r.norm;
      p.m = r.m;
      p.t = r.t;
      p.w = r.w;
      p.e = r.e;
      // The inverse of the count in brute_force, so that a row gets exactly nvec vectors: m = 2, t
      // = 3 and nvec = 64 need 67 samples.
      const size_t n = static_cast<size_t>(nvec + (r.m - 1) * r.t);
      const std::vector<float> x = noise(n, 1), y = noise(n, 2);
      // Worked out once per size, because the brute force reads neither the kernel nor the thread
      // count.
      const bit_matrix want = brute_force(p, x, y, r.net);
      for (engine::kernel_choice k : kernels) {
        for (int threads : {1, 2, 7}) {
          SCOPED_TRACE(std::string(r.name) + " nvec " + std::to_string(nvec) + " kernel " +
                       std::to_string(static_cast<int>(k)) + " threads " + std::to_string(threads));
          p.kernel = k;
          p.threads = threads;
          bit_matrix g;
          const network::build_status s =
              network::build_adjacency(p, x.data(), y.data(), n, r.net, 0, g);
          ASSERT_EQ(s.code, engine::status::ok) << s.message;
          EXPECT_EQ(g.n, want.n);
          EXPECT_EQ(g.bits, want.bits);  // symmetric, no self-loops, padding zero: as built
        }
      }
    }
  }
}

// Past the matrix limit the degree figures come from the scans alone: the same numbers, bit for
// bit, from every kernel and thread count, over several blocks of columns (nvec 3000).
TEST(network_test, the_degree_pass_gives_the_matrix_s_degree_figures) {
  struct row {
    const char* name;
    engine::plot_kind kind;
    network::network_kind net;
    engine::distance_norm norm;
    int64_t m, t, w;
    float e;
    bool missing;
  };
  const row rows[] = {
      {"rp euc w0", engine::RP, network::network_kind::recurrence, engine::EUCLIDEAN, 1, 1, 0, 0.05f, false},
      {"rp max w3 missing", engine::RP, network::network_kind::recurrence, engine::MAX, 3, 2, 3, 0.3f, true},
      {"jrp missing", engine::JRP, network::network_kind::recurrence, engine::MIN, 2, 1, 1, 0.5f, true},
      {"inter euc", engine::CRP, network::network_kind::inter_system, engine::EUCLIDEAN, 2, 3, 1, 0.2f, false},
      {"inter op", engine::RP, network::network_kind::inter_system, engine::OP, 3, 1, 0, 0.5f, false},
  };
  const std::vector<engine::kernel_choice> kernels = every_kernel();
  for (const row& r : rows) {
    engine::params p;
    p.kind = r.kind;
    p.norm = r.norm;
    p.m = r.m;
    p.t = r.t;
    p.w = r.w;
    p.e = r.e;
    p.skip_missing = r.missing;
    const size_t n = static_cast<size_t>(3000 + (r.m - 1) * r.t);
    std::vector<float> x = noise(n, 4), y = noise(n, 5);
    // With m = 3 and t = 2 the NaN at sample 17 touches vectors 13, 15 and 17. The one in y
    // matters only to the joint row, since the plain plot compares x with itself.
    if (r.missing) {
      x[17] = x[2000] = NAN;
      y[400] = NAN;
    }
    // The two requests differ only in the byte limit. 3000 nodes need 3000 rows of 47 words,
    // 1,128,000 bytes, so a limit of one byte forces the degrees to come from the scans.
    network::network_request whole, degrees;
    whole.kind = degrees.kind = r.net;
    whole.paths = degrees.paths = false;
    degrees.limit_bytes = 1;
    p.threads = 4;
    // The reference has to be taken before the loops below, which overwrite p.kernel and
    // p.threads.
    const network::network_outcome want = network::analyse_network(p, x.data(), y.data(), n, whole);
    // Without want.matrix the reference would itself come from the degree pass, and the test would
    // compare that pass with itself.
    ASSERT_TRUE(want.ok() && want.matrix) << want.message;
    ASSERT_GT(want.summary.edges, 0);
    for (engine::kernel_choice k : kernels) {
      for (int threads : {1, 2, 7}) {
        // (the reference scan is slow, and its thread count is the adjacency test's concern)
        if (k == engine::kernel_choice::reference && threads != 1) continue;
        SCOPED_TRACE(std::string(r.name) + " kernel " + std::to_string(static_cast<int>(k)) +
                     " threads " + std::to_string(threads));
        p.kernel = k;
        p.threads = threads;
        const network::network_outcome got =
            network::analyse_network(p, x.data(), y.data(), n, degrees);
        ASSERT_TRUE(got.ok()) << got.message;
        EXPECT_FALSE(got.matrix);
        EXPECT_NE(got.message.find("needs a bit matrix"), std::string::npos);
        EXPECT_EQ(got.nodes.degree, want.nodes.degree);
        const network::network_summary &a = got.summary, &b = want.summary;
        EXPECT_EQ(a.nodes, b.nodes);
        EXPECT_EQ(a.edges, b.edges);
        EXPECT_EQ(a.max_degree, b.max_degree);
        EXPECT_EQ(a.triples, b.triples);
        EXPECT_EQ(a.density, b.density);
        EXPECT_EQ(a.mean_degree, b.mean_degree);
        // Exact equality also demands that neither side is NaN, because NaN equals nothing. The
        // rows must therefore give networks whose nodes differ in degree.
        EXPECT_EQ(a.assortativity, b.assortativity);
        // These figures depend on which neighbours are linked to each other, which degrees do not
        // tell, so they are NaN rather than a zero that could pass for a result.
        EXPECT_TRUE(std::isnan(a.transitivity) && std::isnan(a.global_clustering));
        EXPECT_EQ(got.has_cross, want.has_cross);
        if (got.has_cross) {
          EXPECT_EQ(got.cross.edges, want.cross.edges);
          EXPECT_EQ(got.cross.density, want.cross.density);
          EXPECT_TRUE(std::isnan(got.cross.transitivity_xy) && std::isnan(got.cross.clustering_yx));
        }
      }
    }
  }
}

TEST(network_test, refusals) {
  const std::vector<float> x = noise(200, 3);
  engine::params p;
  bit_matrix g;
  // 200 nodes take 200 rows of 4 words, 6400 bytes, which is over the limit of 4000. Both sizes
  // round to 0.00 GB in the message.
  network::build_status s = network::build_adjacency(p, x.data(), x.data(), x.size(),
                                                     network::network_kind::recurrence, 4000, g);
  EXPECT_EQ(s.code, engine::status::out_of_memory);
  EXPECT_EQ(s.message,
            "the recurrence network of 200 nodes needs a bit matrix of 0.00 GB (nodes^2 bits), "
            "more than the 0.00 GB this process can take");
  EXPECT_TRUE(g.bits.empty());
  EXPECT_EQ(network::matrix_bytes(100000), 1563LL * 100000 * 8);  // the 1.25 GB of 10^5 nodes
  // This size does not fit in 64 bits; -1 marks that, where a wrapped number might slip under a
  // limit.
  EXPECT_EQ(network::matrix_bytes(INT64_MAX / 2), -1);

  p.kind = engine::CRP;
  s = network::build_adjacency(p, x.data(), x.data(), x.size(), network::network_kind::recurrence,
                               0, g);
  EXPECT_EQ(s.code, engine::status::invalid_parameters);
  // The kind goes back to a valid one, so that the negative threshold is the only reason left for
  // the second refusal.
  p.kind = engine::RP;
  p.e = -1;
  s = network::build_adjacency(p, x.data(), x.data(), x.size(), network::network_kind::recurrence,
                               0, g);
  EXPECT_EQ(s.code, engine::status::invalid_parameters);
}

namespace {

// An edge is given once and set in both rows, which keeps the matrix symmetric like the built
// ones. A repeated edge changes nothing, as the bits are ORed; a pair (a, a) would make a
// self-loop, which built networks do not have.
bit_matrix graph(int64_t n, const std::vector<std::pair<int, int>>& edges) {
  bit_matrix g;
  g.n = n;
  g.words = (n + 63) / 64;
  g.bits.assign(static_cast<size_t>(n * g.words), 0);
  for (auto [a, b] : edges) {
    g.row(a)[b / 64] |= uint64_t{1} << (b % 64);
    g.row(b)[a / 64] |= uint64_t{1} << (a % 64);
  }
  return g;
}

}  // namespace

TEST(network_test, measures_of_small_graphs_counted_by_hand) {
  // A triangle 0-1-2 with a tail 2-3, an edge 4-5 across nothing, node 6 alone; the nodes
  // past 64 (70, 100) make a second triangle with 0 so that rows span two words.
  const bit_matrix g = graph(130, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {4, 5}, {0, 70}, {70, 100},
                                   {0, 100}});
  for (int threads : {1, 2, 7}) {
    const network::node_values v = network::node_measures(g, threads);
    const network::network_summary s = network::summarise_network(g, v, threads);
    EXPECT_EQ(s.nodes, 130);
    EXPECT_EQ(s.edges, 8);
    EXPECT_EQ(s.triangles, 2);
    EXPECT_EQ(v.degree[0], 4);
    EXPECT_EQ(v.triangles[0], 2);
    // Node 0 has 4 neighbours and so 6 pairs, of which 1-2 and 70-100 are linked. Node 2 has 3
    // pairs, and only 0-1 is linked.
    EXPECT_DOUBLE_EQ(v.clustering[0], 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(v.clustering[2], 1.0 / 3.0);
    EXPECT_EQ(v.clustering[3], 0.0);  // degree 1
    // triples: 6 at node 0, 3 at node 2, 1 at 1, 70 and 100 each: 12
    EXPECT_EQ(s.triples, 12);
    // A triangle closes three triples, one at each corner, so 2 triangles close 6 of the 12.
    EXPECT_DOUBLE_EQ(s.transitivity, 6.0 / 12.0);
    // The mean runs over all 130 nodes, those of degree 0 or 1 counting as 0. The terms belong to
    // nodes 0, 1, 2, 70 and 100.
    EXPECT_DOUBLE_EQ(s.global_clustering, (1.0 / 3 + 1 + 1.0 / 3 + 1 + 1) / 130);
    EXPECT_EQ(s.components, 1 + 1 + 122);  // {0,1,2,3,70,100}, {4,5}, the others alone
    EXPECT_EQ(s.largest_component, 6);
    EXPECT_EQ(s.max_degree, 4);
  }
  // All ends of one degree: no correlation to speak of.
  const bit_matrix triangle = graph(3, {{0, 1}, {1, 2}, {0, 2}});
  const network::node_values tv = network::node_measures(triangle, 1);
  EXPECT_TRUE(std::isnan(network::summarise_network(triangle, tv, 1).assortativity));
  // A star: every edge joins degree 3 to degree 1, perfectly disassortative.
  const bit_matrix star = graph(4, {{0, 1}, {0, 2}, {0, 3}});
  const network::node_values sv = network::node_measures(star, 1);
  EXPECT_DOUBLE_EQ(network::summarise_network(star, sv, 1).assortativity, -1.0);
  // No node at all.
  const bit_matrix none;
  // The empty graph must pass through both calls and give a density of 0, not the NaN of a
  // division by no pairs.
  const network::network_summary e = network::summarise_network(none, network::node_measures(none, 1), 1);
  EXPECT_EQ(e.components, 0);
  EXPECT_EQ(e.density, 0.0);
}

TEST(network_test, the_locality_numbering_changes_no_figure) {
  const std::vector<float> x = noise(700, 4), y = noise(700, 5);
  struct row {
    network::network_kind kind;
    engine::plot_kind plot;
    engine::distance_norm norm;
    // Whether the analysis should renumber the nodes, which shows as a filled position vector.
    bool numbered;
  };
  for (const row& r : {row{network::network_kind::recurrence, engine::RP,
                           engine::EUCLIDEAN, true},
                       row{network::network_kind::recurrence, engine::JRP,
                           engine::MIN, true},
                       row{network::network_kind::inter_system, engine::RP,
                           engine::MAX, true},
                       row{network::network_kind::recurrence, engine::RP,
                           engine::COS, false}}) {
    SCOPED_TRACE(static_cast<int>(r.norm));
    engine::params p;
    p.kind = r.plot;
    p.norm = r.norm;
    p.m = 2;
    p.t = 3;
    p.e = r.norm == engine::COS ? 0.2f : 0.7f;
    p.threads = 3;
    network::network_request req;
    req.kind = r.kind;
    const network::network_outcome o = network::analyse_network(p, x.data(), y.data(), x.size(), req);
    ASSERT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(o.position.empty(), !r.numbered);
    bit_matrix g;
    ASSERT_EQ(network::build_adjacency(p, x.data(), y.data(), x.size(), r.kind, 0, g).code,
              engine::status::ok);
    const network::node_values v = network::node_measures(g, 1);
    const network::network_summary s = network::summarise_network(g, v, 1);
    // The vectors are compared element by element, so the analysis must hand back per-node values
    // in time order, not in the order of its own numbering.
    EXPECT_EQ(o.nodes.degree, v.degree);
    EXPECT_EQ(o.nodes.triangles, v.triangles);
    EXPECT_EQ(o.nodes.clustering, v.clustering);
    EXPECT_EQ(o.summary.edges, s.edges);
    EXPECT_EQ(o.summary.triangles, s.triangles);
    EXPECT_EQ(o.summary.components, s.components);
    EXPECT_EQ(o.summary.largest_component, s.largest_component);
    // Floating-point figures must match exactly too: a sum taken in the renumbered order could
    // differ in its last bits and fail here.
    EXPECT_EQ(o.summary.global_clustering, s.global_clustering);
    EXPECT_EQ(o.summary.transitivity, s.transitivity);
    EXPECT_EQ(o.summary.assortativity, s.assortativity);
    if (r.kind == network::network_kind::inter_system) {
      const network::cross_values c = network::cross_measures(g, o.nvec, 1);
      EXPECT_EQ(o.cross.edges, c.edges);
      EXPECT_EQ(o.cross.closed_xy, c.closed_xy);
      EXPECT_EQ(o.cross.closed_yx, c.closed_yx);
      EXPECT_EQ(o.cross.transitivity_yx, c.transitivity_yx);
      EXPECT_EQ(o.cross.clustering_xy, c.clustering_xy);
      EXPECT_EQ(o.cross.clustering_yx, c.clustering_yx);
    }
  }
}

// With missing values and order patterns the network holds the scan entry's recurrence points
// (the missing vectors are those of the series as given, before the patterns replace values).
TEST(network_test, missing_values_under_order_patterns_as_the_scan_entry_leaves_out) {
  for (engine::plot_kind kind : {engine::RP, engine::JRP}) {
    SCOPED_TRACE(kind == engine::RP ? "rp" : "jrp");
    engine::params p;
    p.kind = kind;
    p.norm = engine::OP;
    p.m = 3;
    p.t = 2;
    p.w = 0;
    p.e = 0.5f;
    p.skip_missing = true;
    p.store_points = true;
    std::vector<float> x = noise(90, 3), y = noise(90, 4);
    // 90 samples give 86 vectors. x[0] touches vector 0 alone, x[17] vectors 13, 15 and 17, x[60]
    // vectors 56, 58 and 60; y[33] matters only to the joint plot.
    x[0] = x[17] = x[60] = NAN;
    y[33] = NAN;
    const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
    ASSERT_TRUE(r.ok()) << r.message;
    bit_matrix want;
    want.n = r.nvec;
    want.words = (want.n + 63) / 64;
    want.bits.assign(static_cast<size_t>(want.n * want.words), 0);
    // Points lie in threes: two vector numbers counted from 1, hence the - 1, and a third value
    // that is not needed here.
    for (size_t q = 0; q + 2 < r.points.size(); q += 3) {
      const int64_t i = static_cast<int64_t>(r.points[q]) - 1;
      const int64_t k = static_cast<int64_t>(r.points[q + 1]) - 1;
      // One bit is set per point, so the points must hold both (i, k) and (k, i) to match the
      // symmetric matrix. Points on the main diagonal are dropped, as the network has no
      // self-loops.
      if (i != k) want.row(i)[k / 64] |= uint64_t{1} << (k % 64);
    }
    bit_matrix g;
    const network::build_status s = network::build_adjacency(
        p, x.data(), y.data(), x.size(), network::network_kind::recurrence, 0, g);
    ASSERT_EQ(s.code, engine::status::ok) << s.message;
    EXPECT_EQ(g.bits, want.bits);
  }
}
