// The point sweep: the point list of a block of columns and nothing else (scan_input's
// points_only), for the writers' point passes, which scan a plot a few columns at a time
// after its measures are known.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
//
// What the other sweeps do per block besides the points (the workers' histograms and
// diagonal state, each as long as the series, zeroed and merged) grows with the series; a
// point pass takes about nvec / 2^22 ... nvec^2 / 2^22 blocks, so that cost grew with the cube
// of the series. Here a block costs its pairs and its points: each worker takes a contiguous
// range of the block's columns, and their lists join in column order.
#pragma once

#include <omp.h>

#include <cstdint>

#include "kernel/column_walk.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

template <int NORM, int PLOT>
void scan_point_columns(const scan_input& in, const scan_ctx& s, scan_output& out) {
  const int64_t n = in.nvec;
  const scan_block cols = scan_block_of(in, n);
  const int64_t kb = cols.begin, ke = cols.end;
  const bool block = cols.block;
  // A worker holds a column's bits and, for a distance plot, its values: as many workers as the
  // caller's budget for such state holds (at least one), as the column sweep has it.
  const int threads = workers_within(scan_state_budget(in),
                                     static_cast<double>(n + 64) * (in.distplot ? 4.125 : 0.125),
                                     scan_threads(in));
  const int64_t w = in.w;
  const int64_t nwords = (n + 63) / 64;

  // The bits known without distances (every pair of a distance plot is a point).
  const known_bits column_known =
      in.distplot ? known_bits::all : bits_without_distances<NORM>(s.p, in.e);

  reset_scan_output(out, 0);  // (no histograms: only the points are asked for)
  if (block) {
    out.block_begin = kb;
    out.block_end = ke;
  }
  progress prog(in, n, static_cast<double>(n) * static_cast<double>(ke - kb));
  cancel_watch cancel(in.cancel);

  buffer<point_list> lists(static_cast<size_t>(threads));
  buffer<buffer<uint64_t>> bits(static_cast<size_t>(threads));
  buffer<buffer<float>> values(static_cast<size_t>(threads));
  for (int worker = 0; worker < threads; ++worker) {
    bits[worker].reset(static_cast<size_t>(nwords) + 1);
    values[worker].reset(in.distplot ? static_cast<size_t>(n + 64) : 0);
  }
  std::atomic<bool> out_of_memory{false};

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    if (tid == 0) prog.draw(false);
    uint64_t* const col = bits[tid].data();
    float* const vals = in.distplot ? values[tid].data() : nullptr;
    point_list& pts = lists[tid];
    // Contiguous column ranges in thread order: the lists join in column order.
    const int64_t k0 = kb + (ke - kb) * tid / nt, k1 = kb + (ke - kb) * (tid + 1) / nt;
    try {
      for (int64_t k = k0; k < k1 && !out_of_memory.load(std::memory_order_relaxed); ++k) {
        if (cancel.stop()) break;
        column_bits<NORM, PLOT>(s, k, n, column_known, col);
        if (vals)
          for (int64_t i0 = 0; i0 < n; i0 += 64) column_values<NORM, PLOT>(s, k, i0, &vals[i0]);
        // The rows of the Theiler window, lo ... hi, are no points (as the column walk has it).
        int64_t lo = n, hi = n - 1;
        if (w > 0) {
          lo = k - w + 1 < 0 ? 0 : k - w + 1;
          hi = w >= n ? n - 1 : min64(n - 1, k + w - 1);
        }
        for (int64_t wi = 0; wi < nwords; ++wi) {
          uint64_t word = col[wi];
          if (word == 0) continue;
          const int64_t i0 = 64 * wi;
          if (lo <= i0 + 63 && hi >= i0) word &= ~bit_range(lo - i0, hi - i0);
          for (; word; word &= word - 1) {
            const int64_t i = i0 + __builtin_ctzll(word);
            push_point(pts, k, i, vals ? vals[i] : 1.0f);
          }
        }
        prog.add(n);
        if (tid == 0) prog.draw(false);
      }
    } catch (...) {  // the point list outgrew memory
      out_of_memory.store(true);
    }
  }
  if (out_of_memory.load()) {
    for (int worker = 0; worker < threads; ++worker) lists[worker].release();
    throw_scan_out_of_memory();
  }
  if (cancel.seen()) {
    out.cancelled = true;
    return;
  }
  size_t floats = 0;
  for (int worker = 0; worker < threads; ++worker) floats += lists[worker].size();
  reserve_scan_points(out, floats);
  for (int worker = 0; worker < threads; ++worker) {
    append_scan_points(out, lists[worker].data(), lists[worker].size());
    lists[worker].release();
  }
  out.npoints = static_cast<int64_t>(floats / 3);
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
