// Comparing scan results in the property tests: every histogram, the point count and the
// points bit for bit; and merging the parts of a split scan in a random order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"

/// A joint plot of a constant first series (every pair recurs in it) and a ramp (no two
/// vectors near), two terms 40 samples apart: a value set in either series lands in different
/// 16-vector boxes for its two terms. The input points into the fixture's own series.
struct joint_ramp {
  std::vector<float> x, y;
  kernel::scan_input in;
  joint_ramp(int64_t n, int normtype) : x(static_cast<size_t>(n), 0.0f), y(static_cast<size_t>(n)) {
    for (int64_t i = 0; i < n; ++i) y[static_cast<size_t>(i)] = static_cast<float>(i);
    in.x = x.data();
    in.y = y.data();
    in.m = 2;
    in.t = 40;
    in.nvec = n - 40;
    in.plottype = engine::JRP;
    in.normtype = static_cast<engine::distance_norm>(normtype);
  }
  joint_ramp(const joint_ramp&) = delete;
  joint_ramp& operator=(const joint_ramp&) = delete;
};

/// An integer-valued series with plateaus, samples x ncols values: ties at the threshold, long
/// vertical and diagonal lines (on both sides of a cross plot's main diagonal).
inline std::vector<float> plateau_series(std::mt19937& rng, int64_t samples, int ncols) {
  std::vector<float> v(static_cast<size_t>(samples * ncols));
  float level = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (rng() % 4 != 0) level = static_cast<float>(rng() % 4);
    v[i] = rng() % 9 == 0 ? level + 0.5f : level;
  }
  return v;
}

/// The floats' bit patterns, so that -0 and NaN compare as what they are.
inline std::vector<uint32_t> bit_patterns(const std::vector<float>& v) {
  std::vector<uint32_t> b(v.size());
  if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
  return b;
}

inline void expect_same_scan(const kernel::scan_output& got, const kernel::scan_output& want) {
  EXPECT_EQ(got.histL, want.histL);
  for (size_t i = 0; i < std::min(got.histL.size(), want.histL.size()); ++i)
    if (got.histL[i] != want.histL[i])
      ADD_FAILURE() << "L[" << i << "]: " << got.histL[i] << " against " << want.histL[i];
  EXPECT_EQ(got.histV, want.histV);
  EXPECT_EQ(got.histW, want.histW);
  EXPECT_EQ(got.histT1, want.histT1);
  EXPECT_EQ(got.histT2, want.histT2);
  EXPECT_EQ(got.npoints, want.npoints);
  EXPECT_EQ(bit_patterns(got.points), bit_patterns(want.points));
}

/// Merges neighbouring parts in random order with `merge(left, right)` until one is left,
/// noting the order in `trace`.
template <class Merge>
kernel::scan_output merge_in_random_order(std::mt19937& rng, std::vector<kernel::scan_output> parts,
                                          Merge merge, std::string& trace) {
  trace += " merges:";
  while (parts.size() > 1) {
    const size_t i = rng() % (parts.size() - 1);
    trace += " " + std::to_string(i);
    EXPECT_TRUE(merge(parts[i], parts[i + 1]));
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return std::move(parts[0]);
}

// Scans `in` as blocks split at random columns and merges neighbours in random order. A block
// counts by the mirrored rule: a cross plot by the every rule is the swapped side's blocks too,
// cut and merged alike, closed and joined (as the MPI driver's ranks give it).
inline kernel::scan_output scan_in_blocks(std::mt19937& rng, kernel::scan_input in,
                                          kernel::scan_isa isa, std::string& trace) {
  const int64_t n = in.nvec;
  std::vector<int64_t> cuts = {0, n};
  const int extra = static_cast<int>(rng() % 6);
  for (int i = 0; i < extra; ++i) cuts.push_back(static_cast<int64_t>(rng() % (n + 1)));
  std::sort(cuts.begin(), cuts.end());  // repeated cuts give empty blocks
  for (size_t b = 0; b + 1 < cuts.size(); ++b) trace += std::to_string(cuts[b]) + ",";
  const std::mt19937 order = rng;  // both sides merged in the same order
  auto blocks = [&](const kernel::scan_input& side) {
    std::mt19937 merging = order;
    std::vector<kernel::scan_output> parts;
    kernel::scan_input one = side;
    for (size_t b = 0; b + 1 < cuts.size(); ++b) {
      one.block_begin = cuts[b];
      one.block_end = cuts[b + 1];
      parts.emplace_back();
      kernel::fast_scan(one, parts.back(), isa);
    }
    std::string merges;
    kernel::scan_output whole =
        merge_in_random_order(merging, std::move(parts), kernel::merge_scan_blocks, merges);
    EXPECT_TRUE(kernel::close_scan_blocks(whole, n));
    return std::pair<kernel::scan_output, std::string>(std::move(whole), merges);
  };
  auto [whole, merges] = blocks(in);
  trace += merges;
  if (kernel::counts_every_line(in))
    kernel::join_cross_sides(whole, blocks(kernel::swapped_side(in)).first);
  return whole;
}
