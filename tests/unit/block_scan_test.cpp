// Block scans: a plot scanned as blocks of columns and merged equals the whole scan and the
// reference scan, for any split, any order of merging and any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scan_kernel.h"
#include "support/kernels_checked.h"
#include "support/scan_compare.h"

namespace {

// The skip in the helper marks only this test, so a CPU lacking a kernel shows up in the log while
// the tests below still run with the kernels it has.
TEST(block_scan_test, kernels_checked_on_this_cpu) {
  name_the_kernels_checked();
}

// Checks the unsplit fast scan and the merged blocks against the same reference_scan result, for
// 60 random plots. scan_in_blocks draws its cuts from the same rng, so the plots after round 0
// depend on how many kernels this CPU runs; the traces carry the parameters needed to tell a
// failing case.
TEST(block_scan_test, merged_blocks_equal_the_whole_and_the_reference_scan) {
  std::mt19937 rng(1613);
  for (int round = 0; round < 60; ++round) {
    const int plottype = static_cast<int>(rng() % 3);
    const int normtype = static_cast<int>(rng() % 8);
    const int ncols = 1 + static_cast<int>(rng() % 2);
    const int64_t m = 1 + static_cast<int64_t>(rng() % 3), t = 1 + static_cast<int64_t>(rng() % 2);
    // Every fifth round may reach 1500 vectors, the others 150, which keeps the reference scan of
    // most rounds short.
    const int64_t nvec = 1 + static_cast<int64_t>(rng() % (round % 5 == 0 ? 1500 : 150));
    // 0 to 3, and -2 to 1 in rounds 0, 7, 14 and so on, so that negative windows occur as well.
    const int64_t w = static_cast<int64_t>(rng() % 4) - (round % 7 == 0 ? 2 : 0);
    const bool distplot = rng() % 5 == 0;
    const bool store = rng() % 2 == 0;
    // Vector i reads samples up to i + (m - 1) * t: nvec = 10, m = 3 and t = 2 need 14, the last
    // vector ending at index 13.
    const int64_t samples = nvec + (m - 1) * t;
    const std::vector<float> x = plateau_series(rng, samples, ncols);
    const std::vector<float> y = plottype == 0 ? x : plateau_series(rng, samples, ncols);

    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = w;
    // Whole thresholds 1 to 3 can equal the differences between plateau values exactly, which puts
    // pairs on the threshold itself; norm 3 takes 0.001 instead. A distance plot gets -1 and draws
    // no random number here.
    in.e = distplot ? -1.0f : (normtype == 3 ? 0.001f : 1.0f + static_cast<float>(rng() % 3));
    in.plottype = static_cast<engine::plot_kind>(plottype);
    in.normtype = static_cast<engine::distance_norm>(normtype);
    in.distplot = distplot;
    in.store_points = store;
    SCOPED_TRACE("round " + std::to_string(round) + ": plot " + std::to_string(plottype) +
                 " norm " + std::to_string(normtype) + " ncols " + std::to_string(ncols) +
                 " m " + std::to_string(m) + " t " + std::to_string(t) + " nvec " +
                 std::to_string(nvec) + " w " + std::to_string(w) + " distplot " +
                 std::to_string(distplot) + " store " + std::to_string(store));

    kernel::scan_output ref;
    kernel::reference_scan(in, ref);
    for (kernel::scan_isa isa : available_isas()) {
      for (int threads : {1, 2, 7}) {
        in.threads = threads;
        // one thread and seven share their diagonal state, two keep their own
        in.thread_state_budget = threads == 7 ? 0 : -1;
        std::string trace = std::string(isa_name(isa)) + " threads " + std::to_string(threads) +
                            " cuts ";
        kernel::scan_output whole;
        kernel::fast_scan(in, whole, isa);
        // scan_in_blocks takes `in` by value, so the block bounds it sets do not reach the next
        // unsplit scan.
        const kernel::scan_output merged = scan_in_blocks(rng, in, isa, trace);
        SCOPED_TRACE(trace);
        expect_same_scan(whole, ref);
        expect_same_scan(merged, ref);
        // EXPECT lets the test run on, so this return ends it at the first failing combination,
        // with one trace in the log.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The writers' point passes: blocks that make their points only, joined in column order, give
// the reference scan's point list bit for bit (values of distance plots, NaN, the Theiler
// window's rows left out, every plot and norm), whatever the cuts and the thread count.
TEST(block_scan_test, point_only_blocks_join_to_the_reference_point_list) {
  std::mt19937 rng(2718);
  for (int round = 0; round < 50; ++round) {
    const int plottype = static_cast<int>(rng() % 3);
    const int normtype = static_cast<int>(rng() % 8);
    const int ncols = 1 + static_cast<int>(rng() % 2);
    const int64_t m = 1 + static_cast<int64_t>(rng() % 3), t = 1 + static_cast<int64_t>(rng() % 2);
    const int64_t nvec = 1 + static_cast<int64_t>(rng() % (round % 5 == 0 ? 700 : 150));
    // Rows lie at most nvec - 1 from their column, so the windows nvec to nvec + 2 of every ninth
    // round are wider than the plot itself.
    const int64_t w = round % 9 == 0 ? nvec + static_cast<int64_t>(rng() % 3)
                                     : static_cast<int64_t>(rng() % 4) - (round % 7 == 0 ? 2 : 0);
    const bool distplot = rng() % 4 == 0;
    const int64_t samples = nvec + (m - 1) * t;
    std::vector<float> x = plateau_series(rng, samples, ncols);
    const std::vector<float> y = plottype == 0 ? x : plateau_series(rng, samples, ncols);
    // Set after y was copied: in plots of kind 0 in.y points at x, so both sides see the NaN; in
    // the others it is in x alone.
    if (round % 6 == 0) x[rng() % x.size()] = std::nanf("");

    kernel::scan_input in;
    in.x = x.data();
    in.y = plottype == 0 ? x.data() : y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = w;
    in.e = distplot ? -1.0f : (normtype == 3 ? 0.001f : 1.0f + static_cast<float>(rng() % 3));
    in.plottype = static_cast<engine::plot_kind>(plottype);
    in.normtype = static_cast<engine::distance_norm>(normtype);
    in.distplot = distplot;
    in.store_points = true;
    SCOPED_TRACE("round " + std::to_string(round) + ": plot " + std::to_string(plottype) +
                 " norm " + std::to_string(normtype) + " nvec " + std::to_string(nvec) + " w " +
                 std::to_string(w) + " distplot " + std::to_string(distplot));
    kernel::scan_output ref;
    kernel::reference_scan(in, ref);
    // From here on the fast scans make points only; the reference above was taken before, with its
    // point list and count.
    in.points_only = true;
    for (kernel::scan_isa isa : available_isas()) {
      for (int threads : {1, 2, 7}) {
        in.threads = threads;
        in.thread_state_budget = threads == 7 ? 0 : -1;  // (seven asked for, one allowed)
        std::vector<int64_t> cuts = {0, nvec};
        for (int i = static_cast<int>(rng() % 5); i > 0; --i)
          cuts.push_back(static_cast<int64_t>(rng() % (nvec + 1)));
        std::sort(cuts.begin(), cuts.end());
        std::vector<float> points;
        int64_t npoints = 0;
        // Left to right, because the parts are appended and not merged: only this order gives the
        // reference's list. Two equal cuts make an empty block, which adds nothing but must still
        // report its end.
        for (size_t b = 0; b + 1 < cuts.size(); ++b) {
          in.block_begin = cuts[b];
          in.block_end = cuts[b + 1];
          kernel::scan_output part;
          kernel::fast_scan(in, part, isa);
          EXPECT_EQ(part.block_end, cuts[b + 1]);
          points.insert(points.end(), part.points.begin(), part.points.end());
          npoints += part.npoints;
        }
        SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads) +
                     " blocks " + std::to_string(cuts.size() - 1));
        EXPECT_EQ(npoints, ref.npoints);
        EXPECT_EQ(bit_patterns(points), bit_patterns(ref.points));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Blocks of several thousand columns: cut inside bands of rows and inside the slices of
// columns that a block is swept in, next to the first and last columns, and one column wide.
TEST(block_scan_test, long_blocks_cut_anywhere_merge_to_the_reference_scan) {
  std::mt19937 rng(5001);
  const int64_t n = 5000;
  const std::vector<float> x = plateau_series(rng, n, 1);
  const std::vector<float> y = plateau_series(rng, n, 1);
  // The first split has blocks one column wide at both ends and at 4096, the second an empty block
  // at 2500, the third wide blocks alone. The first cuts 1, 2500 and 2048 differ, so the trace
  // below tells the splits apart by them.
  const std::vector<std::vector<int64_t>> splits = {
      {0, 1, 1000, 1030, 4096, 4097, 4999, n}, {0, 2500, 2500, n}, {0, 2048, 4200, n}};
  for (int plottype : {0, 1}) {
    for (int64_t w : {0, 3}) {
      kernel::scan_input in;
      in.x = x.data();
      in.y = plottype == 0 ? x.data() : y.data();
      in.nvec = n;
      in.w = w;
      in.e = 1.0f;
      in.plottype = static_cast<engine::plot_kind>(plottype);
      kernel::scan_output ref;
      kernel::reference_scan(in, ref);
      for (kernel::scan_isa isa : available_isas()) {
        for (int threads : {1, 2, 7}) {
          for (const std::vector<int64_t>& cuts : splits) {
            SCOPED_TRACE(std::string(isa_name(isa)) + " plot " + std::to_string(plottype) +
                         " w " + std::to_string(w) + " threads " + std::to_string(threads) +
                         " first cut " + std::to_string(cuts[1]));
            in.threads = threads;
            in.thread_state_budget = threads == 7 ? 0 : -1;  // (as above)
            std::vector<kernel::scan_output> parts(cuts.size() - 1);
            for (size_t b = 0; b + 1 < cuts.size(); ++b) {
              in.block_begin = cuts[b];
              in.block_end = cuts[b + 1];
              kernel::fast_scan(in, parts[b], isa);
            }
            // merged from the right, then closed
            for (size_t b = parts.size() - 1; b > 0; --b) {
              // With four parts: 3 into 2, 2 into 1, 1 into 0. Each left part has its right
              // neighbour complete, so no gap arises.
              ASSERT_TRUE(kernel::merge_scan_blocks(parts[b - 1], parts[b]));
            }
            ASSERT_TRUE(kernel::close_scan_blocks(parts[0], n));
            if (kernel::counts_every_line(in)) {  // and the swapped side, merged from the left
              const kernel::scan_input side = kernel::swapped_side(in);
              kernel::scan_output other, part;
              for (size_t b = 0; b + 1 < cuts.size(); ++b) {
                kernel::scan_input one = side;
                one.block_begin = cuts[b];
                one.block_end = cuts[b + 1];
                // `part` is reused from block to block, so fast_scan has to replace whatever the
                // last block left in it.
                kernel::fast_scan(one, b == 0 ? other : part, isa);
                if (b > 0) {
                  ASSERT_TRUE(kernel::merge_scan_blocks(other, part));
                }
              }
              ASSERT_TRUE(kernel::close_scan_blocks(other, n));
              kernel::join_cross_sides(parts[0], other);
            }
            expect_same_scan(parts[0], ref);
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

TEST(block_scan_test, merging_refuses_blocks_that_do_not_fit) {
  const std::vector<float> x = {0, 1, 0, 1, 0, 1, 0, 1};
  kernel::scan_input in;
  in.x = in.y = x.data();
  in.nvec = 8;
  in.e = 0.5f;
  kernel::scan_output a, b, c;
  in.block_begin = 0, in.block_end = 3;
  kernel::fast_scan(in, a, kernel::scan_isa::baseline);
  in.block_begin = 4, in.block_end = 8;
  kernel::fast_scan(in, c, kernel::scan_isa::baseline);
  // A refused merge must leave the left block as it was, since `a` is merged again further down.
  const std::vector<int64_t> before = a.histL;
  EXPECT_FALSE(kernel::merge_scan_blocks(a, c));  // a gap of one column
  EXPECT_EQ(a.histL, before);
  EXPECT_EQ(a.block_end, 3);
  EXPECT_FALSE(kernel::close_scan_blocks(a, 8));  // not every column
  // Column 3 fills the gap: `a` grows from columns 0 to 2 to columns 0 to 3, and then `c`, which
  // starts at 4, fits.
  in.block_begin = 3, in.block_end = 4;
  kernel::fast_scan(in, b, kernel::scan_isa::baseline);
  EXPECT_TRUE(kernel::merge_scan_blocks(a, b));
  EXPECT_TRUE(kernel::merge_scan_blocks(a, c));
  EXPECT_TRUE(kernel::close_scan_blocks(a, 8));
  // -1 as the end takes in the whole plot again, to match the eight merged columns.
  in.block_begin = 0, in.block_end = -1;
  kernel::scan_output ref;
  kernel::reference_scan(in, ref);
  expect_same_scan(a, ref);
}

}  // namespace
