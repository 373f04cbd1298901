// The fast scan against the reference scan: every histogram, the point count, the point
// list (bit for bit, NaN included) and the progress frames on stderr must be identical, for
// every plot kind, norm, window, threshold sign, thread count and instruction set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "kernel/scan_kernel.h"
#include "support/kernels_checked.h"
#include "support/scan_compare.h"
#include "support/thread_env.h"
#include "rp/rp.h"
#include "support/cli_run.h"
#include "support/sandbox.h"

namespace {

// Everything the scan writes to stderr while fn runs.
std::string capture_stderr(const std::function<void()>& fn) {
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(tmp), 2);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(tmp);
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, got);
  std::fclose(tmp);
  return text;
}

enum class shape { uniform, integers, with_nan, constant, with_zero_vectors, smooth, smooth_with_nan, steps };

// A series of `samples` rows of `ncols` values. Integer values give ties and distances
// exactly at an integer threshold; runs of zeros give zero vectors (NaN under COS/TAN).
std::vector<float> make_series(std::mt19937& rng, shape s, int64_t samples, int ncols) {
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::uniform_int_distribution<int> small(0, 3);
  std::vector<float> v(static_cast<size_t>(samples * ncols));
  // steps: runs of 16 equal values, a few ulps around 1 apart from 0 and 2 (ties and near ties)
  const float levels[] = {0.0f, 1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 2.0f};
  const float phase = uni(rng);
  for (size_t i = 0; i < v.size(); ++i) {
    switch (s) {
      case shape::uniform:
        v[i] = uni(rng);
        break;
      case shape::integers:
        v[i] = static_cast<float>(small(rng));
        break;
      case shape::with_nan:
        v[i] = rng() % 23 == 0 ? std::nanf("") : uni(rng);
        break;
      case shape::constant:
        v[i] = 0.5f;
        break;
      case shape::with_zero_vectors:
        v[i] = (i / 7) % 3 == 0 ? 0.0f : static_cast<float>(small(rng)) - 1.0f;
        break;
      case shape::smooth:  // a slow quasi-periodic orbit: most 16 x 16 tiles are far apart
        v[i] = std::sin(0.07f * static_cast<float>(i) + phase) +
               0.4f * std::sin(0.013f * static_cast<float>(i)) + 0.001f * uni(rng);
        break;
      case shape::smooth_with_nan:  // the same, a NaN now and then (boxes that prove nothing)
        v[i] = rng() % 97 == 0 ? std::nanf("")
                               : std::sin(0.07f * static_cast<float>(i) + phase) + 0.001f * uni(rng);
        break;
      case shape::steps:
        if (i % 16 == 0) v[i] = levels[rng() % 5];
        else v[i] = v[i - 1];
        break;
    }
  }
  return v;
}

struct case_desc {
  int plottype, normtype, ncols;
  int64_t m, t, nvec, w;
  shape sx, sy;
  int threshold_kind;  // 0: an actual pair distance (ties), 1: a quantile-ish value, 2: distance plot,
                       // 3: an actual pair distance near the 5% quantile (few, short runs)
  bool store, progress;
};

std::string describe(const case_desc& c, float e) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "plot %d norm %d ncols %d m %lld t %lld nvec %lld w %lld shapes %d/%d e %.9g "
                "store %d progress %d",
                c.plottype, c.normtype, c.ncols, static_cast<long long>(c.m),
                static_cast<long long>(c.t), static_cast<long long>(c.nvec),
                static_cast<long long>(c.w), static_cast<int>(c.sx), static_cast<int>(c.sy), e,
                c.store, c.progress);
  return buf;
}

void expect_same_as_reference(kernel::scan_input in);

void check_case(std::mt19937& rng, const case_desc& c) {
  const int64_t samples = c.nvec + (c.m - 1) * c.t;
  const std::vector<float> x = make_series(rng, c.sx, samples, c.ncols);
  const std::vector<float> y =
      c.plottype == 0 ? x : make_series(rng, c.sy, samples, c.ncols);

  // Thresholds taken from actual distances put pairs exactly at the threshold.
  float e = -1.0f;
  if (c.threshold_kind != 2) {
    std::vector<float> d;
    for (int k = 0; k < 40; ++k) {
      const int64_t a = static_cast<int64_t>(rng() % c.nvec), b = static_cast<int64_t>(rng() % c.nvec);
      const float v = kernel::pair_distance(c.normtype, c.m, c.t, c.ncols, x.data() + a * c.ncols,
                                            y.data() + b * c.ncols);
      if (!std::isnan(v)) d.push_back(v);
    }
    std::sort(d.begin(), d.end());
    e = d.empty() ? 0.5f
        : c.threshold_kind == 3 ? d[d.size() / 20]
                                : d[d.size() * (c.threshold_kind == 0 ? 1 : 3) / 5];
    if (c.threshold_kind == 1) e = std::nextafter(e, 10.0f);
  }

  kernel::scan_input in;
  in.x = x.data();
  in.y = y.data();
  in.ncols = c.ncols;
  in.m = c.m;
  in.t = c.t;
  in.nvec = c.nvec;
  in.w = c.w;
  in.e = c.normtype == 3 && c.threshold_kind != 2 ? 0.001f : e;
  in.plottype = static_cast<engine::plot_kind>(c.plottype);
  in.normtype = static_cast<engine::distance_norm>(c.normtype);
  in.distplot = c.threshold_kind == 2;
  in.store_points = c.store;
  if (c.progress)
    in.progress = [](void*, long done, long total) {
      progress_frame(done, total, "Calculate recurrence points");
    };
  SCOPED_TRACE(describe(c, in.e));

  static const std::atomic<bool> never{false};
  if (c.progress) in.cancel = &never;  // a flag that stays clear changes nothing
  expect_same_as_reference(in);
}

// Every fast kernel at 1, 2 and 7 threads gives the reference scan's results and frames.
void expect_same_as_reference(kernel::scan_input in) {
  kernel::scan_output ref;
  const std::string ref_err = capture_stderr([&] { kernel::reference_scan(in, ref); });
  for (kernel::scan_isa isa : available_isas()) {
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads));
      in.threads = threads;
      // one thread and seven share their diagonal state, two keep their own (cross plots)
      in.thread_state_budget = threads == 7 ? 0 : -1;
      kernel::scan_output got;
      got.points = {1.0f, 2.0f};  // leftovers must not survive
      const std::string err = capture_stderr([&] { kernel::fast_scan(in, got, isa); });
      expect_same_scan(got, ref);
      EXPECT_EQ(err, ref_err);
      EXPECT_FALSE(got.cancelled);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(fast_scan_test, kernels_checked_on_this_cpu) {
  name_the_kernels_checked();
}

// The band sweep's 64 x 64 bit transposes of every kernel against the definition, bit by bit:
// no bits, all bits, each single bit, whole rows and columns, and random matrices dense and
// sparse; in place, and from rows and to lines of eight words apart (words between them kept).
TEST(fast_scan_test, bit_tile_transpose_matches_the_definition) {
  std::vector<std::vector<uint64_t>> cases;
  cases.emplace_back(64, 0);
  cases.emplace_back(64, ~0ULL);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      cases.emplace_back(64, 0);
      cases.back()[r] = 1ULL << c;
    }
  }
  for (int k = 0; k < 64; ++k) {
    cases.emplace_back(64, 0);
    cases.back()[k] = ~0ULL;  // row k
    cases.emplace_back(64, 1ULL << k);  // column k
  }
  std::mt19937_64 rng(20261218);
  for (int k = 0; k < 200; ++k) {
    cases.emplace_back(64);
    for (uint64_t& w : cases.back()) w = k % 2 ? rng() : rng() & rng() & rng() & rng();
  }
  const uint64_t kUntouched = 0x5A5A5A5A5A5A5A5AULL;
  struct layout { int64_t stride, line; };
  for (kernel::scan_isa isa : available_isas()) {
    for (layout at : {layout{1, 8}, layout{16, 8 * 3}, layout{3, 8}}) {
      SCOPED_TRACE(std::string(isa_name(isa)) + " stride " + std::to_string(at.stride) +
                   " line " + std::to_string(at.line));
      int wrong = 0;
      for (const std::vector<uint64_t>& a : cases) {
        std::vector<uint64_t> src(static_cast<size_t>(64 * at.stride), ~0ULL);
        std::vector<uint64_t> want(static_cast<size_t>(8 * at.line), kUntouched);
        std::vector<uint64_t> got = want;
        for (int r = 0; r < 64; ++r) src[static_cast<size_t>(r * at.stride)] = a[r];
        for (int c = 0; c < 64; ++c) {
          uint64_t& w = want[static_cast<size_t>(c / 8 * at.line + c % 8)];
          w = 0;
          for (int r = 0; r < 64; ++r) w |= ((a[r] >> c) & 1) << r;
        }
        kernel::transpose_bit_tile(src.data(), at.stride, got.data(), at.line, isa);
        if (got != want && ++wrong <= 3) {
          for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "word " << i << " of case " << (&a - cases.data());
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Sizes around the vector widths (4, 8, 16), the 64-pair word, and the 1024-row band.
const int64_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 100, 129, 200, 300, 577, 1100};

TEST(fast_scan_test, matches_reference_on_random_inputs) {
  std::mt19937 rng(20240611);
  const shape shapes[] = {shape::uniform, shape::integers, shape::with_nan, shape::constant,
                          shape::with_zero_vectors};
  for (int iter = 0; iter < 360; ++iter) {
    case_desc c;
    c.plottype = iter % 3;
    c.normtype = (iter / 3) % 8;
    c.nvec = kSizes[rng() % (sizeof kSizes / sizeof kSizes[0])];
    c.ncols = rng() % 4 == 0 ? 2 : 1;
    c.m = 1 + rng() % 4;
    c.t = 1 + rng() % 3;
    const int64_t windows[] = {0, 1, 1, 2, 5, c.nvec, c.nvec + 3, -2};
    c.w = windows[rng() % 8];
    // Integer data most of the time: that is where ties and runs across words happen.
    c.sx = rng() % 2 ? shape::integers : shapes[rng() % 5];
    c.sy = rng() % 2 ? c.sx : shapes[rng() % 5];
    c.threshold_kind = static_cast<int>(rng() % 5 == 0 ? 2 : rng() % 2);
    c.store = rng() % 2 == 0;
    c.progress = rng() % 3 == 0;
    check_case(rng, c);
    if (HasFailure()) return;
  }
}

// Lines, white lines and recurrence times longer than a worker's own histograms (8192 entries)
// are counted in the scan's shared ones. A sawtooth of period 8250 over 8300 vectors puts a
// second band of recurrences 8250 rows from the main one: white lines of 8249, recurrence
// times of 8250, diagonal lines of 8299 and the whole main diagonal; a constant series makes
// every line as long as the plot.
TEST(fast_scan_test, matches_reference_past_the_worker_histograms) {
  const int64_t n = 8300;
  std::vector<float> saw(n), flat(n, 0.25f);
  for (int64_t i = 0; i < n; ++i) saw[i] = static_cast<float>(i % 8250);
  struct row {
    const std::vector<float>* x;
    int plottype;
    int64_t w;
    bool store, distplot;
  };
  const row rows[] = {{&saw, 0, 0, false, false}, {&saw, 0, 1, false, false},
                      {&saw, 0, 0, true, false},  {&saw, 1, 1, false, false},
                      {&saw, 0, 0, false, true},  {&flat, 0, 1, false, false},
                      {&flat, 1, 0, false, false}};
  for (const row& r : rows) {
    SCOPED_TRACE("plot " + std::to_string(r.plottype) + " w " + std::to_string(r.w) +
                 (r.store ? " points" : "") + (r.distplot ? " distances" : "") +
                 (r.x == &flat ? " constant" : " sawtooth"));
    kernel::scan_input in;
    in.x = in.y = r.x->data();
    in.nvec = n;
    in.w = r.w;
    in.e = r.distplot ? -1.0f : 1.5f;
    in.plottype = static_cast<engine::plot_kind>(r.plottype);
    in.distplot = r.distplot;
    in.store_points = r.store;
    expect_same_as_reference(in);
    if (HasFailure()) return;
  }
}

// Plots without a point list are swept in bands of rows; three bands (2100 vectors) carry
// the lines and the column states from band to band twice. Order patterns and the RR norm take
// the city-block and maximum sweeps (the RR norm on a series of zeros): integer data puts whole
// tiles of equal codes in the first.
TEST(fast_scan_test, matches_reference_across_three_bands) {
  std::mt19937 rng(2100);
  for (int plottype : {0, 1, 2})
    for (int normtype : {0, 1, 3, 5, 7})
      for (int64_t w : {1, 70}) {
        case_desc c{plottype, normtype, 1, 2, 1, 2100, w, shape::integers, shape::integers,
                    normtype == 7 ? 1 : 0, false, normtype == 0};  // (RR: e just above 0)
        check_case(rng, c);
        if (HasFailure()) return;
      }
}

// The band sweep takes the rows below a band in stripes of 65536, the band's own columns
// carrying their state from stripe to stripe. Past 65536 vectors the reference scan is too slow
// to compare with, so the column sweep (a block scan of every column, validated against the
// reference above) stands in for it: 67000 vectors put the first two bands' own columns across
// a stripe edge. A slow oscillation gives vertical, white and diagonal lines hundreds of rows
// long that cross the edge; integer plateaus, ties and runs of every length.
TEST(fast_scan_test, band_sweep_matches_column_sweep_across_stripes) {
  const int64_t n = 67000;
  std::mt19937 rng(67000);
  std::vector<float> wave(n), plateaus(n);
  float level = 0;
  for (int64_t i = 0; i < n; ++i) {
    wave[i] = static_cast<float>(std::sin(0.004 * static_cast<double>(i)) +
                                 0.3 * std::sin(0.0131 * static_cast<double>(i)));
    if (rng() % 16 == 0) level = static_cast<float>(rng() % 10);
    plateaus[i] = level;
  }
  struct row {
    const std::vector<float>* x;
    int plottype, normtype;
    int64_t w;
    float e;
  };
  const row rows[] = {{&wave, 2, 1, 40, 0.05f}, {&plateaus, 0, 0, 0, 0.5f}};
  for (const row& r : rows) {
    SCOPED_TRACE("plot " + std::to_string(r.plottype) + " norm " + std::to_string(r.normtype) +
                 " w " + std::to_string(r.w) + (r.x == &wave ? " wave" : " plateaus"));
    kernel::scan_input in;
    in.x = in.y = r.x->data();
    in.nvec = n;
    in.w = r.w;
    in.e = r.e;
    in.plottype = static_cast<engine::plot_kind>(r.plottype);
    in.normtype = static_cast<engine::distance_norm>(r.normtype);
    in.threads = 2;
    kernel::scan_input whole = in;
    whole.block_begin = 0;
    whole.block_end = n;
    kernel::scan_output want;
    kernel::fast_scan(whole, want, kernel::best_scan_isa());
    ASSERT_TRUE(kernel::close_scan_blocks(want, n));
    for (kernel::scan_isa isa : available_isas()) {
      for (int threads : {1, 2}) {
        // (the stripes split no work)
        if (threads == 1 && isa != kernel::best_scan_isa()) continue;
        SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads));
        in.threads = threads;
        kernel::scan_output got;
        kernel::fast_scan(in, got, isa);
        EXPECT_EQ(got.histL, want.histL);
        EXPECT_EQ(got.histV, want.histV);
        EXPECT_EQ(got.histW, want.histW);
        EXPECT_EQ(got.histT1, want.histT1);
        EXPECT_EQ(got.histT2, want.histT2);
        EXPECT_EQ(got.npoints, want.npoints);
        if (HasFailure()) return;
      }
    }
  }
}

// NaN terms in every position of the vectors under the summing and maximum norms (a NaN
// term is skipped by the maximum, spoils a sum), on the paths that hold a column's terms.
TEST(fast_scan_test, matches_reference_with_nan_terms) {
  std::mt19937 rng(23);
  for (int normtype : {0, 1, 2})
    for (int plottype : {0, 2})
      for (int64_t m : {1, 3}) {
        case_desc c{plottype, normtype, 1, m, 2, 300, 1, shape::with_nan, shape::with_nan,
                    1, false, false};
        check_case(rng, c);
        if (HasFailure()) return;
      }
}

// Smooth series, where most tiles of 16 x 16 pairs are proved empty (or, near the main
// diagonal, full) by the boxes of their vectors without computing a pair, and series of runs
// of 16 equal values a few ulps apart, where the boxes are as tight as the pairs themselves
// and the thresholds (actual distances, and the next float up) fall on their edges; and
// smooth series with a NaN now and then.
TEST(fast_scan_test, matches_reference_where_tiles_are_skipped) {
  std::mt19937 rng(1617);
  for (shape sh : {shape::smooth, shape::steps, shape::smooth_with_nan})
    for (int plottype : {0, 2})
      for (int normtype : {0, 1, 2})
        for (int64_t m : {1, 2, 3, 4}) {
          const int kind = static_cast<int>(rng() % 2);
          const int64_t w = rng() % 2 ? 1 : 70;
          case_desc c{plottype, normtype, 1, m, 1 + static_cast<int64_t>(rng() % 6), 2100, w,
                      sh, rng() % 2 ? sh : shape::smooth, kind, false, false};
          check_case(rng, c);
          if (HasFailure()) return;
        }
}

// A flow at a low recurrence rate (the field's standard case): most 64-row words hold no
// transition or one short run, so the walks and the diagonal events take their path for few
// transitions, and the words where a run crosses many bytes take the word by word one; three
// bands, the words wholly before the last row and the last ones.
TEST(fast_scan_test, matches_reference_on_a_sparse_flow) {
  std::mt19937 rng(3407);
  for (int plottype : {0, 2})
    for (int normtype : {0, 1, 2})
      for (int64_t nvec : {2500, 3071}) {
        const int64_t w = rng() % 2 ? 1 : 40;
        case_desc c{plottype, normtype, 1, 3, 6, nvec, w, shape::smooth, shape::smooth, 3, false, false};
        check_case(rng, c);
        if (HasFailure()) return;
      }
}

// Long stretches of zero words are passed over four at a time, but only after a zero bit: runs
// of equal values whose edges fall on a group of four words (256 rows), one row before or after
// it, and on a single word's edge, so that a run of ones carries into a zero group, a zero group
// follows a run that ends on its last row, and the column's last rows lie in a partial group.
TEST(fast_scan_test, matches_reference_where_zero_words_are_passed_over) {
  for (int64_t edge : {256, 255, 257, 64, 320}) {
    for (int64_t n : {2048, 2111}) {
      SCOPED_TRACE("edge " + std::to_string(edge) + " n " + std::to_string(n));
      // level k over rows [edge * k, edge * (k + 1)): at e = 1.2 a block recurs with itself
      // and its neighbours, a long run of ones then zeros to the end of each column
      std::vector<float> x(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = static_cast<float>(i / edge);
      for (int w : {0, 70}) {
        kernel::scan_input in;
        in.x = in.y = x.data();
        in.nvec = n;
        in.w = w;
        in.e = 1.2f;
        expect_same_as_reference(in);
        if (HasFailure()) return;
      }
    }
  }
}

// Tiles whose every pair lies a few ulps below, at, or above the threshold: runs of 16 zeros
// and runs of 16 values 1 - 3 ulps ... 1 + 3 ulps, so that the boxes' bound of a tile is the
// distance of each of its pairs. The tile test must neither skip a tile with a pair below the
// threshold nor fill one with a pair at or above it: every kernel as the reference scan.
TEST(fast_scan_test, tile_bounds_hold_to_the_last_ulp) {
  const int64_t samples = 2200;
  std::vector<float> x(samples);
  for (int64_t i = 0; i < samples; ++i) {
    const int64_t block = i / 16;
    float v = 1.0f;
    const int64_t ulps = (block / 2) % 7 - 3;
    for (int64_t k = 0; k < (ulps < 0 ? -ulps : ulps); ++k) v = std::nextafter(v, ulps < 0 ? 0.0f : 2.0f);
    x[i] = block % 2 == 0 ? 0.0f : v;
  }
  for (int normtype : {0, 1, 2})
    for (int plottype : {0, 2})
      for (int64_t m : {1, 2})
        for (int step : {-2, 0, 1, 3}) {
          float e = 1.0f;
          for (int k = 0; k < (step < 0 ? -step : step); ++k) e = std::nextafter(e, step < 0 ? 0.0f : 2.0f);
          kernel::scan_input in;
          in.x = in.y = x.data();
          in.m = m;
          in.t = 16;  // the second term from the next run
          in.nvec = samples - (m - 1) * 16;
          in.e = e;
          in.plottype = static_cast<engine::plot_kind>(plottype);
          in.normtype = static_cast<engine::distance_norm>(normtype);
          SCOPED_TRACE("norm " + std::to_string(normtype) + " plot " + std::to_string(plottype) +
                       " m " + std::to_string(m) + " e 1 + " + std::to_string(step) + " ulps");
          kernel::scan_output ref;
          kernel::reference_scan(in, ref);
          ASSERT_GT(ref.npoints, 0);
          ASSERT_LT(ref.npoints, in.nvec * (in.nvec - 1));
          expect_same_as_reference(in);
          if (HasFailure()) return;
        }
}

// Long runs across many words: every pair recurs (constant series), then nothing recurs,
// each with and without the window, under the norms that take the shortcut paths.
TEST(fast_scan_test, matches_reference_on_uniform_plots) {
  std::mt19937 rng(7);
  for (int normtype : {0, 1, 4, 7})
    for (int plottype : {0, 2})
      for (int64_t w : {0, 1, 70})
        for (int kind : {0, 2}) {
          case_desc c{plottype, normtype, 1, 2, 1, 300, w, shape::constant, shape::constant,
                      kind, true, true};
          check_case(rng, c);
          if (HasFailure()) return;
        }
}

TEST(fast_scan_test, run_scan_follows_the_engine_and_kernel_choice) {
  const std::vector<float> x = {0, 1, 0, 1, 2, 0, 1, 1};
  kernel::scan_input in;
  in.x = in.y = x.data();
  in.nvec = 8;
  in.e = 1.5f;
  in.store_points = true;
  kernel::scan_output ref, fast, chosen;
  kernel::reference_scan(in, ref);
  kernel::fast_scan(in, fast, kernel::best_scan_isa());
  kernel::set_scan_engine(kernel::scan_engine::reference);
  kernel::run_scan(in, chosen);
  kernel::set_scan_engine(kernel::scan_engine::fast);
  EXPECT_EQ(chosen.histL, ref.histL);
  EXPECT_EQ(fast.histL, ref.histL);
  EXPECT_EQ(fast.points, ref.points);
  EXPECT_EQ(fast.npoints, 50);  // 56 pairs off the main diagonal, less the six 0-2 pairs

  // Per scan, whatever the process's engine; a kernel this CPU lacks falls back to the best
  // it has (instead of stopping on an illegal instruction).
  kernel::set_scan_engine(kernel::scan_engine::reference);
  for (kernel::scan_kernel_choice choice :
       {kernel::scan_kernel_choice::automatic, kernel::scan_kernel_choice::reference,
        kernel::scan_kernel_choice::baseline, kernel::scan_kernel_choice::avx2,
        kernel::scan_kernel_choice::avx512, kernel::scan_kernel_choice::avx512vbmi2}) {
    SCOPED_TRACE(static_cast<int>(choice));
    in.kernel = choice;
    kernel::scan_output got;
    kernel::run_scan(in, got);
    EXPECT_EQ(got.histL, ref.histL);
    EXPECT_EQ(got.histV, ref.histV);
    EXPECT_EQ(got.points, ref.points);
  }
  kernel::set_scan_engine(kernel::scan_engine::fast);
}

// The point list keeps room for the end mark that the rp object appends, so that appending it
// does not move the list to a new block of twice its size.
TEST(fast_scan_test, point_list_has_room_for_the_end_mark) {
  std::mt19937 rng(5);
  const std::vector<float> x = make_series(rng, shape::integers, 700, 1);
  kernel::scan_input in;
  in.x = in.y = x.data();
  in.nvec = 700;
  in.e = 1.5f;
  in.store_points = true;
  for (kernel::scan_isa isa : available_isas())
    for (int threads : {1, 2, 7}) {
      SCOPED_TRACE(std::string(isa_name(isa)) + " threads " + std::to_string(threads));
      in.threads = threads;
      kernel::scan_output out;
      kernel::fast_scan(in, out, isa);
      ASSERT_GT(out.points.size(), 0u);
      EXPECT_EQ(out.points.capacity(), out.points.size() + kernel::kScanEndMarkFloats);
    }
  const rp plot(x, x, 1, 1, 1, 1.5f, 1, RP, EUCLIDEAN, 1, 1);
  EXPECT_EQ(plot.points.size(), static_cast<size_t>(3 * plot.npoints + 3));
  EXPECT_EQ(plot.points.capacity(), plot.points.size());
}

// A long scan stopped through its cancel flag by another thread, once the scan has reported 1 %
// of its progress: it returns with `cancelled` set and never reports its last frame. Each sweep
// (the band sweep, the column sweep, the distance plot's diagonal pass) and the reference scan.
// Uncancelled, each of these scans of 120000 vectors would take minutes here.
TEST(fast_scan_test, cancel_flag_stops_a_long_scan) {
  std::mt19937 rng(99);
  const int64_t n = 120000;
  const std::vector<float> x = make_series(rng, shape::uniform, n, 1);
  const std::vector<float> y = make_series(rng, shape::uniform, n, 1);
  struct watch {
    std::atomic<long> done{-1};
    std::atomic<bool> cancel{false};
  };
  struct sweep {
    const char* name;
    int plottype;
    bool distplot, store;
    kernel::scan_kernel_choice kernel;
  };
  const sweep sweeps[] = {
      {"band sweep", 0, false, false, kernel::scan_kernel_choice::automatic},
      {"column sweep", 1, false, false, kernel::scan_kernel_choice::automatic},
      {"column sweep, points", 0, false, true, kernel::scan_kernel_choice::baseline},
      {"distance plot", 0, true, false, kernel::scan_kernel_choice::automatic},
      {"reference", 0, false, false, kernel::scan_kernel_choice::reference},
  };
  for (const sweep& sw : sweeps) {
    SCOPED_TRACE(sw.name);
    watch wt;
    kernel::scan_input in;
    in.x = x.data();
    in.y = y.data();
    in.nvec = n;
    in.e = 0.001f;  // few points
    in.plottype = static_cast<engine::plot_kind>(sw.plottype);
    in.distplot = sw.distplot;
    in.store_points = sw.store;
    in.kernel = sw.kernel;
    in.threads = 2;
    in.cancel = &wt.cancel;
    in.progress = [](void* context, long done, long) {
      static_cast<watch*>(context)->done.store(done);
    };
    in.progress_context = &wt;
    std::thread canceller([&] {
      while (wt.done.load() < n / 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      wt.cancel.store(true);
    });
    kernel::scan_output out;
    kernel::run_scan(in, out);
    canceller.join();
    EXPECT_TRUE(out.cancelled);
    EXPECT_LT(wt.done.load(), n);  // no final frame
    EXPECT_TRUE(out.points.empty());
  }
}

// A point list that outgrows memory while the worker threads fill it must reach the caller
// as std::bad_alloc, which the program reports, instead of ending the process from inside a
// thread. Run in a fresh process (the OpenMP thread pool does not survive a fork): every pair
// of 6000 samples recurs and -r keeps them all, more than one worker alone can hold under a
// 256 MB address-space limit.
TEST(fast_scan_test, point_list_out_of_memory_reaches_the_caller) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  temp_dir dir;
  std::string data;
  for (int i = 0; i < 6000; ++i) data += "1\n";
  write_file(dir.file("flat.txt"), data);
  // Seven threads, mostly workers other than the calling thread, where the process may run on
  // seven processors (a count above them would be cut, with a warning).
  const std::string threads = std::to_string(threads_within_processors(7));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit = {256u << 20, 256u << 20};
    const int err = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::chdir(dir.path.c_str()) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
      ::_exit(127);
    ::dup2(err, 2);
    ::setenv("OMP_NUM_THREADS", threads.c_str(), 1);
    // One malloc arena for all threads: each thread's own arena reserves 64 MB of address
    // space, and seven of them with their stacks pass the limit before any point is kept (an
    // OpenMP runtime that makes its threads' state in the new thread then cannot start them).
    ::setenv("MALLOC_ARENA_MAX", "1", 1);
    ::execl(RP_BINARY, RP_BINARY, "-s", "-i", "flat.txt", "-e", "100", "-r", "none", "-o",
            "rqa.txt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(read_file(dir.file("stderr")), "ERROR: out of memory\n");
}

// A joint plot whose second series holds a value that is not finite: the pairs of its vectors
// have a NaN second key, which does not stop them from recurring (only a key >= e does), while
// their other terms are far apart (joint_ramp). A NaN first key, on the other hand, blocks a
// pair.
TEST(fast_scan_test, joint_plots_where_the_second_series_is_not_finite) {
  const int64_t n = 2000;
  for (int normtype : {0, 1, 2})
    for (float odd : {std::nanf(""), std::numeric_limits<float>::infinity()})
      for (bool in_x : {false, true}) {
        joint_ramp c(n, normtype);
        (in_x ? c.x : c.y)[1000] = odd;
        c.in.e = 0.5f;
        SCOPED_TRACE("norm " + std::to_string(normtype) + " value " + std::to_string(odd) +
                     (in_x ? " in x" : " in y"));
        expect_same_as_reference(c.in);
        if (HasFailure()) return;
      }
}

}  // namespace
