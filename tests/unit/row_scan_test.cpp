// Row-range scans: a symmetric plot scanned as ranges of rows (each pair once) and merged equals
// the whole scan and the reference scan, for any split at the range unit, any order of merging
// and any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "support/kernels_checked.h"
#include "support/scan_compare.h"

namespace {

// Integer-valued series with plateaus (ties at the threshold, long vertical and diagonal
// lines), or a slow random walk (runs crossing many bands).
std::vector<float> make_series(std::mt19937& rng, int64_t samples, int ncols) {
  std::vector<float> v(static_cast<size_t>(samples * ncols));
  const bool walk = rng() % 2 == 0;
  const int hold = 1 + static_cast<int>(rng() % 8);
  float level = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (walk) {
      level += static_cast<float>(static_cast<int>(rng() % 3) - 1) * 0.25f;
      v[i] = level;
    } else {
      if (rng() % static_cast<unsigned>(hold) == 0) level = static_cast<float>(rng() % 4);
      v[i] = rng() % 9 == 0 ? level + 0.5f : level;
    }
  }
  return v;
}

// Scans `in` as row ranges cut at random multiples of the range unit (some empty, some past
// the end) and merges neighbours in random order.
kernel::scan_output scan_in_rows(std::mt19937& rng, kernel::scan_input in, kernel::scan_isa isa,
                                 std::string& trace) {
  const int64_t n = in.nvec, units = (n + kernel::kScanRowStep - 1) / kernel::kScanRowStep;
  std::vector<int64_t> edges = {0};
  const int extra = static_cast<int>(rng() % 5);
  for (int i = 0; i < extra; ++i)
    edges.push_back(kernel::kScanRowStep *
                    static_cast<int64_t>(rng() % static_cast<uint64_t>(units + 2)));
  std::sort(edges.begin(), edges.end());
  // up to the last row: (0, -1) is the ordinary scan, (r, -1) a range to the end
  edges.push_back(edges.back() > 0 && rng() % 2 == 0 ? -1 : n);
  std::vector<kernel::scan_output> parts;
  for (size_t b = 0; b + 1 < edges.size(); ++b) {
    in.rows_begin = edges[b];
    in.rows_end = edges[b + 1];
    parts.emplace_back();
    kernel::fast_scan(in, parts.back(), isa);
    EXPECT_TRUE(parts.back().row_range);
    trace += std::to_string(edges[b]) + ",";
  }
  kernel::scan_output whole =
      merge_in_random_order(rng, std::move(parts), kernel::merge_scan_rows, trace);
  EXPECT_TRUE(kernel::close_scan_rows(whole, n));
  return whole;
}

TEST(row_scan_test, kernels_checked_on_this_cpu) {
  name_the_kernels_checked();
}

TEST(row_scan_test, merged_row_ranges_equal_the_whole_and_the_reference_scan) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 48; ++round) {
    const int plottype = rng() % 3 == 0 ? 2 : 0;
    const int normtype = static_cast<int>(rng() % 8);
    const int ncols = 1 + static_cast<int>(rng() % 2);
    const int64_t m = 1 + static_cast<int64_t>(rng() % 3), t = 1 + static_cast<int64_t>(rng() % 2);
    const int64_t nvec = round < 4 ? 1 + static_cast<int64_t>(rng() % 1100)
                                   : 900 + static_cast<int64_t>(rng() % 4200);
    const int64_t w = static_cast<int64_t>(rng() % 5) - (round % 7 == 0 ? 2 : 0) +
                      (round % 11 == 0 ? 1500 : 0);
    const int64_t samples = nvec + (m - 1) * t;
    const std::vector<float> x = make_series(rng, samples, ncols);
    const std::vector<float> y = plottype == 0 ? x : make_series(rng, samples, ncols);

    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.ncols = ncols;
    in.m = m;
    in.t = t;
    in.nvec = nvec;
    in.w = w;
    const int e_kind = static_cast<int>(rng() % 6);
    in.e = normtype == 3 ? 0.001f : e_kind == 0 ? 0.0f : e_kind == 1 ? 1e9f
                                                        : 0.5f + static_cast<float>(rng() % 4);
    in.plottype = plottype;
    in.normtype = normtype;
    ASSERT_TRUE(kernel::row_scan_possible(in));
    SCOPED_TRACE("round " + std::to_string(round) + ": plot " + std::to_string(plottype) +
                 " norm " + std::to_string(normtype) + " ncols " + std::to_string(ncols) +
                 " m " + std::to_string(m) + " t " + std::to_string(t) + " nvec " +
                 std::to_string(nvec) + " w " + std::to_string(w) + " e " + std::to_string(in.e));

    kernel::scan_output ref;
    const bool with_reference = round % 4 == 0;
    if (with_reference) kernel::reference_scan(in, ref);
    for (kernel::scan_isa isa : available_isas()) {
      for (int threads : {1, 3}) {
        in.threads = threads;
        std::string trace = std::string(isa_name(isa)) + " threads " + std::to_string(threads) +
                            " rows ";
        kernel::scan_output whole;
        kernel::fast_scan(in, whole, isa);
        const kernel::scan_output merged = scan_in_rows(rng, in, isa, trace);
        SCOPED_TRACE(trace);
        expect_same_scan(merged, whole);
        if (with_reference) expect_same_scan(merged, ref);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(row_scan_test, merging_refuses_ranges_that_do_not_fit) {
  std::vector<float> x(3000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 7);
  kernel::scan_input in;
  in.x = in.y = x.data();
  in.nvec = 3000;
  in.e = 1.5f;
  kernel::scan_output a, b, c, blocks;
  in.rows_begin = 0, in.rows_end = 1024;
  kernel::fast_scan(in, a, kernel::scan_isa::baseline);
  in.rows_begin = 2048, in.rows_end = -1;
  kernel::fast_scan(in, c, kernel::scan_isa::baseline);
  const std::vector<int64_t> before = a.histV;
  EXPECT_FALSE(kernel::merge_scan_rows(a, c));  // a range missing between them
  EXPECT_FALSE(kernel::merge_scan_rows(c, a));  // in the wrong order
  EXPECT_EQ(a.histV, before);
  EXPECT_EQ(a.rows_end, 1024);
  EXPECT_FALSE(kernel::close_scan_rows(a, 3000));  // not every row
  in.rows_begin = 1000, in.rows_end = 2000;  // edges rounded up to the unit
  kernel::fast_scan(in, b, kernel::scan_isa::baseline);
  EXPECT_EQ(b.rows_begin, 1024);
  EXPECT_EQ(b.rows_end, 2048);
  kernel::scan_output broken = b;  // a message cut short
  broken.row_columns.pop_back();
  EXPECT_FALSE(kernel::merge_scan_rows(a, broken));
  EXPECT_EQ(a.histV, before);
  in.rows_begin = 0, in.rows_end = -1;
  in.block_begin = 0, in.block_end = 3000;
  EXPECT_FALSE(kernel::row_scan_possible(in));
  kernel::fast_scan(in, blocks, kernel::scan_isa::baseline);
  EXPECT_FALSE(kernel::merge_scan_rows(a, blocks));  // a column block is no row range
  EXPECT_TRUE(kernel::merge_scan_rows(a, b));
  EXPECT_TRUE(kernel::merge_scan_rows(a, c));
  EXPECT_TRUE(kernel::close_scan_rows(a, 3000));
  in.block_end = -1;
  kernel::scan_output ref;
  kernel::reference_scan(in, ref);
  expect_same_scan(a, ref);
}

}  // namespace
