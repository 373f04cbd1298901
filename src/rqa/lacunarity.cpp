// Gliding-box counts of the recurrences, from block scans of the point list.
//
// For a box side s the boxes at one column position c0 cover the strip of columns c0 ... c0 +
// s - 1, and M[r0] is the box at rows r0 ... r0 + s - 1 of the strip. Moving the strip one
// column on, column c0 + s enters it and column c0 leaves: M[r0] changes by the points of the
// one less those of the other in the rows r0 ... r0 + s - 1, so only the s box rows up to
// each such point change. Points less than s rows apart share those rows: each cluster of
// them is moved in one pass, its changes read off a running count of its points, and the
// strip's sums of M and M^2 move with M, in loops the compiler vectorizes. The strip's sums,
// added up over its positions, are the totals.
//
// The box rows are cut into pieces for the threads afresh for each block of columns: a piece
// moves only its own rows of M, and the sums are exact integers, so the totals do not depend
// on the cut or on the threads.
#include "rqa/lacunarity.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "engine/scan_summary.h"
#include "engine/sub_plot.h"

namespace engine {

namespace {

// Pairs per block scan: a block's points are held while they are recent (4 bytes a point, 12
// while the scan gives them), and the threads meet once a block: few meetings keep a thread
// that the system holds back from holding up the others for long.
constexpr int64_t kPairsPerBlock = int64_t{1} << 26;

// Indices of the point list are floats: exact up to 2^24.
constexpr int64_t kMaxVectors = int64_t{1} << 24;

struct scan_cancelled : std::exception {};

// The recurrences of the columns [begin, end): the rows of column c are
// rows[offset[c - begin]] ... rows[offset[c - begin + 1] - 1].
struct column_block {
  int64_t begin = 0, end = 0;
  std::vector<int64_t> offset;
  std::vector<int32_t> rows;
  size_t bytes() const { return offset.size() * sizeof(int64_t) + rows.size() * sizeof(int32_t); }
};

// The blocks of `width` columns of one plot, scanned in order from any block on; keeps the
// recent ones while they take at most `budget` bytes (and at least `keep` of them).
class block_stream {
 public:
  block_stream(const kernel::scan_input& in, int64_t width, size_t budget, size_t keep)
      : in_(in), width_(width), budget_(budget), keep_(keep) {
    in_.store_points = true;
    in_.points_only = true;
    in_.progress = nullptr;  // (the counting reports the progress of the passes)
  }

  // Scans on until the block of column c is held (from that block on when the stream has not
  // started yet); false when c lies before the oldest block still held.
  bool reach(int64_t c) {
    if (blocks_.empty() && next_ == 0) next_ = (c / width_) * width_;
    while (!covers_from_front(c) && next_ < in_.nvec && (blocks_.empty() || blocks_.back().end <= c))
      scan_next();
    return covers_from_front(c);
  }

  // The rows of column c, which a reach(c) returning true has made available.
  const int32_t* column(int64_t c, int64_t& count) const {
    // (the blocks held follow each other)
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), c,
                               [](int64_t v, const column_block& b) { return v < b.begin; });
    if (it == blocks_.begin() || c >= (--it)->end) {
      count = 0;
      return nullptr;
    }
    const int64_t k = c - it->begin;
    count = it->offset[k + 1] - it->offset[k];
    return it->rows.data() + it->offset[k];
  }

  int64_t scans() const { return scans_; }

 private:
  bool covers_from_front(int64_t c) const {
    return !blocks_.empty() && c >= blocks_.front().begin && c < blocks_.back().end;
  }

  void scan_next() {
    kernel::scan_input in = in_;
    in.block_begin = next_;
    in.block_end = std::min(in_.nvec, next_ + width_);
    kernel::scan_output out;
    kernel::run_scan(in, out);
    ++scans_;
    if (out.cancelled) throw scan_cancelled();
    column_block b;
    b.begin = in.block_begin;
    b.end = in.block_end;
    // An engine without block scans (the reference scan) gives the whole plot at once.
    if (out.block_end != in.block_end || out.block_begin != in.block_begin) {
      b.begin = 0;
      b.end = in_.nvec;
    }
    next_ = b.end;
    const size_t count = out.points.size() / 3;
    b.offset.assign(static_cast<size_t>(b.end - b.begin) + 1, 0);
    for (size_t i = 0; i < count; ++i) {
      const int64_t col = static_cast<int64_t>(out.points[3 * i]) - 1;
      ++b.offset[static_cast<size_t>(col - b.begin) + 1];
    }
    for (size_t k = 1; k < b.offset.size(); ++k) b.offset[k] += b.offset[k - 1];
    b.rows.resize(count);
    std::vector<int64_t> at(b.offset.begin(), b.offset.end() - 1);
    for (size_t i = 0; i < count; ++i) {
      const int64_t col = static_cast<int64_t>(out.points[3 * i]) - 1;
      b.rows[static_cast<size_t>(at[static_cast<size_t>(col - b.begin)]++)] =
          static_cast<int32_t>(out.points[3 * i + 1]) - 1;
    }
    // The bands find their rows by bisection: each column's rows ascending (the scans give
    // them so; a column that is not is sorted).
    for (size_t k = 0; k + 1 < b.offset.size(); ++k) {
      int32_t* first = b.rows.data() + b.offset[k];
      int32_t* last = b.rows.data() + b.offset[k + 1];
      if (!std::is_sorted(first, last)) std::sort(first, last);
    }
    held_ += b.bytes();
    blocks_.push_back(std::move(b));
    while (blocks_.size() > keep_ && held_ > budget_) {
      held_ -= blocks_.front().bytes();
      blocks_.pop_front();
    }
  }

  kernel::scan_input in_;
  int64_t width_;
  size_t budget_, keep_;
  std::deque<column_block> blocks_;
  int64_t next_ = 0;  // first column not scanned yet
  size_t held_ = 0;
  int64_t scans_ = 0;
};

// The box rows a ... b - 1 of one side, for the columns of one block: the part of the totals
// that their boxes add.
struct piece {
  size_t side = 0;
  int64_t a = 0, b = 0;
  box_sum sum_m = 0, sum_m2 = 0;
};

// Columns of a plot of few vectors are counted by one thread: the team costs more.
constexpr double kTeamWork = 1e6;

// A piece takes at most this many box rows (its M and the cluster counts stay in the caches).
constexpr int64_t kPieceRows = int64_t{1} << 15;

// M of every box row of a side, at the strip as it stands. Small sides (s < 2^16, so M < 2^32)
// keep M in 32 bits; the others in 64.
struct side_counts {
  int64_t s = 0;
  std::vector<uint32_t> small;
  std::vector<uint64_t> big;
  box_sum sum_m = 0, sum_m2 = 0;  // the totals over the strips counted so far
};

constexpr int64_t kSmallSide = int64_t{1} << 16;

// The sums of M and M^2 over the rows [from, to).
template <typename Count>
void sum_rows(const Count* m, int64_t from, int64_t to, int64_t s, box_sum& s1, box_sum& s2) {
  s1 = 0;
  s2 = 0;
  if constexpr (sizeof(Count) == 8) {
    for (int64_t k = from; k < to; ++k) {
      s1 += static_cast<box_sum>(m[k]);
      s2 += static_cast<box_sum>(m[k]) * static_cast<box_sum>(m[k]);
    }
  } else {
    // M^2 < s^4 < 2^64: summed in 64 bits over runs short enough not to overflow.
    const double biggest = static_cast<double>(s) * static_cast<double>(s);
    const int64_t run =
        std::max<int64_t>(1, static_cast<int64_t>(std::min(1.8e19 / (biggest * biggest), 1e9)));
    for (int64_t k0 = from; k0 < to; k0 += run) {
      const int64_t k1 = std::min(to, k0 + run);
      uint64_t part = 0, part2 = 0;
      for (int64_t k = k0; k < k1; ++k) {
        const uint64_t v = m[k];
        part += v;
        part2 += v * v;
      }
      s1 += part;
      s2 += part2;
    }
  }
}

// M[k] += D[k - x0 + s] - D[k - x0] for k in [x0, x1], and the sums of M and M^2 move with it.
template <typename Count>
void move_rows(Count* m, const int32_t* d, int64_t x0, int64_t x1, int64_t s, box_sum& s1,
               box_sum& s2) {
  if constexpr (sizeof(Count) == 8) {
    for (int64_t k = x0; k <= x1; ++k) {
      const int64_t change = d[k - x0 + s] - d[k - x0];
      const box_sum m0 = static_cast<box_sum>(m[k]);
      m[k] = static_cast<Count>(static_cast<int64_t>(m[k]) + change);
      const box_sum m1 = static_cast<box_sum>(m[k]);
      s1 += m1 - m0;
      s2 += m1 * m1 - m0 * m0;
    }
  } else {
    // |change| <= s and |M1^2 - M0^2| = |change| (M0 + M1) <= 2 s^3: 32-bit sums of the
    // changes and 64-bit sums of the squares' changes over runs that cannot overflow; the
    // unsigned sums wrap and come back.
    const double sd = static_cast<double>(s);
    const int64_t run = std::max<int64_t>(
        1, static_cast<int64_t>(std::min(4.6e18 / (2 * sd * sd * sd + 1), 1.0e9 / sd)));
    for (int64_t k0 = x0; k0 <= x1; k0 += run) {
      const int64_t k1 = std::min(x1 + 1, k0 + run);
      uint32_t part = 0;
      uint64_t part2 = 0;
      Count* mm = m + k0;
      const int32_t* lo = d + (k0 - x0);
      const int32_t* hi = lo + s;
      const int64_t len = k1 - k0;
      for (int64_t k = 0; k < len; ++k) {
        const uint32_t change = static_cast<uint32_t>(hi[k] - lo[k]);
        const uint32_t m0 = mm[k];
        const uint32_t m1 = m0 + change;
        mm[k] = m1;
        part += change;
        part2 += static_cast<uint64_t>(m1) * m1 - static_cast<uint64_t>(m0) * m0;
      }
      s1 += static_cast<box_sum>(static_cast<int64_t>(static_cast<int32_t>(part)));
      s2 += static_cast<box_sum>(static_cast<int64_t>(part2));
    }
  }
}

// The strip of side s takes column `added` in and lets `removed` go (rows ascending, only
// those in [f, b + s - 1)): the rows [f, b) of M move. A point changes the boxes of the s rows
// up to its own; points less than s rows apart share those rows, and each such cluster is
// moved in one pass, from a running count of its points (d: room for b - f + s + 1 values).
template <typename Count>
void move_strip(Count* m, int64_t s, int64_t f, int64_t b, const int32_t* added,
                const int32_t* added_end, const int32_t* removed, const int32_t* removed_end,
                int32_t* d, box_sum& s1, box_sum& s2) {
  while (added < added_end || removed < removed_end) {
    const int64_t first = removed == removed_end || (added < added_end && *added <= *removed)
                              ? *added
                              : *removed;
    const int64_t x0 = std::max(f, first - s + 1);
    int64_t pos = x0, last = first;
    int32_t count = 0;
    for (;;) {
      const bool add = added < added_end && (removed == removed_end || *added <= *removed);
      if (!add && removed == removed_end) break;
      const int64_t row = add ? *added : *removed;
      if (row > last + s) break;
      if (row == pos) {
        d[pos - x0] = count;
      } else if (row > pos) {
        std::fill(d + (pos - x0), d + (row - x0) + 1, count);
      }
      if (add) {
        ++count;
        ++added;
      } else {
        --count;
        ++removed;
      }
      pos = row + 1;
      last = row;
    }
    const int64_t x1 = std::min(last, b - 1);
    if (pos <= x1 + s) std::fill(d + (pos - x0), d + (x1 + s - x0) + 1, count);
    move_rows(m, d, x0, x1, s, s1, s2);
  }
}

// Counts the piece over the columns [b0, b1): the strip of side s at c0 = c - s + 1 takes
// column c of `lead` in and lets column c - s of `behind` go. A symmetric plot counts the box
// rows r0 >= c0 only (the floor), each below the diagonal twice and the one on it once; the
// rows under the floor are never read again.
template <typename Count>
void count_piece(Count* m, int64_t s, bool symmetric, piece& pc, int64_t b0, int64_t b1,
                 const block_stream& lead, const block_stream& behind, std::vector<int32_t>& d) {
  const int64_t a = pc.a, b = pc.b;
  int64_t f = symmetric ? std::max(a, b0 - s + 1) : a;
  if (f >= b) return;
  if (d.size() < static_cast<size_t>(b - f + s + 1)) d.resize(static_cast<size_t>(b - f + s + 1));
  box_sum s1 = 0, s2 = 0;  // over the rows [f, b) of the strip
  sum_rows(m, f, b, s, s1, s2);
  box_sum t1 = 0, t2 = 0;
  for (int64_t c = b0; c < b1; ++c) {
    const int64_t c0 = c - s + 1;
    if (symmetric) {
      for (; f < std::min(c0, b); ++f) {
        s1 -= static_cast<box_sum>(m[f]);
        s2 -= static_cast<box_sum>(m[f]) * static_cast<box_sum>(m[f]);
      }
      if (f >= b) break;
    }
    int64_t na = 0, nr = 0;
    const int32_t* added = lead.column(c, na);
    const int32_t* removed = c >= s ? behind.column(c - s, nr) : nullptr;
    const int32_t* a0 = std::lower_bound(added, added + na, f);
    const int32_t* a1 = std::lower_bound(a0, added + na, b + s - 1);
    const int32_t* r0 = std::lower_bound(removed, removed + nr, f);
    const int32_t* r1 = std::lower_bound(r0, removed + nr, b + s - 1);
    move_strip(m, s, f, b, a0, a1, r0, r1, d.data(), s1, s2);
    if (c0 < 0) continue;
    if (!symmetric) {
      t1 += s1;
      t2 += s2;
      continue;
    }
    t1 += 2 * s1;
    t2 += 2 * s2;
    if (c0 >= a) {  // the box on the diagonal (at the floor), once
      const box_sum v = static_cast<box_sum>(m[c0]);
      t1 -= v;
      t2 -= v * v;
    }
  }
  pc.sum_m += t1;
  pc.sum_m2 += t2;
}
}  // namespace

std::string box_sum_text(box_sum v) {
  if (v == 0) return "0";
  std::string digits;
  while (v > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

double lacunarity_row::mean() const {
  return boxes > 0 ? static_cast<double>(sum_m) / static_cast<double>(boxes)
                   : std::numeric_limits<double>::quiet_NaN();
}

double lacunarity_row::lacunarity() const {
  if (sum_m == 0) return std::numeric_limits<double>::quiet_NaN();
  const double m = static_cast<double>(sum_m);
  return static_cast<double>(boxes) * static_cast<double>(sum_m2) / (m * m);
}

std::vector<int64_t> default_box_sizes(int64_t nvec) {
  std::vector<int64_t> sizes;
  for (int64_t s = 2; s <= nvec / 10; s *= 2) sizes.push_back(s);
  return sizes;
}

std::string check_box_sizes(const std::vector<int64_t>& sizes, int64_t nvec) {
  if (sizes.empty()) {
    return "no box size: the default sizes 2, 4, 8, ... go up to a tenth of the " +
           std::to_string(nvec) + " embedded vectors, which is below 2; give the sizes";
  }
  for (int64_t s : sizes) {
    if (s < 1 || s > nvec) {
      return "box size " + std::to_string(s) + " is not within 1 ... " + std::to_string(nvec) +
             ", the embedded vectors of the plot";
    }
  }
  return "";
}

namespace {

// Progress of the counting: columns done of all the passes' columns, about a hundred reports
// and a last one when all are done.
struct progress_meter {
  const kernel::scan_input* in = nullptr;
  long done = 0, total = 0, shown = -1;
  void advance(long columns) {
    done += columns;
    const long percent = total > 0 ? done * 100 / total : 100;
    if (percent == shown || done == total) return;
    shown = percent;
    kernel::report_progress(*in, done, total);
  }
};

// The counts of a group of sizes whose state is held together, in one leading pass; appends
// their rows to out.rows and the passes made to out.passes.
void count_group(const kernel::scan_input& whole, const std::vector<int64_t>& sizes,
                 lacunarity_result& out, int64_t block_width, size_t cache_bytes,
                 progress_meter& meter) {
  const int64_t n = whole.nvec;
  const int64_t width =
      block_width > 0 ? std::min(n, block_width) : std::min(n, std::max<int64_t>(64, kPairsPerBlock / n));
  block_stream lead(whole, width, cache_bytes, 1);
  int threads = whole.threads > 0 ? whole.threads : kernel::default_scan_threads();
  threads = std::max(1, threads);
  // The plot's lower half is its upper half mirrored; the rows and columns of its pairs
  // left out are the same vectors.
  const bool symmetric = whole.plottype != 1;
  std::vector<side_counts> sides(sizes.size());
  for (size_t k = 0; k < sizes.size(); ++k) {
    side_counts& side = sides[k];
    side.s = sizes[k];
    const size_t rows = static_cast<size_t>(n - side.s + 1);
    side.s < kSmallSide ? side.small.assign(rows, 0) : side.big.assign(rows, 0);
  }
  // The trailing columns of each side: from the leading stream's blocks while they are held,
  // then from a stream of the side's own.
  std::vector<std::unique_ptr<block_stream>> own(sizes.size());
  std::vector<const block_stream*> trail(sizes.size(), &lead);
  std::vector<piece> pieces;

  for (int64_t b0 = 0; b0 < n; b0 += width) {
    const int64_t b1 = std::min(n, b0 + width);
    lead.reach(b0);
    for (size_t k = 0; k < sizes.size(); ++k) {
      const int64_t first = b0 - sizes[k], last = b1 - 1 - sizes[k];
      if (last < 0) continue;
      const int64_t from = std::max<int64_t>(first, 0);
      if (!own[k] && lead.reach(from)) continue;
      if (!own[k]) {
        own[k] = std::make_unique<block_stream>(whole, width, 0, 2);
        trail[k] = own[k].get();
      }
      own[k]->reach(from);
      own[k]->reach(last);
    }
    // The box rows the block's columns move, in pieces: a few a thread, the largest sides
    // (the most work a row) first.
    pieces.clear();
    const auto lowest = [&](size_t k) {
      return symmetric ? std::max<int64_t>(0, b0 - sizes[k] + 1) : 0;
    };
    int64_t rows = 0;
    for (size_t k = 0; k < sizes.size(); ++k)
      rows += std::max<int64_t>(0, n - sizes[k] + 1 - lowest(k));
    const int64_t chunk =
        std::max<int64_t>(256, std::min(kPieceRows, rows / (4 * static_cast<int64_t>(threads)) + 1));
    for (size_t k = sizes.size(); k-- > 0;) {
      const int64_t end = n - sizes[k] + 1;
      // (a piece reads the points of s - 1 rows beyond its own: at least 8 s rows a piece)
      const int64_t rows_of_piece = std::max(chunk, 8 * sizes[k]);
      for (int64_t a = lowest(k); a < end; a += rows_of_piece) {
        piece pc;
        pc.side = k;
        pc.a = a;
        pc.b = std::min(end, a + rows_of_piece);
        pieces.push_back(pc);
      }
    }
    std::exception_ptr failure;
    // (a block of a small plot is counted faster than a team of threads is woken)
    const bool team = static_cast<double>(b1 - b0) * static_cast<double>(rows) >= kTeamWork;
    const int team_size = std::max(1, std::min<int>(threads, static_cast<int>(pieces.size())));
#pragma omp parallel num_threads(team_size) if (team)
    {
      std::vector<int32_t> counts;  // a cluster's running count of points
#pragma omp for schedule(dynamic, 1)
      for (size_t j = 0; j < pieces.size(); ++j) {
        try {
          piece& pc = pieces[j];
          side_counts& side = sides[pc.side];
          const block_stream& behind = *trail[pc.side];
          if (side.s < kSmallSide) {
            count_piece(side.small.data(), side.s, symmetric, pc, b0, b1, lead, behind, counts);
          } else {
            count_piece(side.big.data(), side.s, symmetric, pc, b0, b1, lead, behind, counts);
          }
        } catch (...) {
#pragma omp critical(rp_lacunarity_failure)
          if (!failure) failure = std::current_exception();
        }
      }
    }
    if (failure) std::rethrow_exception(failure);
    for (const piece& pc : pieces) {
      sides[pc.side].sum_m += pc.sum_m;
      sides[pc.side].sum_m2 += pc.sum_m2;
    }
    meter.advance(static_cast<long>(b1 - b0));
  }
  out.passes += 1;
  for (const auto& o : own) out.passes += o ? 1 : 0;
  for (const side_counts& side : sides) {
    lacunarity_row row;
    row.s = side.s;
    row.boxes = (n - side.s + 1) * (n - side.s + 1);
    row.sum_m = side.sum_m;
    row.sum_m2 = side.sum_m2;
    out.rows.push_back(row);
  }
}

}  // namespace

void count_boxes(const kernel::scan_input& whole, const std::vector<int64_t>& sizes, lacunarity_result& out,
                 int64_t block_width, size_t cache_bytes, double state_bytes) {
  const int64_t n = whole.nvec;
  out.nvec = n;
  out.rows.clear();
  out.passes = 0;
  if (n < 1) return;
  // The counts of a size take 4 bytes a row (8 from 2^16 on), twice that counted: as many
  // sizes as fit share a pass, the next ones take the next.
  std::vector<std::vector<int64_t>> groups;
  double held = 0;
  for (int64_t s : sizes) {
    const double need = (s < kSmallSide ? 4.0 : 8.0) * static_cast<double>(n) * 2;
    if (groups.empty() || held + need > state_bytes) {
      groups.emplace_back();
      held = 0;
    }
    groups.back().push_back(s);
    held += need;
  }
  progress_meter meter;
  meter.in = &whole;
  meter.total = static_cast<long>(n) * static_cast<long>(groups.size());
  for (const std::vector<int64_t>& group : groups)
    count_group(whole, group, out, block_width, cache_bytes, meter);
  kernel::report_progress(whole, meter.total, meter.total);
}

namespace {

void refuse(lacunarity_result& r, status code, const std::string& message) {
  r.code = code;
  r.message = message;
  r.rows.clear();
}

}  // namespace

lacunarity_result lacunarity(const params& p, const float* x, size_t nx, const float* y,
                             size_t ny, const std::vector<int64_t>& sizes, int64_t first,
                             int64_t count) {
  lacunarity_result r;
  try {
    const bool two_series = p.kind != RP;
    sub_plot_size size;
    std::string problem = sub_plot_problem("lacunarity", p, x, nx, y, ny, first, count, size);
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }
    const int64_t nvec = size.nvec, n = size.n;
    if (n > kMaxVectors) {
      refuse(r, status::invalid_parameters,
             "lacunarity allows at most 16777216 embedded vectors; these data give " +
                 std::to_string(n));
      return r;
    }
    const std::vector<int64_t> used = sizes.empty() ? default_box_sizes(n) : sizes;
    problem = check_box_sizes(used, n);
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }

    prepared_plot plot;
    prepare_plot(p, x, nx, two_series ? y : nullptr, ny, nvec, plot);
    if (plot.patterns_warning) r.warnings.emplace_back(order_patterns_warning());

    const prepared_series part = sub_series(plot.series, count > 0 ? first : 0, n, p.ncols);
    kernel::scan_input in = kernel_input(plot.scan, part);
    count_boxes(in, used, r);
  } catch (const scan_cancelled&) {
    refuse(r, status::cancelled, "the scan was cancelled");
  } catch (const std::bad_alloc&) {
    refuse(r, status::out_of_memory, "out of memory");
  } catch (const std::exception& ex) {
    refuse(r, status::failed, ex.what());
  } catch (...) {
    refuse(r, status::failed, "the scan failed");
  }
  return r;
}

}  // namespace engine
