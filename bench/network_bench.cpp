// The phases of one recurrence network, timed in process: the adjacency from the scan, the
// node measures (degrees, triangles), the summary (assortativity, components), the cross
// measures of an inter-system network.
//   network_bench FILE M T E [W [THREADS [inter FILE2]]]
// NETWORK_OWN_ORDER set: the nodes keep their own numbers (no locality order).
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "network/adjacency.h"
#include "network/measures.h"
#include "network/node_order.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<float> read(const char* name) {
  std::ifstream f(name);
  std::vector<float> v;
  float x;
  while (f >> x) v.push_back(x);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: network_bench FILE M T E [W [THREADS [inter FILE2]]]\n");
    return 2;
  }
  const std::vector<float> x = read(argv[1]);
  const bool inter = argc > 8;
  const std::vector<float> y = inter ? read(argv[8]) : x;
  engine::params p;
  p.m = std::atoll(argv[2]);
  p.t = std::atoll(argv[3]);
  p.e = static_cast<float>(std::atof(argv[4]));
  p.w = argc > 5 ? std::atoll(argv[5]) : 1;
  p.threads = argc > 6 ? std::atoi(argv[6]) : 0;
  const auto kind = inter ? network::network_kind::inter_system : network::network_kind::recurrence;
  network::bit_matrix g;
  double t0 = now();
  const std::vector<int64_t> position =
      std::getenv("NETWORK_OWN_ORDER") != nullptr
          ? std::vector<int64_t>()
          : network::locality_order(p, x.data(), y.data(), x.size(), kind);
  const network::build_status b = network::build_adjacency(
      p, x.data(), y.data(), x.size(), kind, 0, g, position.empty() ? nullptr : position.data());
  if (b.code != engine::status::ok) {
    std::fprintf(stderr, "%s\n", b.message.c_str());
    return 1;
  }
  double t1 = now();
  const network::node_values v = network::node_measures(g, p.threads);
  double t2 = now();
  const network::network_summary s = network::summarise_network(g, v, p.threads);
  double t3 = now();
  std::printf("nodes %lld edges %lld transitivity %.17g assortativity %.17g\n",
              static_cast<long long>(s.nodes), static_cast<long long>(s.edges), s.transitivity,
              s.assortativity);
  std::printf("adjacency %.2f s, degrees and triangles %.2f s, summary %.2f s\n", t1 - t0, t2 - t1,
              t3 - t2);
  if (inter) {
    const network::cross_values c = network::cross_measures(g, b.nvec, p.threads);
    std::printf("cross measures %.2f s (cross transitivity %.17g)\n", now() - t3, c.transitivity_xy);
  }
  return 0;
}
