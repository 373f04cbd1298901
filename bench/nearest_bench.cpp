// The neighbour search of the embedding estimate alone: the k-d tree against the all-pairs
// search on one series, for m = 1 ... M at delay T, with both answers compared.
//
//   nearest_bench FILE T M [THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "engine/nearest.h"
#include "rp/rp.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: nearest_bench FILE T M [THREADS]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<float> x;
  for (float v; in >> v;) x.push_back(v);
  const int64_t t = std::atoll(argv[2]), max_m = std::atoll(argv[3]);
  const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
  std::printf("m\tvectors\ttree_s\tall_pairs_s\tsame\n");
  for (int64_t m = 1; m <= max_m; ++m) {
    const int64_t n = static_cast<int64_t>(x.size()) - m * t;
    if (n < 2) break;
    const engine::delay_vectors v{x.data(), n, m, t, EUCLIDEAN};
    engine::neighbours tree, all;
    auto start = std::chrono::steady_clock::now();
    engine::nearest_neighbours(v, 1, threads, nullptr, tree);
    const double tree_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    engine::nearest_neighbours_all_pairs(v, 1, all);
    const double all_s = seconds_since(start);
    std::printf("%lld\t%lld\t%.4f\t%.3f\t%s\n", static_cast<long long>(m),
                static_cast<long long>(n), tree_s, all_s,
                tree.index == all.index && tree.distance == all.distance ? "yes" : "NO");
  }
  return 0;
}
