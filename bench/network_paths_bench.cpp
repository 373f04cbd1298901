// The path measures of a recurrence network, timed in process:
//   network_paths_bench EDGES THREADS [all|paths|closeness]
// EDGES is bench/network_graph.py's output ("n", then one "i j" line per edge); the bit matrix
// is built from it, and reading the file is part of the whole-process time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "network/paths.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: network_paths_bench EDGES THREADS [all|paths|closeness]\n");
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(argv[1], "r");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  long long n = 0, i = 0, j = 0, edges = 0;
  if (std::fscanf(f, "%lld", &n) != 1 || n < 0) return 1;
  network::bit_matrix g;
  g.n = n;
  g.words = (n + 63) / 64;
  g.bits.assign(static_cast<size_t>(n * g.words), 0);
  while (std::fscanf(f, "%lld %lld", &i, &j) == 2) {
    if (i < 0 || j < 0 || i >= n || j >= n || i == j) return 1;
    g.row(i)[j / 64] |= uint64_t{1} << (j % 64);
    g.row(j)[i / 64] |= uint64_t{1} << (i % 64);
    ++edges;
  }
  std::fclose(f);
  const int threads = std::atoi(argv[2]);
  const char* what = argc > 3 ? argv[3] : "all";
  std::vector<double> closeness(n), betweenness(n);
  const bool want_b = std::strcmp(what, "all") == 0;
  const bool want_c = want_b || std::strcmp(what, "closeness") == 0;
  const auto t1 = std::chrono::steady_clock::now();
  const network::path_summary s = network::path_measures(
      g, threads, want_c ? closeness.data() : nullptr, want_b ? betweenness.data() : nullptr);
  const auto t2 = std::chrono::steady_clock::now();
  double bsum = 0;
  for (double b : betweenness) bsum += b;
  const double scale = n > 2 ? static_cast<double>((n - 1) * (n - 2)) / 2 : 0;
  std::printf("read %.3f s (%lld nodes, %lld edges)\n",
              std::chrono::duration<double>(t1 - t0).count(), n, edges);
  std::printf("%s %.3f s on %d threads: pairs %lld, average path length %.10f, diameter %lld,"
              " betweenness sum (igraph's scale) %.6g\n",
              what, std::chrono::duration<double>(t2 - t1).count(), threads,
              static_cast<long long>(s.connected_pairs), s.average_path_length,
              static_cast<long long>(s.diameter), bsum * scale);
  return s.connected_pairs < 0;
}
