// Times the scan alone, in process: best of several runs for each instruction set and
// thread count, on a one-column series read from a file.
//
//   scan_bench FILE M T E [NORM [PLOT [REPS [store|diagonals]]]]
//
// NORM and PLOT are the numeric codes of scan_input (0 EUCLIDEAN ..., 0 RP / 1 CRP / 2 JRP;
// CRP and JRP use the series against itself reversed). Pairs per second count 1.5 * nvec^2.
// `diagonals`: each round times the plain scan and the scan that counts the points of each
// diagonal (scan_input::diagonal_points, as --trend asks) one after the other, best of each.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "kernel/scan_kernel.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: scan_bench FILE M T E [NORM [PLOT [REPS [store]]]]\n");
    return 2;
  }
  std::vector<float> x;
  std::ifstream file(argv[1]);
  for (float v; file >> v;) x.push_back(v);
  std::vector<float> y(x.rbegin(), x.rend());

  kernel::scan_input in;
  in.x = x.data();
  in.m = std::atoi(argv[2]);
  in.t = std::atoi(argv[3]);
  in.e = static_cast<float>(std::atof(argv[4]));
  in.normtype = static_cast<engine::distance_norm>(argc > 5 ? std::atoi(argv[5]) : 0);
  in.plottype = static_cast<engine::plot_kind>(argc > 6 ? std::atoi(argv[6]) : 0);
  const int reps = argc > 7 ? std::atoi(argv[7]) : 5;
  in.store_points = argc > 8 && std::strcmp(argv[8], "store") == 0;
  const bool diagonals = argc > 8 && std::strcmp(argv[8], "diagonals") == 0;
  in.y = in.plottype == 0 ? x.data() : y.data();
  in.nvec = static_cast<int64_t>(x.size()) - (in.m - 1) * in.t;
  in.distplot = in.e < 0;
  const double pairs = 1.5 * static_cast<double>(in.nvec) * static_cast<double>(in.nvec);

  const char* names[] = {"baseline", "avx2", "avx512", "avx512vbmi2"};
  const int best = static_cast<int>(kernel::best_scan_isa());
  std::vector<int> thread_counts = {1};
  if (omp_get_max_threads() > 1) thread_counts.push_back(omp_get_max_threads());
  std::printf("nvec %lld, norm %d, plot %d, e %g, best of %d\n", static_cast<long long>(in.nvec),
              in.normtype, in.plottype, in.e, reps);
  for (int isa = 0; isa <= best; ++isa)
    for (int threads : thread_counts) {
      in.threads = threads;
      double fastest = 1e30, fastest_diagonals = 1e30;
      int64_t npoints = 0;
      for (int r = 0; r < reps; ++r) {
        for (int counted = 0; counted <= (diagonals ? 1 : 0); ++counted) {
          in.diagonal_points = counted == 1;
          kernel::scan_output out;
          const auto t0 = std::chrono::steady_clock::now();
          kernel::fast_scan(in, out, static_cast<kernel::scan_isa>(isa));
          const auto t1 = std::chrono::steady_clock::now();
          double& best_time = counted == 1 ? fastest_diagonals : fastest;
          best_time = std::min(best_time, std::chrono::duration<double>(t1 - t0).count());
          npoints = out.npoints;
        }
      }
      std::printf("%-11s threads %d: %8.4f s  %.3g pairs/s  RR %.4f", names[isa], threads, fastest,
                  pairs / fastest,
                  static_cast<double>(npoints) / (static_cast<double>(in.nvec) * in.nvec));
      if (diagonals)
        std::printf("  with diagonal points %8.4f s (%.3f)", fastest_diagonals,
                    fastest_diagonals / fastest);
      std::printf("\n");
    }
  return 0;
}
