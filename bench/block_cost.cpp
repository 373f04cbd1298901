// Processor time of a recurrence plot scanned whole (the band sweep, each pair once) and as two
// column blocks split at a share of the columns (the column sweep, as rp_mpi's ranks scan
// them), one thread, in turn, three rounds: the cost of a block against rp's scan, and how much
// a later column costs more than an earlier one (rp_mpi's block edges).
//
//   c++ -O2 -fopenmp -Isrc bench/block_cost.cpp <build>/librpcore.a -o block_cost
//   ./block_cost <series file> [share of the first block, 0.5] [kernel: 0 baseline, 1 avx2,
//                2 avx512, 3 avx512vbmi2; default 3]
// The series: one value per line (bench/roessler.cpp writes one); m = 3, t = 6, e = 1.2.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "kernel/scan_kernel.h"

namespace {

double processor_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double timed_scan(const kernel::scan_input& in, kernel::scan_isa isa) {
  kernel::scan_output out;
  const double t0 = processor_seconds();
  kernel::fast_scan(in, out, isa);
  return processor_seconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: block_cost <series file> [share] [kernel]\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  std::vector<float> x;
  for (float v; file >> v;) x.push_back(v);
  const double share = argc > 2 ? std::atof(argv[2]) : 0.5;
  const kernel::scan_isa isa = static_cast<kernel::scan_isa>(argc > 3 ? std::atoi(argv[3]) : 3);
  kernel::scan_input in;
  in.x = x.data();
  in.y = x.data();
  in.m = 3;
  in.t = 6;
  in.nvec = static_cast<int64_t>(x.size()) - (in.m - 1) * in.t;
  in.e = 1.2f;
  in.threads = 1;
  if (in.nvec < 2) {
    std::fprintf(stderr, "block_cost: too short a series\n");
    return 1;
  }
  const int64_t cut = static_cast<int64_t>(share * static_cast<double>(in.nvec));
  for (int round = 0; round < 3; ++round) {
    in.block_begin = 0;
    in.block_end = -1;
    const double whole = timed_scan(in, isa);
    in.block_end = cut;
    const double first = timed_scan(in, isa);
    in.block_begin = cut;
    in.block_end = in.nvec;
    const double second = timed_scan(in, isa);
    const double per_first = first / static_cast<double>(cut);
    const double per_second = second / static_cast<double>(in.nvec - cut);
    std::printf("whole %.3f s; blocks [0, %lld) %.3f s, [%lld, %lld) %.3f s, sum %.3f s (%.2fx); "
                "per column, second / first %.3f\n",
                whole, static_cast<long long>(cut), first, static_cast<long long>(cut),
                static_cast<long long>(in.nvec), second, first + second, (first + second) / whole,
                per_second / per_first);
  }
  return 0;
}
