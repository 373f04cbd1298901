// Gliding-box counts of the recurrences, from block scans of the point list.
//
// For a box side s the boxes at one column position c0 cover the strip of columns c0 ... c0 +
// s - 1. u[r] counts the recurrences of row r in the strip, and M[r0] = u[r0] + ... + u[r0 + s
// - 1] is the box at rows r0 ... r0 + s - 1. Moving the strip one column on adds the new
// column's points to u and takes those of the column that leaves it (s columns back) away; the
// running sums of M and M^2 over the rows are then the strip's share of the totals. A point
// changes at most s entries of M, so a column with few points is updated point by point, and
// one with many by summing u again.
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

namespace engine {

namespace {

// Pairs per block scan: one block's points are held at a time (4 bytes a point), and the
// threads meet once a block.
constexpr int64_t kPairsPerBlock = int64_t{1} << 24;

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
    for (const column_block& b : blocks_) {
      if (c >= b.begin && c < b.end) {
        const int64_t k = c - b.begin;
        count = b.offset[k + 1] - b.offset[k];
        return b.rows.data() + b.offset[k];
      }
    }
    count = 0;
    return nullptr;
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

// The running counts of one box side s over the box rows r0 in [a, b): u[r - a] counts the
// strip's recurrences in row r for r in [a, b + s - 1), m[r0 - a] the box at r0.
//
// A symmetric plot (RP, JRP) has M(c0, r0) = M(r0, c0): the strip at c0 keeps only the rows
// r0 >= c0 (the floor), and counts each box below the diagonal twice and the one on it once.
// The rows under the floor are never read again.
class box_band {
 public:
  box_band(int64_t n, int64_t s, int64_t a, int64_t b, bool symmetric)
      : s_(s), a_(a), b_(b), top_(std::min(n, b + s - 1)), symmetric_(symmetric), floor_(a),
        u_(static_cast<size_t>(top_ - a), 0), m_(static_cast<size_t>(b - a), 0) {}

  int64_t side() const { return s_; }

  // The strip moves to column position c0 (negative while it fills): column `added` enters
  // it and `removed` leaves it (rows ascending; null: none).
  void step(int64_t c0, const int32_t* added, int64_t n_added, const int32_t* removed,
            int64_t n_removed) {
    if (symmetric_) {
      // (one row a step leaves the rows counted)
      for (; floor_ < std::min(c0, b_); ++floor_) {
        const int64_t m = m_at_floor();
        run_m_ -= static_cast<box_sum>(m);
        run_m2_ -= static_cast<box_sum>(m) * static_cast<box_sum>(m);
        if (!m_valid_ && floor_ + 1 < b_) {
          m_floor_ = m + u_[static_cast<size_t>(floor_ + s_ - a_)] - u_[static_cast<size_t>(floor_ - a_)];
        }
      }
      if (floor_ >= b_) return;
    }
    const int32_t* a0 = std::lower_bound(added, added + n_added, floor_);
    const int32_t* a1 = std::lower_bound(a0, added + n_added, top_);
    const int32_t* r0 = std::lower_bound(removed, removed + n_removed, floor_);
    const int32_t* r1 = std::lower_bound(r0, removed + n_removed, top_);
    const int64_t changes = (a1 - a0) + (r1 - r0);
    if (changes == 0) return;
    const bool by_points = changes * s_ < b_ - floor_;
    if (by_points && m_valid_) {
      for (const int32_t* p = a0; p < a1; ++p) add(*p, 1);
      for (const int32_t* p = r0; p < r1; ++p) add(*p, -1);
    } else {
      for (const int32_t* p = a0; p < a1; ++p) ++u_[static_cast<size_t>(*p - a_)];
      for (const int32_t* p = r0; p < r1; ++p) --u_[static_cast<size_t>(*p - a_)];
      // M itself is kept only where the next columns may want their points added to it.
      by_points ? resum() : sum_only();
    }
  }

  // The strip at c0 is complete: its boxes join the totals.
  void count(int64_t c0) {
    if (!symmetric_) {
      total_m_ += run_m_;
      total_m2_ += run_m2_;
      return;
    }
    if (c0 >= b_) return;
    total_m_ += 2 * run_m_;
    total_m2_ += 2 * run_m2_;
    if (c0 >= a_) {  // the box on the diagonal (at the floor), once
      const box_sum m = static_cast<box_sum>(m_at_floor());
      total_m_ -= m;
      total_m2_ -= m * m;
    }
  }

  box_sum total_m() const { return total_m_; }
  box_sum total_m2() const { return total_m2_; }

 private:
  int64_t m_at_floor() const { return m_valid_ ? m_[static_cast<size_t>(floor_ - a_)] : m_floor_; }

  // One point of row r enters (d = 1) or leaves (d = -1) the strip.
  void add(int64_t r, int d) {
    u_[static_cast<size_t>(r - a_)] += d;
    const int64_t lo = std::max(floor_, r - s_ + 1), hi = std::min(r, b_ - 1);
    if (lo > hi) return;
    int64_t sum = 0;
    for (int64_t k = lo - a_; k <= hi - a_; ++k) {
      sum += m_[static_cast<size_t>(k)];
      m_[static_cast<size_t>(k)] += d;
    }
    const box_sum len = static_cast<box_sum>(hi - lo + 1);
    // (M + 1)^2 - M^2 = 2M + 1 and M^2 - (M - 1)^2 = 2M - 1, summed over the boxes; the
    // unsigned sums wrap and come back.
    if (d > 0) {
      run_m_ += len;
      run_m2_ += 2 * static_cast<box_sum>(sum) + len;
    } else {
      run_m_ -= len;
      run_m2_ -= 2 * static_cast<box_sum>(sum) - len;
    }
  }

  // run_m_ and run_m2_: the sums of M(k) and M(k)^2 over k = from ... len - 1, with M(k) given
  // in order by small(k) (as a 64-bit value) while M < 2^32 (s < 2^16), else by big(k) (as a
  // box_sum). While M < 2^32 the squares are summed in 64 bits over runs of rows short
  // enough that the sum cannot overflow, and the runs' sums in 128 bits.
  template <typename Small, typename Big>
  void sum_boxes(int64_t from, int64_t len, Small small, Big big) {
    box_sum sm = 0, sm2 = 0;
    const double biggest = static_cast<double>(s_) * static_cast<double>(s_);
    if (biggest >= 4.2e9) {  // M^2 itself may not fit 64 bits
      for (int64_t k = from; k < len; ++k) {
        const box_sum v = big(k);
        sm += v;
        sm2 += v * v;
      }
    } else {
      const double fit = 1.8e19 / std::max(1.0, biggest * biggest);
      const int64_t run = fit >= static_cast<double>(len)
                              ? len
                              : std::max<int64_t>(1, static_cast<int64_t>(fit));
      for (int64_t k0 = from; k0 < len; k0 += run) {
        const int64_t k1 = std::min(len, k0 + run);
        uint64_t part = 0, part2 = 0;
        for (int64_t k = k0; k < k1; ++k) {
          const uint64_t v = small(k);
          part += v;
          part2 += v * v;
        }
        sm += part;
        sm2 += part2;
      }
    }
    run_m_ = sm;
    run_m2_ = sm2;
  }

  // M and its sums from u, from the floor on: M first, then its sums, in a loop the compiler
  // can vectorize.
  void resum() {
    const int64_t from = floor_ - a_, len = b_ - a_;
    int64_t m = 0;
    for (int64_t k = from; k < from + s_; ++k) m += u_[static_cast<size_t>(k)];
    int64_t* out = m_.data();
    const int32_t* u = u_.data();
    for (int64_t k = from; k + 1 < len; ++k) {
      out[k] = m;
      m += u[k + s_] - u[k];
    }
    out[len - 1] = m;
    sum_boxes(from, len, [out](int64_t k) { return static_cast<uint32_t>(out[k]); },
              [out](int64_t k) { return static_cast<box_sum>(out[k]); });
    m_valid_ = true;
  }

  // The sums of M from u, from the floor on, without keeping M (only its value at the floor).
  void sum_only() {
    const int64_t from = floor_ - a_, len = b_ - a_;
    int64_t m = 0;
    for (int64_t k = from; k < from + s_; ++k) m += u_[static_cast<size_t>(k)];
    m_floor_ = m;
    m_valid_ = false;
    const int32_t* u = u_.data();
    // (the values are asked for in order, once each: M moves on after each)
    const auto next = [&m, u, len, this](int64_t k) {
      const int64_t v = m;
      if (k + 1 < len) m += u[k + s_] - u[k];
      return v;
    };
    sum_boxes(from, len, [&next](int64_t k) { return static_cast<uint64_t>(next(k)); },
              [&next](int64_t k) { return static_cast<box_sum>(next(k)); });
  }

  int64_t s_, a_, b_, top_;
  bool symmetric_;
  int64_t floor_;  // the first row counted
  bool m_valid_ = true;  // m holds M from the floor on; else only m_floor_ does, at the floor
  int64_t m_floor_ = 0;
  std::vector<int32_t> u_;
  std::vector<int64_t> m_;
  box_sum run_m_ = 0, run_m2_ = 0;      // over the band's boxes of the strip
  box_sum total_m_ = 0, total_m2_ = 0;  // over the strips counted so far
};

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

// The counts of a group of sizes whose state is held together, in one leading pass; appends
// their rows to out.rows and the passes made to out.passes.
void count_group(const kernel::scan_input& whole, const std::vector<int64_t>& sizes,
                 lacunarity_result& out, int64_t block_width, size_t cache_bytes) {
  const int64_t n = whole.nvec;
  const int64_t width =
      block_width > 0 ? std::min(n, block_width) : std::min(n, std::max<int64_t>(64, kPairsPerBlock / n));
  block_stream lead(whole, width, cache_bytes, 1);
  int threads = whole.threads > 0 ? whole.threads : kernel::default_scan_threads();
  threads = std::max(1, threads);
  // Each side's box rows in bands, for the threads to share: a few tasks a thread, no band
  // much shorter than its side (each band sums s rows of its own to start a column).
  const int64_t per_side =
      std::max<int64_t>(1, (4 * static_cast<int64_t>(threads) + static_cast<int64_t>(sizes.size()) - 1) /
                               static_cast<int64_t>(sizes.size()));
  // The plot's lower half is its upper half mirrored; the rows and columns of its pairs
  // left out are the same vectors.
  const bool symmetric = whole.plottype != 1;
  std::vector<box_band> bands;
  std::vector<size_t> band_side;
  for (size_t k = 0; k < sizes.size(); ++k) {
    const int64_t positions = n - sizes[k] + 1;
    const int64_t count =
        std::max<int64_t>(1, std::min(per_side, positions / std::max<int64_t>(sizes[k], 1024)));
    for (int64_t q = 0; q < count; ++q) {
      bands.emplace_back(n, sizes[k], positions * q / count, positions * (q + 1) / count,
                         symmetric);
      band_side.push_back(k);
    }
  }
  // The trailing columns of each side: from the leading stream's blocks while they are held,
  // then from a stream of the side's own.
  std::vector<std::unique_ptr<block_stream>> own(sizes.size());
  std::vector<const block_stream*> trail(sizes.size(), &lead);
  threads = std::min<int>(threads, static_cast<int>(bands.size()));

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
    std::exception_ptr failure;
    // (a block of a small plot is counted faster than a team of threads is woken)
    const bool team = static_cast<double>(b1 - b0) * static_cast<double>(n) *
                          static_cast<double>(sizes.size()) >= 1e6;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (team)
    for (size_t j = 0; j < bands.size(); ++j) {
      try {
        box_band& band = bands[j];
        const block_stream* behind = trail[band_side[j]];
        const int64_t s = band.side();
        for (int64_t c = b0; c < b1; ++c) {
          int64_t na = 0, nr = 0;
          const int32_t* added = lead.column(c, na);
          const int32_t* removed = c >= s ? behind->column(c - s, nr) : nullptr;
          band.step(c - s + 1, added, na, removed, nr);
          if (c >= s - 1) band.count(c - s + 1);
        }
      } catch (...) {
#pragma omp critical(rp_lacunarity_failure)
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  out.passes += 1;
  for (const auto& o : own) out.passes += o ? 1 : 0;
  const size_t at = out.rows.size();
  for (size_t k = 0; k < sizes.size(); ++k) {
    lacunarity_row row;
    row.s = sizes[k];
    row.boxes = (n - sizes[k] + 1) * (n - sizes[k] + 1);
    out.rows.push_back(row);
  }
  for (size_t j = 0; j < bands.size(); ++j) {
    out.rows[at + band_side[j]].sum_m += bands[j].total_m();
    out.rows[at + band_side[j]].sum_m2 += bands[j].total_m2();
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
  // The counts of a size take 12 bytes a row (and the overlaps of its bands), twice that
  // counted: as many sizes as fit share a pass, the next ones take the next.
  std::vector<int64_t> group;
  double held = 0;
  for (size_t k = 0; k <= sizes.size(); ++k) {
    const double need = k < sizes.size() ? 12.0 * static_cast<double>(n + sizes[k]) * 2 : 0;
    if (!group.empty() && (k == sizes.size() || held + need > state_bytes)) {
      count_group(whole, group, out, block_width, cache_bytes);
      group.clear();
      held = 0;
    }
    if (k < sizes.size()) {
      group.push_back(sizes[k]);
      held += need;
    }
  }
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
    std::string problem;
    if (x == nullptr || nx == 0) {
      problem = "the series is empty";
    } else if (two_series && (y == nullptr || ny != nx)) {
      problem = y == nullptr ? "a cross or joint recurrence plot needs a second series"
                             : "length of input data series does not match";
    } else if (nx > static_cast<size_t>(std::numeric_limits<int64_t>::max())) {
      problem = "the series are longer than 2^63 values";
    } else {
      problem = validate(p, static_cast<int64_t>(nx), p.ncols);
    }
    if (problem.empty() && p.e < 0) {
      problem = "lacunarity counts recurrences, but a negative threshold asks for a distance "
                "plot, which has none";
    }
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }
    const int64_t nvec = static_cast<int64_t>(nx) / p.ncols - (p.m - 1) * p.t;
    if (count > 0 && (first < 0 || first > nvec - count)) {
      refuse(r, status::invalid_parameters,
             "the vectors " + std::to_string(first + 1) + " ... " + std::to_string(first + count) +
                 " are not all among the " + std::to_string(nvec) + " embedded vectors");
      return r;
    }
    const int64_t n = count > 0 ? count : nvec;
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

    const int64_t at = count > 0 ? first : 0;
    const prepared_series& s = plot.series;
    prepared_series part = s;
    part.x = s.x + at * p.ncols;
    part.y = s.y + at * p.ncols;
    part.nvec = n;
    part.missing_col = s.missing_col != nullptr ? s.missing_col + at : nullptr;
    part.missing_row = s.missing_row != nullptr ? s.missing_row + at : nullptr;
    kernel::scan_input in = kernel_input(plot.scan, part);
    in.progress = nullptr;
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
