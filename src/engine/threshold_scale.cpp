// The scale of a threshold: the standard deviation of the values, or the largest or the mean
// distance of the counted pairs, by the kernel's pass over them (key_extent.h) or, where the
// kernel does not take the plot, by one pair_distance call per pair.
#include "engine/threshold_scale.h"

#include <omp.h>

#include <cmath>
#include <vector>

#include "engine/scan_summary.h"
#include "engine/thread_count.h"
#include "engine/threshold.h"
#include "engine/exact_sum.h"
#include "kernel/scan_kernel.h"

namespace engine {

namespace {

// The value the scan compares with e at column k, row i.
float pair_value(const kernel::scan_input& in, int64_t k, int64_t i) {
  const int64_t nc = in.ncols;
  // A joint point recurs only where both series' distances are within e, which is the same as the
  // larger of the two being within e. With dx = 0.3 and dy = 0.5 the pair's value is 0.5.
  if (in.plottype == JRP) {
    const float dx =
        kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, in.x + i * nc);
    const float dy =
        kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.y + k * nc, in.y + i * nc);
    return dy > dx ? dy : dx;
  }
  // A cross plot takes its column vectors from x and its row vectors from y; otherwise both come
  // from x.
  const float* rows = in.plottype == CRP ? in.y : in.x;
  return kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, in.x + k * nc, rows + i * nc);
}

// The kernel's pass, one pair_distance call per pair: every pair of the whole plot outside the
// Theiler window, on the input's threads, each with an exact sum of its own.
kernel::key_extent pair_pass(const kernel::scan_input& in) {
  const int64_t n = in.nvec;
  const int threads = in.threads > 0 ? in.threads : runtime_threads();
  // One slot per thread, so the loop adds without locks. Which thread gets which column varies
  // with the dynamic schedule, but the sums are exact, so merging them gives the same total
  // however the columns fell.
  std::vector<engine::exact_sum> sums(static_cast<size_t>(threads), engine::exact_sum{});
  std::vector<int64_t> counted(static_cast<size_t>(threads), 0);
  std::vector<float> largest(static_cast<size_t>(threads), 0.0f);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 16)
  for (int64_t k = 0; k < n; ++k) {
    // An OpenMP loop cannot be left with break, so after a cancel the remaining columns are each
    // skipped here. A column already begun is finished.
    if (in.cancel != nullptr && in.cancel->load(std::memory_order_relaxed)) continue;
    if (in.missing_col != nullptr && in.missing_col[k] != 0) continue;
    const size_t id = static_cast<size_t>(omp_get_thread_num());
    for (int64_t i = 0; i < n; ++i) {
      // Keeps |i - k| >= w. With w = 2 and k = 5, rows 4, 5 and 6 are skipped; w = 1 drops only
      // the main diagonal, and w = 0 keeps every pair.
      if (!(i - k >= in.w || k - i >= in.w)) continue;  // inside the Theiler window
      if (in.missing_row != nullptr && in.missing_row[i] != 0) continue;
      const float v = pair_value(in, k, i);
      // One infinite or NaN value would spoil the sum, so such a pair is left out of the count
      // too, which keeps the mean's divisor in step.
      if (!std::isfinite(v)) continue;
      ++counted[id];
      if (v > largest[id]) largest[id] = v;
      engine::exact_add(sums[id], v, 1);
    }
  }
  kernel::key_extent out;
  for (size_t id = 0; id < sums.size(); ++id) {
    out.counted += counted[id];
    if (largest[id] > out.largest) out.largest = largest[id];
    // Slot 0 is the target of the merge and must not be added to itself.
    if (id > 0) engine::exact_merge(sums[0], sums[id]);
  }
  out.sum = engine::exact_value(sums[0]);
  // Read after the loop, so a cancel that arrives during the last column also marks the result,
  // and the caller then discards it.
  out.cancelled = in.cancel != nullptr && in.cancel->load();
  return out;
}

// A value of about the size of the plot's largest: the largest of a few pairs spread over it.
float size_hint(const kernel::scan_input& in) {
  float hint = 0.0f;
  const int64_t n = in.nvec;
  for (int64_t j = 0; j < 64 && n > 0; ++j) {
    // Columns are evenly spaced and rows scattered by a multiplier: for n = 1000, j = 0 gives (0,
    // 500) and j = 1 gives (15, 3). Both stay below n. The Theiler window and missing marks are
    // ignored here, so the result may come from a pair the plot does not count and serves only as
    // a hint; it is 0 if no sampled value is finite and positive.
    const int64_t k = j * n / 64, i = (j * 40503 + n / 2) % n;
    const float v = pair_value(in, k, i);
    if (std::isfinite(v) && v > hint) hint = v;
  }
  return hint;
}

}  // namespace

// The first matching reason wins, so a plot with several obstacles reports the earliest in this
// order. No data are read, so it can be asked before any series is at hand.
scale_refusal scale_refusal_of(const params& p) {
  const threshold_scale s = p.e_scale;
  if (s == threshold_scale::none) return scale_refusal::none;
  // An enum can hold a number that names no enumerator, for instance one cast from an integer;
  // such a value is refused here rather than treated as the mean further on.
  if (s != threshold_scale::std_dev && s != threshold_scale::max_distance &&
      s != threshold_scale::mean_distance)
    return scale_refusal::unknown_scale;
  if (p.e < 0) return scale_refusal::distance_plot;
  if (p.rate > 0) return scale_refusal::chosen_by_rate;
  if (p.fan > 0 || p.local_rr > 0) return scale_refusal::chosen_by_neighbours;
  switch (rate_norm_of(p.norm)) {
    case rate_norm::fixed_threshold:
      return scale_refusal::fixed_threshold;
    case rate_norm::constant_distance:
      return scale_refusal::constant_distance;
    case rate_norm::grows_with_similarity:
    case rate_norm::no_norm:
      return scale_refusal::grows_with_similarity;
    case rate_norm::chosen:
      break;
  }
  // The largest and the mean remain possible for a joint plot because pair_value reduces its two
  // distances to one.
  if (s == threshold_scale::std_dev && p.kind == JRP) return scale_refusal::joint_std;
  return scale_refusal::none;
}

std::string scale_refusal_text(scale_refusal r) {
  switch (r) {
    case scale_refusal::none:
      return "";
    case scale_refusal::distance_plot:
      return "a distance plot (negative threshold) has no threshold to scale";
    case scale_refusal::fixed_threshold:
      return "order patterns recur at a fixed threshold";
    case scale_refusal::constant_distance:
      return "the RR constant makes every distance 0";
    // Norms classed as no_norm are reported with this text as well.
    case scale_refusal::grows_with_similarity:
      return "correlation, cosine and Tanimoto values grow with similarity and do not change "
             "with the units of the data";
    case scale_refusal::chosen_by_rate:
      return "a fixed recurrence rate chooses the threshold itself";
    case scale_refusal::chosen_by_neighbours:
      return "a fixed amount of nearest neighbours chooses each column's threshold itself";
    case scale_refusal::joint_std:
      return "a joint plot has one threshold for both series, which their standard deviations "
             "would scale each by its own; scale by the largest or the mean distance";
    case scale_refusal::unknown_scale:
      return "the threshold scale is not one of none, std, max, mean";
  }
  return "";
}

std::string scale_fault_text(scale_found::fault f) {
  switch (f) {
    case scale_found::fault::none:
      return "";
    case scale_found::fault::std_not_finite:
      return "the standard deviation of the series is not a finite number";
    case scale_found::fault::std_zero:
      return "the standard deviation of the series is 0, so every threshold would be 0";
    case scale_found::fault::no_pairs:
      return "the plot counts no pair of vectors with a finite distance";
    case scale_found::fault::distances_zero:
      return "every pair the plot counts is at distance 0, so every threshold would be 0";
    case scale_found::fault::cancelled:
      return "the search for the threshold's scale was cancelled";
  }
  return "";
}

double values_std(const float* a, size_t n, const float* b, size_t m, bool skip_nan,
                  int64_t& used) {
  const float* parts[2] = {a, b};
  // A null series gets length 0, so neither pass dereferences it, whatever length was given.
  const size_t sizes[2] = {a != nullptr ? n : 0, b != nullptr ? m : 0};
  double sum = 0;
  int64_t count = 0;
  for (int s = 0; s < 2; ++s)
    for (size_t i = 0; i < sizes[s]; ++i) {
      const float v = parts[s][i];
      // With skip_nan off, a NaN runs through the sum into the result, which find_threshold_scale
      // reports as std_not_finite. The second pass must skip the same values, or the count would
      // no longer fit the squares.
      if (skip_nan && std::isnan(v)) continue;
      sum += static_cast<double>(v);
      ++count;
    }
  // Set before the early return, so the caller reads 0 when no value was left.
  used = count;
  if (count == 0) return std::nan("");
  const double mean = sum / static_cast<double>(count);
  double squares = 0;
  for (int s = 0; s < 2; ++s)
    for (size_t i = 0; i < sizes[s]; ++i) {
      const float v = parts[s][i];
      if (skip_nan && std::isnan(v)) continue;
      const double d = static_cast<double>(v) - mean;
      squares += d * d;
    }
  // For a = {1, 3} and b = {5} the mean is 3, the squares sum to 8, and the result is sqrt(8 / 3),
  // about 1.63.
  return std::sqrt(squares / static_cast<double>(count));
}

bool find_threshold_scale(const params& p, const float* x, size_t nx, const float* y, size_t ny,
                          scale_found& out) {
  // ncols is a divisor below, so it must be at least 1 before going on.
  if (p.e_scale == threshold_scale::none || scale_refusal_of(p) != scale_refusal::none ||
      p.ncols < 1 || x == nullptr)
    return false;
  scale_found r;
  const bool two = p.kind != RP && y != nullptr;
  if (p.e_scale == threshold_scale::std_dev) {
    // Taken over the raw values at each series' full length: embedding, Theiler window and the
    // shorter length play no part.
    r.factor = values_std(x, nx, two ? y : nullptr, ny, p.skip_missing, r.values);
    if (!std::isfinite(r.factor))
      r.what = scale_found::fault::std_not_finite;
    else if (r.factor == 0)
      r.what = scale_found::fault::std_zero;
    // Returns true even with a fault: true means the search ran, and the caller must look at
    // r.what before using the factor.
    out = r;
    return true;
  }

  kernel::scan_input in;
  in.x = x;
  in.y = two ? y : x;
  in.ncols = p.ncols;
  in.m = p.m;
  in.t = p.t;
  const size_t shorter = two && ny < nx ? ny : nx;
  // The division drops an incomplete last sample. 1000 values in 2 columns are 500 samples; with m
  // = 3 and t = 5, 490 vectors remain. A series too short gives 0 or less, both passes are
  // skipped, and the fault is no_pairs.
  in.nvec = static_cast<int64_t>(shorter / static_cast<size_t>(p.ncols)) - (p.m - 1) * p.t;
  in.w = p.w;
  in.plottype = p.kind;
  in.normtype = p.norm;
  in.threads = p.threads;
  in.kernel = p.kernel;
  in.cancel = p.cancel;
  // Declared outside the block because the mark pointers copied into `in` are used by the passes
  // after it, and the buffers handed to set_missing must last as long.
  std::vector<unsigned char> x_missing, y_missing, joint;
  if (p.skip_missing && in.nvec > 0) {
    x_missing = missing_vectors(missing_samples(x, nx, p.ncols), p.m, p.t, in.nvec);
    if (two) y_missing = missing_vectors(missing_samples(y, ny, p.ncols), p.m, p.t, in.nvec);
    prepared_series marks;
    set_missing(p.kind, x_missing, y_missing, joint, marks);
    in.missing_col = marks.missing_col;
    in.missing_row = marks.missing_row;
  }
  kernel::key_extent found;
  // When the kernel declines the plot, pair_pass replaces `found` as a whole.
  if (in.nvec > 0 && !kernel::run_key_extent(in, size_hint(in), found)) found = pair_pass(in);
  r.pairs = found.counted;
  // Cancellation comes first because a stopped pass leaves partial figures. The zero count is
  // caught before the division, and a largest value of 0 before a factor of 0 could wipe out every
  // threshold.
  if (found.cancelled) {
    r.what = scale_found::fault::cancelled;
  } else if (found.counted == 0) {
    r.what = scale_found::fault::no_pairs;
  } else if (found.largest == 0.0f) {
    r.what = scale_found::fault::distances_zero;
  } else if (p.e_scale == threshold_scale::max_distance) {
    r.factor = static_cast<double>(found.largest);
  } else {
    // Distances 1, 2 and 6 give a mean of 3, where max_distance would give 6.
    r.factor = found.sum / static_cast<double>(found.counted);
  }
  out = r;
  return true;
}

std::string apply_threshold_scale(const params& p, const float* x, size_t nx, const float* y,
                                  size_t ny, params& scaled) {
  // Copied first, so `scaled` holds p's settings on every return; after a failure they are still
  // unscaled, with e_scale set.
  scaled = p;
  if (p.e_scale == threshold_scale::none) return "";
  const scale_refusal refusal = scale_refusal_of(p);
  if (refusal != scale_refusal::none) return scale_refusal_text(refusal);
  scale_found found;
  // Refusals and none were handled above, so this is reached only for ncols below 1 or a null x.
  if (!find_threshold_scale(p, x, nx, y, ny, found)) return "the threshold cannot be scaled";
  if (found.what != scale_found::fault::none) return scale_fault_text(found.what);
  scale_thresholds(scaled, found.factor);
  return "";
}

void scale_thresholds(params& p, double factor) {
  p.e = scaled_threshold(p.e, factor);
  for (float& e : p.thresholds) e = scaled_threshold(e, factor);
  // Clearing the scale makes a later apply_threshold_scale a plain copy. Calling this function
  // twice, however, multiplies twice.
  p.e_scale = threshold_scale::none;
}

const char* threshold_scale_name(threshold_scale s) {
  switch (s) {
    case threshold_scale::std_dev:
      return "std";
    case threshold_scale::max_distance:
      return "max";
    case threshold_scale::mean_distance:
      return "mean";
    // Numbers outside the enum are also named "none".
    default:
      return "none";
  }
}

bool threshold_scale_of(const std::string& word, threshold_scale& out) {
  // Words are matched exactly against threshold_scale_name, so both directions share one spelling.
  // "none" is not among them: it returns false with `out` untouched, and a caller that accepts it
  // must handle it itself.
  for (threshold_scale s : {threshold_scale::std_dev, threshold_scale::max_distance,
                            threshold_scale::mean_distance}) {
    if (word == threshold_scale_name(s)) {
      out = s;
      return true;
    }
  }
  return false;
}

}  // namespace engine
