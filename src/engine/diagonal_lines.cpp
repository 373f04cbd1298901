// Border lines and the skeleton of a plot from its pairs, diagonal by diagonal (see
// diagonal_lines.h). The recurrence of a pair is the reference scan's: the distances of
// norms.cpp, the rule e > distance, the larger distance of the two series under JRP, the pairs
// left out by skip_missing. The skeleton's pass takes the recurrences of 64 consecutive pairs
// of a diagonal at a time from the kernel (kernel::diagonal_recurrences: the same sums, the
// threshold on the Euclidean sum of squares as the scan applies it).
#include "engine/diagonal_lines.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "engine/pair_values.h"
#include "engine/plot_walk.h"
#include "kernel/scan_kernel.h"

namespace engine {

namespace {

// Cells of a diagonal whose recurrences are computed at once.
constexpr int64_t kChunk = 512;

// The cells of the plot by diagonal and position.
struct diagonal_reader {
  const kernel::scan_input& in;
  pair_values src;
  missing_mask mask;
  float bound;  // what a norm's sum stays below when the pair recurs (EUCLIDEAN, MAX, MIN)

  explicit diagonal_reader(const kernel::scan_input& input)
      : in(input), src{input}, mask(input),
        bound(input.normtype == EUCLIDEAN ? square_bound(input.e) : input.e) {}

  static int64_t column(int64_t d, int64_t q) { return d >= 0 ? q + d : q; }
  static int64_t row(int64_t d, int64_t q) { return d >= 0 ? q : q - d; }

  bool recurs(int64_t d, int64_t q) const {
    const int64_t k = column(d, q), i = row(d, q);
    return !mask.column(k) && !mask.row(i) && src.recurs(k, i);
  }

  // Bit j of words[j / 64] = recurs(d, q + j) for j < count <= kChunk, the bits past count 0.
  void recurrences(int64_t d, int64_t q, int64_t count, uint64_t* words) const {
    const int64_t k = column(d, q), i = row(d, q);
    const int norm = in.normtype;
    if (norm == EUCLIDEAN || norm == MAX || norm == MIN) {
      const int nc = in.ncols;
      const float* rows = in.plottype == CRP ? in.y : in.x;
      // Under JRP the larger distance recurs: dx below e, and dy not at or above it (a NaN dy
      // lets dx decide, as pair_values::recurs has it).
      const bool joint = in.plottype == JRP;
      kernel::diagonal_recurrences(in.kernel, norm, in.x + k * nc, rows + i * nc,
                                   joint ? in.y + k * nc : nullptr,
                                   joint ? in.y + i * nc : nullptr, count, in.m, in.t * nc, nc,
                                   bound, words);
    } else {
      for (int64_t w = 0; w * 64 < count; ++w) words[w] = 0;
      for (int64_t j = 0; j < count; ++j)
        if (src.recurs(k + j, i + j)) words[j / 64] |= uint64_t{1} << (j % 64);
    }
    if (mask.col_marks != nullptr || mask.row_marks != nullptr)
      for (int64_t j = 0; j < count; ++j)
        if (mask.column(k + j) || mask.row(i + j)) words[j / 64] &= ~(uint64_t{1} << (j % 64));
  }
};

// The diagonals a counting rule walks, in order: d = first ... last without those inside the
// Theiler window.
struct diagonal_set {
  int64_t nvec = 0, w = 0;
  line_counting rule = line_counting::upper_twice;

  int64_t first() const { return rule == line_counting::upper_twice ? 0 : -(nvec - 1); }
  int64_t last() const { return nvec - 1; }
  bool walked(int64_t d) const { return std::llabs(d) >= w; }
  int64_t cells(int64_t d) const { return nvec - std::llabs(d); }
  int64_t weight(int64_t length) const {
    return rule == line_counting::upper_twice && length != nvec ? 2 : 1;
  }
};

// Plots of fewer vectors are walked on one thread: starting the workers would cost more.
constexpr int64_t kSerialBelow = 1024;

int threads_of(const params& p, int64_t nvec) {
  if (nvec < kSerialBelow) return 1;
  return p.threads > 0 ? p.threads : kernel::default_scan_threads();
}

bool cancelled(const params& p) {
  return p.cancel != nullptr && p.cancel->load(std::memory_order_relaxed);
}

// A line of the skeleton's clusters, the best of a cluster so far.
struct line {
  int64_t length = 0, d = 0, q = 0;
};

// Longer wins; of equally long lines the first in diagonal order, then by position.
bool better(const line& a, const line& b) {
  if (a.length != b.length) return a.length > b.length;
  return a.d != b.d ? a.d < b.d : a.q < b.q;
}

struct run {
  int64_t first = 0, last = 0;  // positions, both in the run
};

// The runs of recurrences of diagonal d, read off its words by the ends of runs of bits. They
// are written through a pointer of this function's own, and the vector learns its length once
// at the end: the vectors of the ring's slots lie side by side, and a push_back a run would
// write the line that the neighbouring slots' workers read.
void diagonal_runs(const diagonal_reader& r, int64_t d, int64_t cells, std::vector<run>& runs) {
  // (the slot's runs of the diagonal before are written over, and the vector grows when full)
  if (runs.size() < 64) runs.resize(64);
  run* out = runs.data();
  size_t used = 0, room = runs.size();
  const auto add = [&](int64_t first, int64_t last) {
    if (used == room) {
      runs.resize(2 * room);
      out = runs.data();
      room = runs.size();
    }
    out[used].first = first;
    out[used].last = last;
    ++used;
  };
  uint64_t words[kChunk / 64];
  int64_t open = -1;  // first cell of the run going on, or -1
  for (int64_t q = 0; q < cells; q += kChunk) {
    const int64_t count = std::min(kChunk, cells - q);
    r.recurrences(d, q, count, words);
    for (int64_t w = 0; w * 64 < count; ++w) {
      const uint64_t bits = words[w];
      if (bits == (open < 0 ? uint64_t{0} : ~uint64_t{0})) continue;  // nothing ends here
      const int64_t base = q + w * 64, n = std::min<int64_t>(64, count - w * 64);
      int64_t at = 0;
      while (at < n) {
        // The next bit that ends what goes on: a recurrence outside a run, a gap inside one.
        const uint64_t rest = (open < 0 ? bits : ~bits) >> at;
        if (rest == 0) break;
        at += __builtin_ctzll(rest);
        if (at >= n) break;
        if (open < 0) {
          open = base + at;
        } else {
          add(open, base + at - 1);
          open = -1;
        }
      }
    }
  }
  if (open >= 0) add(open, cells - 1);
  runs.resize(used);
}

// The clusters still open at the diagonal walked last, joined with the next one's runs.
class cluster_join {
 public:
  cluster_join(const diagonal_set& set, std::vector<int64_t>& histL, std::vector<border_line>& border)
      : set_(set), histL_(histL), border_(border) {}

  // The runs of diagonal d, the diagonals being given in increasing order.
  void add(int64_t d, const std::vector<run>& runs) {
    if (d != last_d_ + 1) finish_all();
    const size_t k = best_.size(), c = runs.size();
    parent_.resize(k + c);
    node_best_.resize(k + c);
    has_run_.assign(k + c, 0);
    for (size_t i = 0; i < k + c; ++i) parent_[i] = i;
    for (size_t i = 0; i < k; ++i) node_best_[i] = best_[i];
    for (size_t b = 0; b < c; ++b)
      node_best_[k + b] = line{runs[b].last - runs[b].first + 1, d, runs[b].first};

    // Run a of diagonal d - 1 touches run b of d when b meets a's positions shifted by the
    // neighbours: [a.first - 1, a.last] above the main diagonal, [a.first, a.last + 1] below.
    const int64_t lo = d - 1 >= 0 ? -1 : 0, hi = d - 1 >= 0 ? 0 : 1;
    size_t i = 0;
    for (size_t b = 0; b < c; ++b) {
      while (i < prev_.size() && prev_[i].last + hi < runs[b].first) ++i;
      for (size_t j = i; j < prev_.size() && prev_[j].first + lo <= runs[b].last; ++j)
        unite(label_[j], k + b);
    }
    for (size_t b = 0; b < c; ++b) has_run_[find(k + b)] = 1;
    for (size_t i2 = 0; i2 < k; ++i2) {
      const size_t root = find(i2);
      if (has_run_[root] == 0) {
        emit(node_best_[root]);
        has_run_[root] = 2;  // emitted
      }
    }
    // The clusters open now, numbered afresh.
    remap_.assign(k + c, kNone);
    best_.clear();
    label_.resize(c);
    for (size_t b = 0; b < c; ++b) {
      const size_t root = find(k + b);
      if (remap_[root] == kNone) {
        remap_[root] = best_.size();
        best_.push_back(node_best_[root]);
      }
      label_[b] = remap_[root];
    }
    prev_ = runs;
    last_d_ = d;
  }

  void finish_all() {
    for (const line& l : best_) emit(l);
    best_.clear();
    prev_.clear();
    label_.clear();
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  size_t find(size_t a) {
    while (parent_[a] != a) {
      parent_[a] = parent_[parent_[a]];
      a = parent_[a];
    }
    return a;
  }
  void unite(size_t a, size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (better(node_best_[b], node_best_[a])) node_best_[a] = node_best_[b];
    parent_[b] = a;
  }
  void emit(const line& l) {
    const int64_t weight = set_.weight(l.length);
    histL_[static_cast<size_t>(l.length)] += weight;
    const bool starts = l.q == 0, ends = l.q + l.length == set_.cells(l.d);
    if (starts || ends) border_.push_back({l.length, weight, starts && ends});
  }

  const diagonal_set& set_;
  std::vector<int64_t>& histL_;
  std::vector<border_line>& border_;
  int64_t last_d_ = -(int64_t{1} << 62);
  std::vector<run> prev_;
  std::vector<size_t> label_;  // cluster of each run of prev_
  std::vector<line> best_;     // the longest line of each open cluster
  std::vector<size_t> parent_, remap_;
  std::vector<line> node_best_;
  std::vector<unsigned char> has_run_;
};

}  // namespace

line_counting scan_line_counting(const params& p) {
  return p.kind == CRP && p.lines == cross_lines::every ? line_counting::every_diagonal
                                                        : line_counting::upper_twice;
}

bool find_border_lines(const params& p, const prepared_series& s, line_counting rule,
                       std::vector<border_line>& lines) {
  lines.clear();
  const kernel::scan_input in = kernel_input(p, s);
  const diagonal_reader reader(in);
  const diagonal_set set{s.nvec, std::max<int64_t>(p.w, 0), rule};
  const int64_t first = set.first(), count = s.nvec > 0 ? set.last() - first + 1 : 0;
  // Per diagonal the recurrences from its first cell on, and from its last cell back.
  std::vector<int64_t> head(static_cast<size_t>(std::max<int64_t>(count, 0)), 0);
  std::vector<int64_t> tail(head.size(), 0);
  std::atomic<bool> stop{false};
#pragma omp parallel for num_threads(threads_of(p, s.nvec)) schedule(dynamic, 64)
  for (int64_t at = 0; at < count; ++at) {
    const int64_t d = first + at;
    if (!set.walked(d) || stop.load(std::memory_order_relaxed)) continue;
    if (cancelled(p)) stop = true;
    const int64_t cells = set.cells(d);
    int64_t a = 0, b = 0;
    while (a < cells && reader.recurs(d, a)) ++a;
    if (a < cells)
      while (reader.recurs(d, cells - 1 - b)) ++b;  // stops at cell a at the latest
    head[static_cast<size_t>(at)] = a;
    tail[static_cast<size_t>(at)] = b;
  }
  if (stop) return false;
  for (int64_t at = 0; at < count; ++at) {
    const int64_t cells = set.cells(first + at), a = head[static_cast<size_t>(at)];
    const int64_t b = tail[static_cast<size_t>(at)];
    if (a == cells) {
      lines.push_back({a, set.weight(a), true});
      continue;
    }
    if (a > 0) lines.push_back({a, set.weight(a), false});
    if (b > 0) lines.push_back({b, set.weight(b), false});
  }
  return true;
}

void correct_border(border_correction c, const std::vector<border_line>& lines,
                    std::vector<int64_t>& histL) {
  if (c == border_correction::none) return;
  const border_line* kept = nullptr;
  if (c == border_correction::longest)
    for (const border_line& l : lines)
      if (kept == nullptr || l.length > kept->length) kept = &l;
  for (const border_line& l : lines) {
    if (&l == kept || (c == border_correction::censi && !l.both_ends)) continue;
    histL[static_cast<size_t>(l.length)] -= l.weight;
  }
}

bool skeleton_lines(const params& p, const prepared_series& s, line_counting rule,
                    std::vector<int64_t>& histL, std::vector<border_line>& border) {
  const int64_t n = std::max<int64_t>(s.nvec, 0);
  histL.assign(static_cast<size_t>(n + 2), 0);
  border.clear();
  if (n == 0) return true;
  const kernel::scan_input in = kernel_input(p, s);
  const diagonal_reader reader(in);
  const diagonal_set set{n, std::max<int64_t>(p.w, 0), rule};
  const int threads = threads_of(p, n);
  const int64_t first = set.first(), count = set.last() - first + 1;

  // The workers take the diagonals in order and put each one's runs into a ring of slots; the
  // diagonals ready in order are joined by whichever worker finds the join free. A worker waits
  // for its slot while the diagonal that held it before is not joined yet (the next diagonal to
  // join is never waiting, so the join always moves on).
  const int64_t ring = 16 * static_cast<int64_t>(threads);
  std::vector<std::vector<run>> runs(static_cast<size_t>(ring));
  std::unique_ptr<std::atomic<int64_t>[]> ready(new std::atomic<int64_t>[static_cast<size_t>(ring)]);
  for (int64_t r = 0; r < ring; ++r) ready[r].store(-1);
  std::atomic<int64_t> next{0}, joined{0};
  std::atomic<bool> stop{false}, failed{false};
  std::mutex join_lock, wait_lock;
  std::condition_variable slot_free;
  cluster_join join(set, histL, border);
  const auto next_ready = [&] {
    const int64_t at = joined.load();
    return at < count && ready[at % ring].load() == at;
  };
  const auto join_ready = [&] {
    do {
      std::unique_lock<std::mutex> hold(join_lock, std::try_to_lock);
      if (!hold.owns_lock()) return;  // the holder looks again after it lets go
      try {
        for (int64_t at = joined.load(); at < count && ready[at % ring].load() == at; ++at) {
          if (set.walked(first + at)) join.add(first + at, runs[static_cast<size_t>(at % ring)]);
          joined.store(at + 1);
        }
      } catch (...) {
        failed = stop = true;
      }
      hold.unlock();
      { std::lock_guard<std::mutex> wake(wait_lock); }
      slot_free.notify_all();
    } while (next_ready() && !stop);
  };
  const auto walk = [&] {
    for (;;) {
      const int64_t at = next.fetch_add(1);
      if (at >= count || stop) break;
      if (cancelled(p)) {
        stop = true;
        { std::lock_guard<std::mutex> wake(wait_lock); }
        slot_free.notify_all();
        break;
      }
      if (joined.load() <= at - ring) {
        std::unique_lock<std::mutex> wait(wait_lock);
        slot_free.wait(wait, [&] { return joined.load() > at - ring || stop; });
      }
      if (stop) break;
      std::vector<run>& mine = runs[static_cast<size_t>(at % ring)];
      try {
        if (set.walked(first + at))
          diagonal_runs(reader, first + at, set.cells(first + at), mine);
        else
          mine.clear();
      } catch (...) {
        failed = stop = true;
        { std::lock_guard<std::mutex> wake(wait_lock); }
        slot_free.notify_all();
        break;
      }
      ready[at % ring].store(at);
      join_ready();
    }
  };
  const auto work = [&] {
    try {
      walk();
    } catch (...) {  // (a lock or a wait that failed)
      failed = stop = true;
      slot_free.notify_all();
    }
  };
  // Plain threads, which sleep while they wait for a slot (OpenMP's would spin).
  std::vector<std::thread> team;
  try {
    for (int k = 1; k < threads; ++k) team.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the numbers do not depend on how many.
  }
  work();
  for (std::thread& t : team) t.join();
  if (failed) throw std::bad_alloc();
  if (stop) return false;
  join_ready();  // (the last ones, when the worker that made them found the join held)
  join.finish_all();
  return true;
}

bool correct_diagonal_lines(const params& p, const prepared_series& s, std::vector<int64_t>& histL) {
  if ((!p.skeleton && p.border == border_correction::none) || s.distplot || s.nvec < 1) return true;
  const line_counting rule = scan_line_counting(p);
  std::vector<border_line> lines;
  if (p.skeleton) {
    std::vector<int64_t> skeleton;
    if (!skeleton_lines(p, s, rule, skeleton, lines)) return false;
    histL = std::move(skeleton);
  } else if (!find_border_lines(p, s, rule, lines)) {
    return false;
  }
  correct_border(p.border, lines, histL);
  return true;
}

}  // namespace engine
