// The scan of a plot with a fixed amount of nearest neighbours (FAN): each column its own
// threshold, the float just above the K-th smallest distance among the pairs the column counts
// (the Theiler window and the pairs left out by missing values not among them). A column that
// counts fewer than K pairs holds all of them.
//
// One pass: each column's distances are computed once, into a buffer of nvec floats, its
// threshold chosen from them (nth_element on a copy of the counted ones) and the column walked
// as engine/plot_walk.h walks it. The plot is not symmetric, so its diagonal lines are counted
// on every diagonal, each line once. The workers take contiguous blocks of columns and keep
// the runs of every diagonal that cross a block's edges; the blocks are joined in order after
// the columns, so the results do not depend on the thread count. No array of nvec^2 entries:
// per worker about 25 bytes a vector.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/plot_walk.h"
#include "engine/worker_counts.h"
#include "kernel/scan_kernel.h"
#include "rp/rp.h"

using plot_counts::worker_counts;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The float just above the k-th smallest of the first n values of `buf` (reordered), or
// infinity when there are fewer than k: then every one of them is below it.
float column_threshold(std::vector<float>& buf, int64_t n, int64_t k) {
  if (n < k) return kInf;
  std::nth_element(buf.begin(), buf.begin() + (k - 1), buf.begin() + n);
  return std::nextafter(buf[static_cast<size_t>(k - 1)], kInf);
}

// One block of columns [b0, b1): its scan state and what the join needs. Diagonal d = column -
// row of the block has index q = d + nvec - 1 - b0 (0 ... b1 - b0 + nvec - 2).
struct block_state {
  int64_t b0 = 0, b1 = 0;
  worker_counts counts;
  std::vector<float> points;
  std::vector<float> dx, dy, chosen;  // a column's distances (x, and y under JRP), the counted
  std::vector<unsigned char> recurs;  // a column's recurrences
  std::vector<int64_t> run, head;     // per diagonal: the open run, the run through its first cell
  std::vector<unsigned char> open;    // per diagonal: every cell so far recurs (the head is open)
  int64_t short_columns = 0;
};

// The distances of column k to every row: dist(x_k, x_i), under CRP dist(x_k, y_i), under JRP
// both series' own.
void column_values(const kernel::scan_input& in, int64_t k, block_state& b) {
  const float* rows = in.plottype == CRP ? in.y : in.x;
  kernel::column_distances(in.normtype, in.m, in.t, in.ncols, in.x + k * in.ncols, rows, in.nvec,
                           b.dx.data());
  if (in.plottype == JRP)
    kernel::column_distances(in.normtype, in.m, in.t, in.ncols, in.y + k * in.ncols, in.y,
                             in.nvec, b.dy.data());
}

// The threshold of column k from one series' distances `d`: the rows it counts are those
// outside the Theiler window, not left out, with a distance that is a number (an infinite
// distance counts as none: no threshold is above it). False when they are fewer than K.
bool choose(const kernel::scan_input& in, const missing_mask& mask, int64_t k,
            const std::vector<float>& d, std::vector<float>& chosen, float& threshold) {
  int64_t n = 0;
  for (int64_t i = 0; i < in.nvec; ++i) {
    const int64_t off = i - k;
    if ((off >= in.w || -off >= in.w) && !mask.row(i) && std::isfinite(d[i])) chosen[n++] = d[i];
  }
  threshold = column_threshold(chosen, n, in.fan);
  return n >= in.fan;
}

// Column k: its threshold(s), its recurrences, its column walk and its diagonal cells.
void scan_column(const kernel::scan_input& in, const missing_mask& mask, int64_t k, bool counts,
                 block_state& b) {
  const int64_t nvec = in.nvec;
  std::fill(b.recurs.begin(), b.recurs.end(), 0);
  if (!mask.column(k)) {
    column_values(in, k, b);
    float ex = 0, ey = 0;
    bool full = choose(in, mask, k, b.dx, b.chosen, ex);
    if (in.plottype == JRP) full = choose(in, mask, k, b.dy, b.chosen, ey) && full;
    if (!full) ++b.short_columns;
    for (int64_t i = 0; i < nvec; ++i) {
      bool r = !mask.row(i) && ex > b.dx[i];
      if (in.plottype == JRP) r = r && ey > b.dy[i];
      b.recurs[i] = r;
    }
  }
  const auto recurs = [&b](int64_t i, float&) { return b.recurs[i] != 0; };
  walk_column_cells(in, mask, k, recurs, b.counts, b.points);
  if (!counts) return;
  // Row i lies on diagonal d = k - i; rows go up, diagonals down.
  const int64_t base = k + nvec - 1 - b.b0;
  for (int64_t i = 0; i < nvec; ++i) {
    const size_t q = static_cast<size_t>(base - i);
    const int64_t off = k - i;
    if (b.recurs[i] && (off >= in.w || -off >= in.w)) {
      ++b.run[q];
    } else if (b.open[q]) {
      b.head[q] = b.run[q];
      b.open[q] = 0;
      b.run[q] = 0;
    } else if (b.run[q] > 0) {
      b.counts.add(&kernel::scan_output::histL, b.run[q], 1);
      b.run[q] = 0;
    }
  }
}

// The lines of every diagonal, the blocks joined in order: a run open at a block's end goes on
// into the next block's head.
void join_diagonals(const std::vector<block_state>& blocks, int64_t nvec, kernel::scan_output& out) {
  std::vector<int64_t> carry(static_cast<size_t>(2 * nvec), 0);
  const auto line = [&out](int64_t length) {
    if (length > 0) ++out.histL[static_cast<size_t>(length)];
  };
  for (const block_state& b : blocks) {
    for (size_t q = 0; q < b.run.size(); ++q) {
      int64_t& c = carry[static_cast<size_t>(b.b0) + q];
      if (b.open[q]) {
        c += b.run[q];  // a run through every cell of the block
      } else {
        line(c + b.head[q]);
        c = b.run[q];
      }
    }
  }
  for (int64_t c : carry) line(c);
}

}  // namespace

void kernel::fan_scan(const kernel::scan_input& in, kernel::scan_output& out) {
  const int64_t nvec = in.nvec;
  const bool block = in.block_begin != 0 || in.block_end >= 0;
  const bool counts = !block;
  const int64_t size = counts ? std::max<int64_t>(nvec, 0) + 2 : 2;
  for (auto* h : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2})
    h->assign(static_cast<size_t>(size), 0);
  out.points.clear();
  out.npoints = 0;
  out.short_columns = 0;
  out.cancelled = false;
  if (in.m < 1 || in.t < 1 || in.ncols < 1 || nvec < 1 || in.fan < 1) return;

  const int64_t first = block ? std::clamp<int64_t>(in.block_begin, 0, nvec) : 0;
  const int64_t last = block ? (in.block_end < 0 ? nvec : std::clamp(in.block_end, first, nvec))
                             : nvec;
  if (block) {
    out.block_begin = first;
    out.block_end = last;
  }
  const missing_mask mask(in);
  const int threads = std::max(1, in.threads > 0 ? in.threads : kernel::default_scan_threads());
  const int64_t nblocks = std::max<int64_t>(1, std::min<int64_t>(threads, last - first));
  std::vector<block_state> blocks(static_cast<size_t>(nblocks));
  const size_t n = static_cast<size_t>(nvec);
  for (int64_t j = 0; j < nblocks; ++j) {
    block_state& b = blocks[static_cast<size_t>(j)];
    b.b0 = first + (last - first) * j / nblocks;
    b.b1 = first + (last - first) * (j + 1) / nblocks;
    b.counts.take(counts, size, out);
    b.dx.resize(n);
    b.chosen.resize(n);
    b.recurs.resize(n);
    if (in.plottype == JRP) b.dy.resize(n);
    if (counts) {
      const size_t diagonals = static_cast<size_t>(b.b1 - b.b0 + nvec - 1);
      b.run.assign(diagonals, 0);
      b.head.assign(diagonals, 0);
      b.open.assign(diagonals, 1);
    }
  }

  // Progress: the frame due before column v (a multiple of nvec / 100) is drawn once v columns
  // have ended, in order, as the reference scan draws them.
  const int64_t step = std::max<int64_t>(nvec / 100, 1);
  std::mutex drawing;
  int64_t done = 0, next_frame = 0;
  std::atomic<bool> cancelled{false};
  const auto column_ended = [&]() {
    if (block || in.progress == nullptr) return;
    std::lock_guard<std::mutex> lock(drawing);
    ++done;
    while (next_frame < nvec && next_frame <= done) {
      kernel::report_progress(in, next_frame, nvec);
      next_frame += step;
    }
  };
  if (!block && in.progress != nullptr) {
    kernel::report_progress(in, 0, nvec);
    next_frame = step;
  }

#pragma omp parallel for num_threads(threads) schedule(static, 1)
  for (int64_t j = 0; j < nblocks; ++j) {
    block_state& b = blocks[static_cast<size_t>(j)];
    for (int64_t k = b.b0; k < b.b1; ++k) {
      if (cancelled.load(std::memory_order_relaxed)) break;
      if (in.cancel != nullptr && in.cancel->load(std::memory_order_relaxed)) {
        cancelled.store(true);
        break;
      }
      scan_column(in, mask, k, counts, b);
      column_ended();
    }
  }
  for (const block_state& b : blocks) {
    out.npoints += b.counts.npoints;
    out.short_columns += b.short_columns;
  }
  if (cancelled.load()) {
    out.cancelled = true;
    return;
  }
  for (block_state& b : blocks) {
    out.points.insert(out.points.end(), b.points.begin(), b.points.end());
    std::vector<float>().swap(b.points);
  }
  if (!counts) return;
  kernel::report_progress(in, nvec, nvec);
  for (const block_state& b : blocks) b.counts.add_to(out);
  join_diagonals(blocks, nvec, out);
}
