// The column sweep: distance plots, point lists, and cross plots and block scans on several
// threads, whole columns in column order.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <omp.h>

#include <cstdint>

#include "kernel/column_walk.h"
#include "kernel/diagonal_runs.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_support.h"
#include "kernel/norm_keys.h"
#include "kernel/scan_control.h"
#include "kernel/scan_kernel.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

// The state a column sweep's worker holds per vector: its diagonal block (a recurrence plot),
// and with diagonal points their counts.
constexpr double kThreadDiagBytes = 14;
constexpr double kThreadPointBytes = 4;
inline double thread_diag_bytes(const scan_input& in) {
  return kThreadDiagBytes + (in.diagonal_points ? kThreadPointBytes : 0);
}

/// What a worker of the column sweep needs, taken before the workers start (an exception
/// cannot leave the parallel region, and the caller reports an allocation failure).
struct column_worker {
  worker_hists h;  // taken from the sweep's arena
  buffer<uint64_t> bits_a, bits_b;
  buffer<float> values;
  buffer<int32_t> transitions;
  buffer<int64_t> diag_starts, diag_ends;
  void reset(int64_t n, int64_t nwords, bool values_needed, bool diagonals) {
    bits_a.reset(static_cast<size_t>(nwords) + 1);
    bits_b.reset(static_cast<size_t>(nwords) + 1);
    values.reset(values_needed ? static_cast<size_t>(n + 64) : 0);
    transitions.reset(static_cast<size_t>(64 * kWalkWords + kPosRoom));
    diag_starts.reset(diagonals ? static_cast<size_t>(kDiagRoom) : 0);
    diag_ends.reset(diagonals ? static_cast<size_t>(kDiagRoom) : 0);
  }
};

// The distance plot's diagonal k (its own pass: the threshold applies to the diagonals alone),
// 64 points a word, into the worker's line counts.
// Its recurrence points go to points[k] (points may be null: not counted).
template <int NORM, int PLOT>
void distance_diagonal(const scan_ctx& s, int64_t n, int64_t k, known_bits known, worker_hists& h,
                       int64_t* points) {
  const int64_t len = n - k;
  diag_runs r{n, 0, &h};
  int64_t count = 0;
  if (known != known_bits::computed) {
    r.len = known == known_bits::all ? len : 0;
    count = r.len;
  } else {
    for (int64_t j0 = 0; j0 < len; j0 += 64) {
      const int cnt = static_cast<int>(min64(64, len - j0));
      const uint64_t bits = rec_bits<NORM, PLOT, false>(s, j0 + k, j0) & low_bits(cnt);
      count += __builtin_popcountll(bits);
      r.add(bits, cnt);
    }
  }
  r.finish();
  if (points != nullptr) points[k] = count;
}

// The workers' point lists, in worker order (column order), into the output.
inline void join_points(buffer<point_list>& lists, int threads, scan_output& out) {
  size_t floats = 0;
  for (int worker = 0; worker < threads; ++worker) floats += lists[worker].size();
  reserve_scan_points(out, floats);
  for (int worker = 0; worker < threads; ++worker) {
    append_scan_points(out, lists[worker].data(), lists[worker].size());
    lists[worker].release();
  }
}

/// The column sweep of the columns `cols` on up to `all_threads` workers (see scan_kernel.cpp).
template <int NORM, int PLOT>
void scan_columns(const scan_input& in, const scan_ctx& s, scan_output& out,
                  const scan_block& cols, int all_threads) {
  const int64_t n = in.nvec;
  const int64_t kb = cols.begin, ke = cols.end;
  const bool block = cols.block;
  const double budget = scan_state_budget(in);
  // Point lists and distance plots stay here on as many workers as the budget holds (at least
  // one): a worker holds a diagonal block (a recurrence plot), two bit columns and, for the
  // distance plot's point list, a column of values.
  const double worker_bytes =
      static_cast<double>(n) * ((in.distplot ? 0.25 : thread_diag_bytes(in)) + (in.distplot && in.store_points ? 4 : 0));
  const int threads = workers_within(budget, worker_bytes, all_threads);  // (n >= 1: bytes > 0)
  const int64_t w = in.w;
  const int64_t kmin = max64(w, 0);
  const int64_t nwords = (n + 63) / 64;

  // The bits known without distances: a distance plot's columns take every pair, its
  // diagonals apply the threshold.
  const known_bits diag_known = bits_without_distances<NORM>(s.p, in.e);
  const known_bits column_known = in.distplot ? known_bits::all : diag_known;
  const bool want_values = in.distplot && in.store_points;
  // In a recurrence plot the diagonals are the upper triangle of the column bits; a distance
  // plot keeps the threshold test only on the diagonals, so they get a pass of their own.
  const bool derive_diag = !in.distplot;

  // A block counts the diagonals that start in its columns whole (distance plot) or keeps
  // the runs open at its edges (recurrence plot).
  const int64_t dmin = max64(kmin, kb);
  double diag_work = 0;
  if (!derive_diag)
    for (int64_t k = dmin; k < ke; ++k) diag_work += static_cast<double>(n - k);
  progress prog(in, n, diag_work + static_cast<double>(n) * static_cast<double>(ke - kb));
  cancel_watch cancel(in.cancel);

  buffer<point_list> thread_points(static_cast<size_t>(threads));
  buffer<diag_block> blocks(derive_diag ? static_cast<size_t>(threads) : 0);
  int nblocks = 0;
  const scan_histograms total = reset_scan_output(out, n);
  const scan_edges edges = block ? reset_scan_edges(out, n, kb, ke, derive_diag) : scan_edges{};
  int64_t* const points = reset_diag_points(out, n, in.diagonal_points);
  int64_t npoints = 0;

  buffer<column_worker> workers(static_cast<size_t>(threads));
  for (int worker = 0; worker < threads; ++worker) workers[worker].reset(n, nwords, want_values, derive_diag);
  arena sizing;
  for (int worker = 0; worker < threads; ++worker) workers[worker].h.take(sizing, n, total);
  arena mem(sizing.used());
  for (int worker = 0; worker < threads; ++worker) workers[worker].h.take(mem, n, total);
  for (int worker = 0; worker < (derive_diag ? threads : 0); ++worker)
    blocks[worker].allocate(n, points != nullptr);
  std::atomic<bool> out_of_memory{false};

#pragma omp parallel num_threads(threads)
  {
    const int tid = omp_get_thread_num(), nt = omp_get_num_threads();
    const bool master = tid == 0;
    if (master) {
      nblocks = nt;
      prog.draw(false);
    }
    column_worker& wk = workers[tid];
    worker_hists& h = wk.h;
    uint64_t* cur = wk.bits_a.data();
    uint64_t* prev = wk.bits_b.data();
    float* const values = wk.values.data();

    if (!derive_diag) {
#pragma omp for schedule(dynamic, 8) nowait
      for (int64_t k = dmin; k < ke; ++k) {
        if (cancel.stop()) continue;
        distance_diagonal<NORM, PLOT>(s, n, k, diag_known, h, points);
        prog.add(n - k);
        if (master) prog.draw(false);
      }
    }

    // Contiguous column blocks in thread order: the point lists join in column order.
    const int64_t k0 = kb + (ke - kb) * tid / nt, k1 = kb + (ke - kb) * (tid + 1) / nt;
    point_list* pts = in.store_points ? &thread_points[tid] : nullptr;
    diag_block* B = derive_diag ? &blocks[tid] : nullptr;
    if (B) {
      B->begin(k0, k1);
      if (k0 > 0 && k0 < k1) {
        column_bits<NORM, PLOT>(s, k0 - 1, n, column_known, prev);
        diag_open(prev, kmin, *B);
      }
    }
    try {
      for (int64_t k = k0; k < k1 && !out_of_memory.load(std::memory_order_relaxed); ++k) {
        if (cancel.stop()) break;
        column_bits<NORM, PLOT>(s, k, n, column_known, cur);
        if (want_values)
          for (int64_t i0 = 0; i0 < n; i0 += 64) column_values<NORM, PLOT>(s, k, i0, &values[i0]);
        column_events(cur, n, k, w, h, pts, want_values ? values : nullptr,
                      wk.transitions.data());
        if (B && points != nullptr)
          diag_column<false, true>(cur, k, kmin, n, *B, h, wk.diag_starts.data(),
                                   wk.diag_ends.data());
        else if (B)
          diag_column(cur, k, kmin, n, *B, h, wk.diag_starts.data(),
                      wk.diag_ends.data());
        uint64_t* const done = cur;
        cur = prev;
        prev = done;
        prog.add(n);
        if (master) prog.draw(false);
      }
    } catch (...) {  // the point list outgrew memory
      out_of_memory.store(true);
    }
    if (B && k0 < k1) diag_close(kmin, *B);
  }
  // (after the workers: they add long lengths to the same histograms meanwhile)
  for (int worker = 0; worker < threads; ++worker) workers[worker].h.add_to(total, npoints);
  out.npoints = npoints;
  if (out_of_memory.load()) {
    for (int worker = 0; worker < threads; ++worker) thread_points[worker].release();
    throw_scan_out_of_memory();
  }
  if (cancel.seen()) {
    out.cancelled = true;
    return;
  }
  if (derive_diag && !block) diag_merge(blocks.data(), nblocks, kmin, n, total.L, points);
  if (derive_diag && block) diag_fold(blocks.data(), nblocks, kmin, n, total.L, edges, points);
  prog.draw(true);
  report_progress(in, static_cast<long>(n), static_cast<long>(n));

  if (in.store_points) join_points(thread_points, threads, out);
}

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
