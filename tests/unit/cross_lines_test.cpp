// A cross recurrence plot's diagonal lines by either rule (--cross-lines): every diagonal of
// the plot, each line once, or the upper triangle's twice. A brute force over the full matrix
// against the reference scan, and every kernel, thread count, threshold group and driver
// against the reference; --cross-lines mirrored against the counts of earlier releases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "support/cli_run.h"
#include "support/kernels_checked.h"
#include "support/scan_compare.h"

namespace {

constexpr engine::cross_lines kEvery = engine::cross_lines::every;
constexpr engine::cross_lines kMirrored = engine::cross_lines::mirrored;

// histL of the plot of `in` read off its full matrix of recurrences (distances by
// pair_distance, the definition the scans share): by the every rule each diagonal d = column -
// row with |d| >= w, each line once; by the mirrored rule the diagonals d >= w, each line twice
// but one along the whole main diagonal.
std::vector<int64_t> brute_lines(const kernel::scan_input& in) {
  const int64_t n = in.nvec;
  std::vector<char> rec(static_cast<size_t>(n * n));  // rec[column * n + row]
  for (int64_t k = 0; k < n; ++k)
    for (int64_t i = 0; i < n; ++i)
      rec[static_cast<size_t>(k * n + i)] =
          in.e > kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * in.ncols,
                                       in.y + i * in.ncols);
  std::vector<int64_t> L(static_cast<size_t>(n + 2), 0);
  const bool every = in.lines == kEvery;
  for (int64_t d = every ? 1 - n : 0; d < n; ++d) {
    if (d < in.w && -d < in.w) continue;
    int64_t len = 0;
    for (int64_t i = d < 0 ? -d : 0;; ++i) {
      const bool inside = i < n && i + d < n;
      if (inside && rec[static_cast<size_t>((i + d) * n + i)]) {
        ++len;
        continue;
      }
      if (len > 0) L[static_cast<size_t>(len)] += every || len == n ? 1 : 2;
      len = 0;
      if (!inside) break;
    }
  }
  return L;
}

std::string trace_of(const kernel::scan_input& in) {
  return "norm " + std::to_string(in.normtype) + " ncols " + std::to_string(in.ncols) + " m " +
         std::to_string(in.m) + " t " + std::to_string(in.t) + " nvec " + std::to_string(in.nvec) +
         " w " + std::to_string(in.w) + " e " + std::to_string(in.e) + " store " +
         std::to_string(in.store_points) + " rule " + std::to_string(static_cast<int>(in.lines));
}

// Every kernel at 1, 2 and 7 threads (seven also with the workers' diagonal state shared, which
// sends a cross plot to the cross band sweep) gives the reference scan of `in`.
void expect_every_kernel_gives(const kernel::scan_input& in, const kernel::scan_output& ref) {
  for (kernel::scan_isa isa : available_isas()) {
    for (int threads : {1, 2, 7}) {
      for (int64_t budget : {int64_t{-1}, int64_t{0}}) {
        if (budget == 0 && threads != 7) continue;
        SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads) +
                     " budget " + std::to_string(budget));
        kernel::scan_input one = in;
        one.threads = threads;
        one.thread_state_budget = budget;
        kernel::scan_output fast;
        kernel::fast_scan(one, fast, isa);
        expect_same_scan(fast, ref);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(cross_lines_test, brute_force_of_both_rules_on_every_kernel_and_thread_count) {
  std::mt19937 rng(3030);
  for (int round = 0; round < 48; ++round) {
    const int ncols = 1 + static_cast<int>(rng() % 2);
    const int64_t m = 1 + static_cast<int64_t>(rng() % 3), t = 1 + static_cast<int64_t>(rng() % 2);
    const int64_t nvec = 1 + static_cast<int64_t>(rng() % (round % 8 == 0 ? 400 : 120));
    const int64_t samples = nvec + (m - 1) * t;
    const std::vector<float> x = plateau_series(rng, samples, ncols);
    const std::vector<float> y = plateau_series(rng, samples, ncols);
    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = round % 4;  // Theiler windows 0 ... 3
    in.plottype = engine::CRP;
    in.normtype = static_cast<engine::distance_norm>(rng() % 8);
    in.e = in.normtype == engine::OP ? 0.001f : 1.0f + static_cast<float>(rng() % 3);
    in.store_points = rng() % 3 == 0;
    for (engine::cross_lines rule : {kEvery, kMirrored}) {
      in.lines = rule;
      SCOPED_TRACE("round " + std::to_string(round) + ": " + trace_of(in));
      kernel::scan_output ref;
      kernel::reference_scan(in, ref);
      EXPECT_EQ(ref.histL, brute_lines(in));
      expect_every_kernel_gives(in, ref);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Plots of one and several bands of rows (the cross band sweep's steps), with and without a
// window.
TEST(cross_lines_test, plots_of_several_bands_equal_the_reference_scan) {
  std::mt19937 rng(77);
  for (int64_t nvec : {1024, 1025, 3000}) {  // (1024: no row past the last in its words)
    const std::vector<float> x = plateau_series(rng, nvec, 1);
    const std::vector<float> y = plateau_series(rng, nvec, 1);
    for (int64_t w : {0, 2}) {
      kernel::scan_input in;
      in.x = x.data();
      in.y = y.data();
      in.nvec = nvec;
      in.w = w;
      in.e = 1.0f;
      in.plottype = engine::CRP;
      in.normtype = engine::MAX;
      SCOPED_TRACE(trace_of(in));
      kernel::scan_output ref;
      kernel::reference_scan(in, ref);
      expect_every_kernel_gives(in, ref);
    }
  }
}

// Past one slice of columns of the cross band sweep (32768): the lower side counted in its
// steps on one thread equals the scan of both sides (the column sweep's, on four).
TEST(cross_lines_test, cross_band_sweep_past_one_slice_equals_the_two_sides) {
  std::mt19937 rng(4096);
  const int64_t nvec = 33000;
  const std::vector<float> x = plateau_series(rng, nvec, 1);
  const std::vector<float> y = plateau_series(rng, nvec, 1);
  kernel::scan_input in;
  in.x = x.data();
  in.y = y.data();
  in.nvec = nvec;
  in.w = 1;
  in.e = 0.75f;
  in.plottype = engine::CRP;
  in.normtype = engine::MAX;
  kernel::scan_output sides, swept;
  in.threads = 4;
  kernel::fast_scan(in, sides, kernel::best_scan_isa());
  in.threads = 1;
  kernel::fast_scan(in, swept, kernel::best_scan_isa());
  expect_same_scan(swept, sides);
  // and the rule counts what the mirrored one does not see
  in.lines = kMirrored;
  kernel::scan_output mirrored;
  kernel::fast_scan(in, mirrored, kernel::best_scan_isa());
  EXPECT_NE(mirrored.histL, sides.histL);
  EXPECT_EQ(mirrored.histV, sides.histV);
}

// Many thresholds at once (the threshold groups) equal one reference scan at each.
TEST(cross_lines_test, threshold_groups_equal_the_reference_scan_at_each_threshold) {
  std::mt19937 rng(11);
  const std::vector<float> x = plateau_series(rng, 300, 1);
  const std::vector<float> y = plateau_series(rng, 300, 1);
  const std::vector<float> es = {2.0f, 0.5f, 1.0f, 1.0f, 3.5f, 1.5f};
  for (engine::cross_lines rule : {kEvery, kMirrored}) {
    for (int64_t w : {0, 3}) {
      kernel::scan_input in;
      in.x = x.data();
      in.y = y.data();
      in.nvec = 299;
      in.m = 2;
      in.w = w;
      in.plottype = engine::CRP;
      in.lines = rule;
      std::vector<kernel::scan_output> ref(es.size());
      for (size_t j = 0; j < es.size(); ++j) {
        kernel::scan_input one = in;
        one.e = es[j];
        kernel::reference_scan(one, ref[j]);
      }
      for (engine::kernel_choice k : {engine::kernel_choice::baseline, engine::kernel_choice::automatic}) {
        for (int threads : {1, 2, 7}) {
          SCOPED_TRACE("rule " + std::to_string(static_cast<int>(rule)) + " w " +
                       std::to_string(w) + " kernel " + std::to_string(static_cast<int>(k)) +
                       " threads " + std::to_string(threads));
          in.kernel = k;
          in.threads = threads;
          std::vector<kernel::scan_output> out(es.size());
          kernel::run_threshold_scans(in, es.data(), es.size(), out.data());
          for (size_t j = 0; j < es.size(); ++j) expect_same_scan(out[j], ref[j]);
        }
      }
    }
  }
}

// The example: two noise series of 120 samples, -m 2 -e 0.8 -w 0. Earlier releases
// wrote 834, 364, 172, 48, ... (the upper side's lines twice); the lower side's line of 9 was
// never seen. --cross-lines mirrored gives those bytes again (the *_mirrored files, written by
// the earlier release), for a plain run, a run at a fixed rate and the sweeps.
TEST(cross_lines_test, command_line_counts_both_sides_and_mirrored_gives_the_old_bytes) {
  const std::string data = std::string(RP_TEST_DATA) + "/";
  const std::string golden = std::string(RP_GOLDEN_DIR) + "/crp_lines/";
  struct run {
    const char* name;
    std::vector<std::string> args;
    bool histogram;
  };
  const std::vector<run> runs = {
      {"plain", {}, true},
      {"rr", {"--rr", "0.1"}, true},
      {"thresholds", {"--thresholds", "0.5:1.1:4"}, false},
      {"window", {"--window", "60", "--step", "30"}, false},
  };
  for (const run& r : runs) {
    for (const char* rule : {"", "mirrored"}) {
      SCOPED_TRACE(std::string(r.name) + " " + rule);
      temp_dir dir;
      std::vector<std::string> args = {"-i", data + "crp_noise_x.txt", "-j", data + "crp_noise_y.txt",
                                       "-m", "2", "-e", "0.8", "-w", "0", "-s", "-o", "rqa.txt"};
      args.insert(args.end(), r.args.begin(), r.args.end());
      if (r.histogram) args.insert(args.end(), {"-p", "histL.txt"});
      if (rule[0] != '\0') args.insert(args.end(), {"--cross-lines", rule});
      const cli_result out = run_rp(args, dir.path);
      ASSERT_EQ(out.status, 0) << out.err;
      const std::string suffix = rule[0] != '\0' ? "_mirrored.txt" : ".txt";
      EXPECT_EQ(golden_mismatch(golden + r.name + suffix, read_file(dir.file("rqa.txt"))), "");
      if (r.histogram) {
        EXPECT_EQ(golden_mismatch(golden + r.name + "_histL" + suffix, read_file(dir.file("histL.txt"))),
                  "");
      }
    }
  }
  const std::vector<std::string> every = lines_of(read_file(golden + "plain_histL.txt"));
  const std::vector<std::string> mirrored = lines_of(read_file(golden + "plain_histL_mirrored.txt"));
  ASSERT_GE(every.size(), 9u);
  EXPECT_EQ(mirrored[0] + " " + mirrored[1] + " " + mirrored[2] + " " + mirrored[3],
            "1 834 2 364 3 172 4 48");
  EXPECT_EQ(mirrored[8], "9 0");
  EXPECT_EQ(every[8], "9 1");  // the lower side's line
}

TEST(cross_lines_test, an_unknown_rule_is_an_error) {
  temp_dir dir;
  const std::string data = std::string(RP_TEST_DATA) + "/";
  const cli_result out = run_rp({"-i", data + "crp_noise_x.txt", "-j", data + "crp_noise_y.txt",
                                 "--cross-lines", "both", "-o", "rqa.txt"},
                                dir.path);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("option --cross-lines: unknown value \"both\" (use every or mirrored)"),
            std::string::npos)
      << out.err;
  EXPECT_FALSE(file_exists(dir.file("rqa.txt")));
}

}  // namespace
