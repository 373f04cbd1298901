// Chooses the scan engine and the instruction set of the fast kernel, and holds what the
// kernels share that must be compiled without instruction-set flags.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "kernel/kernel_support.h"
#include "kernel/scan_kernel.h"
#include "kernel/threshold_groups.h"
#include "engine/row_summary.h"

namespace kernel {

// The entries of each instruction set's kernel (scan_kernel.cpp, threshold_kernel.cpp), each in
// the namespace its unit is compiled into.
#define RP_KERNEL_ENTRIES                                                                   \
  void scan(const scan_input& in, scan_output& out);                                       \
  void transpose_tile(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line);   \
  void key_histogram(const scan_input& in, float lo, float hi, int shift, int64_t bins,    \
                     int64_t* hist, int64_t& below, int64_t& counted);                     \
  void key_extent_pass(const scan_input& in, float hint, key_extent& out);                 \
  void scan_thresholds(const scan_input& in, const float* e, int count, scan_output* out); \
  void diagonal_words(int norm, const float* u, const float* v, const float* u2,           \
                      const float* v2, int64_t count, int64_t m, int64_t stride, int nc,     \
                      float bound, uint64_t* words);                                 \
  bool counts_own_lines(const scan_input& in);
namespace baseline {
RP_KERNEL_ENTRIES
}
#ifdef RP_DISPATCH
namespace avx2 {
RP_KERNEL_ENTRIES
}
namespace avx512 {
RP_KERNEL_ENTRIES
}
namespace avx512vbmi2 {
RP_KERNEL_ENTRIES
}
#endif
#undef RP_KERNEL_ENTRIES

namespace {

// One instruction set's kernel: its entries, filled once per instruction set below.
struct kernel_table {
  void (*scan)(const scan_input& in, scan_output& out);
  void (*transpose_tile)(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line);
  void (*key_histogram)(const scan_input& in, float lo, float hi, int shift, int64_t bins,
                        int64_t* hist, int64_t& below, int64_t& counted);
  void (*key_extent_pass)(const scan_input& in, float hint, key_extent& out);
  void (*scan_thresholds)(const scan_input& in, const float* e, int count, scan_output* out);
  void (*diagonal_words)(int norm, const float* u, const float* v, const float* u2,
                         const float* v2, int64_t count, int64_t m, int64_t stride, int nc,
                         float bound, uint64_t* words);
  // false: the scan of `in` reads a cross plot's upper triangle alone (see scan_both_sides)
  bool (*counts_own_lines)(const scan_input& in);
};

#define RP_KERNEL_TABLE(ns)                                                              \
  {ns::scan, ns::transpose_tile, ns::key_histogram, ns::key_extent_pass, ns::scan_thresholds, \
   ns::diagonal_words, ns::counts_own_lines}
// Indexed by scan_isa.
constexpr kernel_table kKernels[] = {
    RP_KERNEL_TABLE(baseline),
#ifdef RP_DISPATCH
    RP_KERNEL_TABLE(avx2),
    RP_KERNEL_TABLE(avx512),
    RP_KERNEL_TABLE(avx512vbmi2),
#endif
};
#undef RP_KERNEL_TABLE

}  // namespace

scan_histograms reset_scan_output(scan_output& out, int64_t nvec) {
  const size_t size = static_cast<size_t>(std::max<int64_t>(nvec, 0)) + 2;
  scan_histograms h;
  int64_t** const views[] = {&h.L, &h.V, &h.W, &h.T1, &h.T2};
  std::vector<int64_t>* const hists[] = {&out.histL, &out.histV, &out.histW, &out.histT1,
                                         &out.histT2};
  for (int i = 0; i < 5; ++i) {
    hists[i]->assign(size, 0);
    *views[i] = hists[i]->data();
  }
  h.size = static_cast<int64_t>(size);
  out.points.clear();
  out.npoints = 0;
  out.cancelled = false;
  out.block_begin = 0;
  out.block_end = 0;
  out.edge_head.clear();
  out.edge_tail.clear();
  out.edge_full.clear();
  out.row_range = false;
  out.rows_begin = out.rows_end = 0;
  out.row_columns.clear();
  out.row_head.clear();
  out.row_tail.clear();
  out.row_full.clear();
  out.diag_points.clear();
  return h;
}

int64_t* reset_diag_points(scan_output& out, int64_t nvec, bool wanted) {
  if (!wanted) {
    out.diag_points.clear();
    return nullptr;
  }
  out.diag_points.assign(static_cast<size_t>(std::max<int64_t>(nvec, 0)), 0);
  return out.diag_points.data();
}

scan_rows reset_scan_rows(scan_output& out, int64_t nvec, int64_t r0, int64_t r1) {
  const int64_t n = std::max<int64_t>(nvec, 0);
  out.row_range = true;
  out.rows_begin = r0;
  out.rows_end = r1;
  out.row_columns.assign(static_cast<size_t>((n - r0) * column_rows::kFields), 0);
  out.row_head.assign(static_cast<size_t>(n), 0);
  out.row_tail.assign(static_cast<size_t>(n), 0);
  out.row_full.assign(static_cast<size_t>(n), 0);
  return {out.row_columns.data(), out.row_head.data(), out.row_tail.data(), out.row_full.data()};
}

scan_edges reset_scan_edges(scan_output& out, int64_t nvec, int64_t k0, int64_t k1, bool runs) {
  out.block_begin = k0;
  out.block_end = k1;
  scan_edges e;
  if (!runs) return e;
  const size_t size = static_cast<size_t>(std::max<int64_t>(nvec, 0));
  out.edge_head.assign(size, 0);
  out.edge_tail.assign(size, 0);
  out.edge_full.assign(size, 0);
  e.head = out.edge_head.data();
  e.tail = out.edge_tail.data();
  e.full = out.edge_full.data();
  e.size = static_cast<int64_t>(size);
  return e;
}

void reserve_scan_points(scan_output& out, size_t floats) {
  out.points.reserve(floats + kScanEndMarkFloats);
}

void append_scan_points(scan_output& out, const float* values, size_t count) {
  if (count > 0) out.points.insert(out.points.end(), values, values + count);
}

void throw_scan_out_of_memory() { throw std::bad_alloc(); }

namespace {
std::atomic<scan_engine> g_engine{scan_engine::fast};

scan_isa detect_isa() {
#ifdef RP_DISPATCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
    return __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512vbmi") &&
                   __builtin_cpu_supports("gfni")
               ? scan_isa::avx512vbmi2
               : scan_isa::avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
    return scan_isa::avx2;
#endif
  return scan_isa::baseline;
}

// The kernel of `isa`, or of the best this CPU has if that is less (an instruction set the CPU
// lacks would stop the program); a value below the range is the baseline.
const kernel_table& kernel_of(scan_isa isa) {
  const int i = static_cast<int>(isa), best = static_cast<int>(best_scan_isa());
  return kKernels[i < 0 ? 0 : i > best ? best : i];
}

// The kernel that `choice` asks for, or null for the reference.
const kernel_table* chosen_kernel(scan_kernel_choice choice) {
  switch (choice) {
    case scan_kernel_choice::reference: return nullptr;
    case scan_kernel_choice::baseline: return &kernel_of(scan_isa::baseline);
    case scan_kernel_choice::avx2: return &kernel_of(scan_isa::avx2);
    case scan_kernel_choice::avx512: return &kernel_of(scan_isa::avx512);
    case scan_kernel_choice::avx512vbmi2: return &kernel_of(scan_isa::avx512vbmi2);
    default:
      if (g_engine.load() == scan_engine::reference) return nullptr;
      return &kernel_of(best_scan_isa());
  }
}
// Whether the threshold kernel's scan of `in` takes two passes for the every rule (it reads the
// upper triangle alone): a whole cross plot (a block scan counts by the mirrored rule; a row
// range of a cross plot is scanned whole) whose lines are counted.
bool both_sides(const scan_input& in) {
  return counts_every_line(in) && in.nvec >= 1 && in.block_begin == 0 && in.block_end < 0 &&
         !(in.store_points && in.points_only);
}

// A whole cross plot by the every rule that the kernel's sweep does not count itself: the plot
// by the mirrored rule, then its swapped side, joined, the progress of both as one scan's.
void scan_both_sides(const kernel_table& kernel, const scan_input& in, scan_output& out) {
  side_progress frames{in.progress, in.progress_context};
  scan_input xy = in;
  xy.lines = engine::cross_lines::mirrored;
  scan_input yx = swapped_side(in);
  if (in.progress != nullptr) {
    xy.progress = yx.progress = side_progress::report;
    xy.progress_context = yx.progress_context = &frames;
  }
  kernel.scan(xy, out);
  if (out.cancelled) return;
  frames.second = true;
  scan_output other;
  kernel.scan(yx, other);
  if (other.cancelled) {
    out.cancelled = true;
    out.points.clear();
    return;
  }
  join_cross_sides(out, other);
}

// One scan with a fast kernel. A cross plot by the every rule takes its default thread count
// once: the sweep that counts its lines depends on it, and the load can change it between two
// readings.
void kernel_scan(const kernel_table& kernel, const scan_input& in, scan_output& out) {
  if (in.missing_col != nullptr || in.missing_row != nullptr || second_norm_differs(in))
    return missing_scan(in, out);
  if (counts_every_line(in) && in.threads <= 0) {
    scan_input counted = in;
    counted.threads = default_scan_threads();
    return kernel_scan(kernel, counted, out);
  }
  if (!kernel.counts_own_lines(in)) return scan_both_sides(kernel, in, out);
  kernel.scan(in, out);
}

}  // namespace

engine::series_settings second_series(const scan_input& in) {
  engine::params p;
  p.kind = in.plottype;
  p.norm = in.normtype;
  p.m = in.m;
  p.t = in.t;
  p.e = in.e;
  p.e2 = in.e2;
  p.norm2 = in.normtype2;
  p.m2 = in.m2;
  p.t2 = in.t2;
  return engine::second_series(p);
}

void fast_scan(const scan_input& in, scan_output& out, scan_isa isa) {
  if (in.fan > 0) return fan_scan(in, out);
  kernel_scan(kernel_of(isa), in, out);
}

void diagonal_recurrences(scan_kernel_choice choice, int norm, const float* u, const float* v,
                          const float* u2, const float* v2, int64_t count, int64_t m,
                          int64_t stride, int nc, float bound, uint64_t* words) {
  const kernel_table* const kernel = chosen_kernel(choice);
  (kernel != nullptr ? *kernel : kernel_of(scan_isa::baseline))
      .diagonal_words(norm, u, v, u2, v2, count, m, stride, nc, bound, words);
}

void transpose_bit_tile(const uint64_t* src, int64_t stride, uint64_t* dst, int64_t line,
                        scan_isa isa) {
  kernel_of(isa).transpose_tile(src, stride, dst, line);
}

scan_isa best_scan_isa() {
  static const scan_isa best = detect_isa();
  return best;
}

void set_scan_engine(scan_engine engine) { g_engine.store(engine); }

void run_scan(const scan_input& in, scan_output& out) {
  if (in.fan > 0) return fan_scan(in, out);
  const kernel_table* const kernel = chosen_kernel(in.kernel);
  if (kernel == nullptr) return reference_scan(in, out);
  kernel_scan(*kernel, in, out);
}

void release_scan_threads() {
  // Idle pool threads spin-wait for the next parallel region. A soft pause keeps the runtime's
  // state (a hard one may free the locks of critical sections that a later scan still uses);
  // the next parallel region starts the threads again.
  omp_pause_resource_all(omp_pause_soft);
}

void run_threshold_scans(const scan_input& in, const float* es, size_t count, scan_output* out) {
  const kernel_table* const kernel = chosen_kernel(in.kernel);
  // (a second series of its own settings: one scan per threshold, which takes e2 for each)
  const bool together = kernel != nullptr && in.fan == 0 && in.missing_col == nullptr &&
                        in.missing_row == nullptr && !second_embedding_differs(in) &&
                        std::isnan(in.e2) && in.nvec >= 1 && in.nvec < INT32_MAX - 128 &&
                        !in.distplot && !in.store_points && !in.diagonal_points &&
                        in.block_begin == 0 &&
                        in.block_end < 0 && count > 1;
  if (together && both_sides(in)) {  // the every rule: both sides at every threshold, joined
    scan_input xy = in;
    xy.lines = engine::cross_lines::mirrored;
    run_threshold_scans(xy, es, count, out);
    std::vector<scan_output> other(count);
    run_threshold_scans(swapped_side(in), es, count, other.data());
    for (size_t j = 0; j < count; ++j) {
      if (other[j].cancelled) {
        out[j].cancelled = true;
        out[j].points.clear();
      } else if (!out[j].cancelled) {
        join_cross_sides(out[j], other[j]);
      }
    }
    return;
  }
  std::vector<size_t> order;  // the thresholds taken together, ascending
  for (size_t j = 0; j < count; ++j) {
    if (together && !std::isnan(es[j])) {
      order.push_back(j);
    } else {  // NaN has no place in the order; it recurs nowhere, as a plain scan finds
      scan_input one = in;
      one.e = es[j];
      one.progress = nullptr;
      run_scan(one, out[j]);
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return es[a] < es[b]; });
  std::vector<float> values;  // distinct, ascending; first[v]: the first of order with it
  std::vector<size_t> first;
  for (size_t i = 0; i < order.size(); ++i) {
    if (values.empty() || values.back() != es[order[i]]) {
      values.push_back(es[order[i]]);
      first.push_back(order[i]);
    }
  }
  // The groups are sized for this many workers, and every group's pass takes the same count.
  const int threads = in.threads > 0 ? in.threads : default_scan_threads();
  const double per = threshold_pass_bytes(in.nvec) * threads;
  const size_t group = static_cast<size_t>(
      std::max(1.0, std::min(static_cast<double>(kMaxThresholdGroup), kThresholdMemory / per)));
  std::vector<scan_output> part;
  for (size_t v0 = 0; v0 < values.size(); v0 += group) {
    const size_t g = std::min(group, values.size() - v0);
    part.assign(g, scan_output());
    scan_input group_in = in;
    group_in.progress = nullptr;
    group_in.threads = threads;
    kernel->scan_thresholds(group_in, &values[v0], static_cast<int>(g), part.data());
    for (size_t i = 0; i < g; ++i) out[first[v0 + i]] = std::move(part[i]);
  }
  for (size_t i = 0; i < order.size(); ++i) {  // repeated thresholds: copies of the first
    const size_t j = order[i];
    size_t v = static_cast<size_t>(
        std::lower_bound(values.begin(), values.end(), es[j]) - values.begin());
    if (first[v] != j) out[j] = out[first[v]];
  }
}

bool run_key_histogram(const scan_input& in, float lo, float hi, int shift, size_t bins,
                       int64_t* hist, int64_t& below, int64_t& counted) {
  const kernel_table* const kernel = chosen_kernel(in.kernel);
  if (kernel == nullptr || in.missing_col != nullptr || in.missing_row != nullptr ||
      !std::isnan(in.e2) || second_embedding_differs(in) || in.nvec < 1 || in.nvec >= INT32_MAX - 128 || in.x == nullptr ||
      in.y == nullptr || in.m < 1 || in.t < 1 || in.ncols < 1 || shift < 0 || shift > 31 ||
      bins < 1 || (in.normtype != 0 && in.normtype != 1 && in.normtype != 2) ||
      (in.plottype != 0 && in.plottype != 1 && in.plottype != 2))
    return false;
  // The range must lie inside the bins, from a non-negative finite lo (whose -0 sorts as +0).
  if (!(lo >= 0.0f) || std::isinf(lo)) return false;
  if (lo == 0.0f) lo = 0.0f;
  uint32_t lo_bits;
  std::memcpy(&lo_bits, &lo, sizeof lo_bits);
  const uint64_t top = static_cast<uint64_t>(lo_bits) + (static_cast<uint64_t>(bins) << shift);
  float cap = INFINITY;
  if (top < 0x7f800000u) {
    const uint32_t top_bits = static_cast<uint32_t>(top);
    std::memcpy(&cap, &top_bits, sizeof cap);
  }
  if (!(hi <= cap)) hi = cap;
  const int64_t b = static_cast<int64_t>(bins);
  kernel->key_histogram(in, lo, hi, shift, b, hist, below, counted);
  return true;
}

bool run_key_extent(const scan_input& in, float hint, key_extent& out) {
  const kernel_table* const kernel = chosen_kernel(in.kernel);
  if (kernel == nullptr || in.nvec < 1 || in.nvec >= INT32_MAX - 128 || in.x == nullptr ||
      in.y == nullptr || in.m < 1 || in.t < 1 || in.ncols < 1 ||
      (in.normtype != 0 && in.normtype != 1 && in.normtype != 2) ||
      (in.plottype != 0 && in.plottype != 1 && in.plottype != 2))
    return false;
  kernel->key_extent_pass(in, hint, out);
  return true;
}

}  // namespace kernel
