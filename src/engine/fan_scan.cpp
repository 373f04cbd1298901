// The scan of a plot with a fixed amount of nearest neighbours (FAN): each column its own
// threshold, the float just above the K-th smallest distance among the pairs the column counts
// (the Theiler window and the pairs left out by missing values not among them). A column that
// counts fewer than K pairs holds all of them.
//
// One pass over the columns. A column's K-th distance comes, where it can, from a band of rows:
// the rows ordered once in strips (see sorted_rows), those whose first and last terms lie near
// the column vector's (within a little more than the last column's K-th distance, widened
// until K counted rows fall below it), whose distances are computed (see band_kth: exact, as
// no row outside the band can be as near); else from the distances of every row, into a
// buffer of nvec floats, by a selection among the counted values a sample brackets. Distances
// are the scan's own (pair_distance's steps). The column is then walked from its recurrent rows
// alone, by the rules of engine/plot_walk.h (a column with left-out pairs by its walk itself).
// The plot is not symmetric, so its diagonal lines are counted on every diagonal, each line
// once, from the recurrent rows of each column and the one before. The workers take contiguous
// blocks of columns and keep the runs of every diagonal that cross a block's edges; the blocks
// are joined
// in order after the columns, so the results do not depend on the thread count. No array of
// nvec^2 entries: the ordered rows take 12 + 4 m ncols bytes a vector (each series' under JRP),
// each worker about 90 bytes a vector (the column's distances, band and rows, and a run and a
// head per diagonal).
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/plot_walk.h"
#include "engine/worker_counts.h"
#include "kernel/scan_kernel.h"
#include "rp/rp.h"

using plot_counts::worker_counts;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Plots of fewer vectors choose their thresholds among all counted values at once.
constexpr int64_t kSampledFrom = 8192;
// The values a column's sample holds (about).
constexpr int64_t kSample = 2048;
// Scans of fewer columns take every row of each column (ordering the rows would cost more).
constexpr int64_t kBandColumns = 64;
// Rows a strip of sorted_rows holds (an eighth of the rows of smaller plots).
constexpr int64_t kStripRows = 512;

// Room for n values, written before they are read: unlike a vector's, its pages are only
// touched as far as the values reach.
template <typename T>
struct room {
  std::unique_ptr<T[]> values;
  void resize(size_t n) { values.reset(new T[n]); }
  T* data() const { return values.get(); }
  T& operator[](size_t i) const { return values[i]; }
  void swap(room& other) { values.swap(other.values); }
};

// One block of columns [b0, b1): its scan state and what the join needs. Diagonal d = column -
// row of the block has index q = d + nvec - 1 - b0 (0 ... b1 - b0 + nvec - 2).
struct block_state {
  int64_t b0 = 0, b1 = 0;
  worker_counts counts;
  std::vector<float> points;
  std::vector<float> dx, dy;            // a column's distances (x, and y under JRP)
  std::vector<float> chosen, sample;    // the values a threshold is selected from
  room<float> bucket;            // the values of one bucket (see select_below)
  std::vector<uint32_t> counted;        // the values of each bucket (see select_below)
  std::vector<float> band;              // the distances of a band of rows (see sorted_rows)
  std::vector<int64_t> at;              // the band's rows
  std::vector<int64_t> near;            // the rows of the band's entries below its reach
  room<float> near_distance;     // and their distances (see band_kth)
  std::vector<std::pair<int64_t, int64_t>> ranges;  // the band's ranges of positions
  int64_t nnear = 0;
  std::vector<const float*> terms;      // the band's terms
  std::vector<uint64_t> bits;           // a column's recurrent rows, one bit each
  float guess_x = kInf, guess_y = kInf;  // the last column's K-th distances
  room<int64_t> rows;            // a column's recurrent rows, increasing (nrows of them)
  int64_t nrows = 0;
  room<int64_t> lines, previous;  // its rows outside the Theiler window, and the last one's
  int64_t nlines = 0, nprevious = 0;
  std::vector<unsigned char> recurs;    // marks of `rows` (with missing values)
  // Per diagonal: the open run (after the last column, the run open at the block's end); the
  // run through its first cell in the block (0: none); whether one run covers all its cells in
  // the block.
  std::vector<int64_t> run, head;
  std::vector<unsigned char> full;
  int64_t short_columns = 0;
};

// Buckets of select_below, and the values from which it buckets them.
constexpr int64_t kBuckets = 2048;
constexpr int64_t kBucketedFrom = 512;

// The k-th smallest (k from 1) of the n values v, each in [0, r) (a distance of the three
// norms, -0 counted as 0), exactly as nth_element finds it. The values are bucketed by their
// bit patterns' distance below r's, 2^13 patterns a bucket (1/1024 of a binade; the last
// bucket takes all the lower ones): most of a column's near values lie within a binade below
// r, and the k-th among the largest few. Then a selection among the values of the bucket that
// holds the k-th.
float select_below(float* v, int64_t n, int64_t k, float r, std::vector<uint32_t>& counted,
                   const room<float>& bucket) {
  if (n < kBucketedFrom) {
    std::nth_element(v, v + (k - 1), v + n);
    return v[k - 1];
  }
  const auto key = [](float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u & 0x7fffffffu;
  };
  const int64_t top = key(r);
  const auto at = [top, &key](float x) {
    return std::min<int64_t>((top - key(x)) >> 13, kBuckets - 1);
  };
  counted.assign(static_cast<size_t>(kBuckets), 0);
  for (int64_t i = 0; i < n; ++i) ++counted[static_cast<size_t>(at(v[i]))];
  // From the largest values down: the k-th smallest is the (n - k + 1)-th largest.
  const int64_t rank = n - k + 1;
  int64_t above = 0, q = 0;
  while (above + counted[static_cast<size_t>(q)] < rank) above += counted[static_cast<size_t>(q++)];
  int64_t m = 0;
  float* into = bucket.data();
  for (int64_t i = 0; i < n; ++i) {
    into[m] = v[i];
    m += at(v[i]) == q;
  }
  const int64_t j = m - (rank - above);  // its place from the bucket's smallest
  std::nth_element(into, into + j, into + m);
  return into[j];
}

// Which rows a column counts for its threshold: those outside the Theiler window and not left
// out. Copied into each loop, so that the compiler keeps it in registers.
struct row_rule {
  const unsigned char* lost;  // missing_row, or null
  int64_t w;
  explicit row_rule(const kernel::scan_input& in) : lost(in.missing_row), w(in.w) {}
  bool left_out(int64_t i) const { return lost != nullptr && lost[i] != 0; }
  bool counts(int64_t k, int64_t i) const {
    const int64_t off = i - k;
    return (off >= w || -off >= w) && !left_out(i);
  }
};

// The k-th smallest of the counted finite values of column `col`'s distances `d`, exactly:
// a strided sample of d brackets it, one pass keeps the counted values inside the bracket, and
// a selection among those finds it; where the bracket misses, a selection among all counted
// values. False when fewer than K values are counted.
bool kth_distance(const kernel::scan_input& in, int64_t col,
                  const std::vector<float>& d, block_state& b, float& kth) {
  const int64_t n = in.nvec, k = in.fan;
  float lo = -kInf, hi = kInf;
  if (n >= kSampledFrom) {
    b.sample.clear();
    for (int64_t i = 0; i < n; i += n / kSample)
      if (std::isfinite(d[i])) b.sample.push_back(d[i]);
    const int64_t s = static_cast<int64_t>(b.sample.size());
    // The rank of the K-th value in the sample, and a margin of about four standard errors.
    const double r = static_cast<double>(k) * static_cast<double>(s) / static_cast<double>(n);
    const int64_t margin = static_cast<int64_t>(4.0 * std::sqrt(r + 1.0)) + 8;
    const int64_t lo_at = static_cast<int64_t>(r) - margin;
    const int64_t hi_at = static_cast<int64_t>(r) + margin;
    if (lo_at >= 0 && lo_at < s) {
      std::nth_element(b.sample.begin(), b.sample.begin() + lo_at, b.sample.end());
      lo = b.sample[static_cast<size_t>(lo_at)];
    }
    if (hi_at >= 0 && hi_at < s) {
      std::nth_element(b.sample.begin() + std::max<int64_t>(lo_at, 0), b.sample.begin() + hi_at,
                       b.sample.end());
      hi = std::nextafter(b.sample[static_cast<size_t>(hi_at)], kInf);  // (the value itself in)
    }
  }
  const row_rule rule(in);
  int64_t counted = 0, below = 0, inside = 0;
  for (int64_t i = 0; i < n; ++i) {
    const float v = d[i];
    if (!rule.counts(col, i) || !std::isfinite(v)) continue;
    ++counted;
    if (v < lo) {
      ++below;
    } else if (v < hi) {
      b.chosen[static_cast<size_t>(inside++)] = v;
    }
  }
  if (counted < k) return false;
  if (below >= k || below + inside < k) {  // the bracket missed: all counted values
    inside = 0;
    below = 0;
    for (int64_t i = 0; i < n; ++i)
      if (rule.counts(col, i) && std::isfinite(d[i]))
        b.chosen[static_cast<size_t>(inside++)] = d[i];
  }
  const auto at = b.chosen.begin() + (k - below - 1);
  std::nth_element(b.chosen.begin(), at, b.chosen.begin() + inside);
  kth = *at;
  return true;
}

// The row vectors of one series in strips: ordered by their first term (d = 0, c = 0), cut
// into strips of consecutive rows, each strip ordered by the last term (d = m - 1, c = ncols -
// 1); ties by row. Their terms are copied in that order. Every one of the three norms is at
// least the magnitude of the difference of any one term (the Euclidean one but for the
// rounding of its sum, a few units of 2^-24), so the rows within distance r of a vector lie in
// the strips whose first terms reach to within a little more than r of the vector's, and there
// in the range whose last terms do.
struct sorted_rows {
  bool usable = false;  // the three norms, no NaN in either term (MAX passes over a NaN term)
  int64_t last_term = 0;           // q of the last term, d * ncols + c
  int64_t last_offset = 0;         // its place in a vector, d * t * ncols + c
  std::vector<int64_t> row;        // the row at each position
  std::vector<float> last;         // the last term at each position
  std::vector<int64_t> strip;      // the strips' first positions, then the count
  std::vector<float> first_lo, first_hi;  // each strip's smallest and largest first term
  std::vector<float> values;       // term q of position p at values[q * count + p]
  std::vector<const float*> terms;  // per term, its first position
};

void sort_rows(const kernel::scan_input& in, const float* series, sorted_rows& s) {
  s.usable = in.normtype == EUCLIDEAN || in.normtype == MAX || in.normtype == MIN;
  const int64_t n = in.nvec, nc = in.ncols;
  s.last_term = in.m * nc - 1;
  s.last_offset = (in.m - 1) * in.t * nc + (nc - 1);
  const float* last = series + s.last_offset;
  for (int64_t i = 0; i < n && s.usable; ++i)
    s.usable = !std::isnan(series[i * nc]) && !std::isnan(last[i * nc]);
  if (!s.usable) return;
  s.row.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) s.row[static_cast<size_t>(i)] = i;
  const auto by = [nc](const float* key) {
    return [key, nc](int64_t a, int64_t b) {
      const float ka = key[a * nc], kb = key[b * nc];
      return ka < kb || (ka == kb && a < b);
    };
  };
  std::sort(s.row.begin(), s.row.end(), by(series));
  const int64_t width = std::clamp<int64_t>(n / 8, 1, kStripRows);
  s.strip.clear();
  s.first_lo.clear();
  s.first_hi.clear();
  for (int64_t p = 0; p < n; p += width) {
    const int64_t e = std::min(n, p + width);
    s.strip.push_back(p);
    s.first_lo.push_back(series[s.row[static_cast<size_t>(p)] * nc]);
    s.first_hi.push_back(series[s.row[static_cast<size_t>(e - 1)] * nc]);
    std::sort(s.row.begin() + p, s.row.begin() + e, by(last));
  }
  s.strip.push_back(n);
  s.last.resize(static_cast<size_t>(n));
  for (int64_t p = 0; p < n; ++p)
    s.last[static_cast<size_t>(p)] = last[s.row[static_cast<size_t>(p)] * nc];
  const int64_t nterms = in.m * nc;
  s.values.resize(static_cast<size_t>(nterms * n));
  s.terms.resize(static_cast<size_t>(nterms));
  for (int64_t q = 0; q < nterms; ++q) {
    const int64_t d = q / nc, c = q % nc;
    float* to = s.values.data() + q * n;
    for (int64_t p = 0; p < n; ++p)
      to[p] = series[(s.row[static_cast<size_t>(p)] + d * in.t) * nc + c];
    s.terms[static_cast<size_t>(q)] = to;
  }
}

// The K-th smallest counted distance from vector `a` (of column k) to the rows of `s`, from the
// band of rows whose first and last terms lie within r of a's, r from 1.03 times the guess and
// growing: once K counted rows of the band are below r, every row at or below the K-th is in
// the band. On success the band's distances are in b.band, their positions in b.at, and those
// the rows and distances of its entries below r, which hold every row below the threshold, in
// b.near and b.near_distance. False when the
// band is no help (no guess, too wide, too few found): the caller takes every row.
bool band_kth(const kernel::scan_input& in, int64_t k, const float* a, const sorted_rows& s,
              float guess, block_state& b, float& kth) {
  if (!s.usable || !(guess < kInf)) return false;
  const int64_t count = static_cast<int64_t>(s.row.size()), nterms = in.m * in.ncols;
  const int64_t strips = static_cast<int64_t>(s.strip.size()) - 1;
  const float a0 = a[0], a1 = a[s.last_offset];
  float r = std::max(guess * 1.03f, std::numeric_limits<float>::min());
  for (int attempt = 0; attempt < 6 && r < kInf; ++attempt, r *= 1.25f) {
    const float reach = r * (1.0f + 1e-6f);
    // The strips that reach the window of first terms, and in each the range of last terms.
    b.ranges.clear();
    int64_t total = 0;
    const int64_t from =
        std::partition_point(s.first_hi.begin(), s.first_hi.end(),
                             [=](float v) { return a0 - v > reach; }) - s.first_hi.begin();
    for (int64_t j = from; j < strips && a0 - s.first_lo[static_cast<size_t>(j)] >= -reach; ++j) {
      const auto begin = s.last.begin() + s.strip[static_cast<size_t>(j)];
      const auto end = s.last.begin() + s.strip[static_cast<size_t>(j + 1)];
      const auto lo = std::partition_point(begin, end, [=](float v) { return a1 - v > reach; });
      const auto hi = std::partition_point(lo, end, [=](float v) { return a1 - v >= -reach; });
      if (hi > lo) {
        b.ranges.push_back({lo - s.last.begin(), hi - s.last.begin()});
        total += hi - lo;
      }
    }
    if (total > count / 2) return false;  // the whole column costs little more
    int64_t n = 0;
    int64_t* at = b.at.data();
    const int64_t* rows = s.row.data();
    for (const auto& range : b.ranges) {
      for (int64_t q = 0; q < nterms; ++q)
        b.terms[static_cast<size_t>(q)] = s.terms[static_cast<size_t>(q)] + range.first;
      kernel::term_distances(in.normtype, in.m, in.t, in.ncols, a, b.terms.data(),
                             range.second - range.first, b.band.data() + n);
      for (int64_t p = range.first; p < range.second; ++p) at[n++] = rows[p];
    }
    const float* band = b.band.data();
    float* chosen = b.chosen.data();
    int64_t* near = b.near.data();
    float* near_distance = b.near_distance.data();
    int64_t nchosen = 0, nnear = 0;
    const int64_t w = in.w;
    const unsigned char* lost = in.missing_row;
    for (int64_t j = 0; j < n; ++j) {  // (without branches: v < r is hard to foresee)
      const float v = band[j];
      const int64_t below = v < r, off = at[j] - k;
      const int64_t outside = static_cast<int64_t>(off >= w) | static_cast<int64_t>(-off >= w);
      const int64_t kept = lost == nullptr ? 1 : static_cast<int64_t>(lost[at[j]] == 0);
      near[nnear] = at[j];
      near_distance[nnear] = v;
      nnear += below;
      chosen[nchosen] = v;
      nchosen += below & outside & kept;
    }
    b.nnear = nnear;
    if (nchosen >= in.fan) {
      kth = select_below(chosen, nchosen, in.fan, r, b.counted, b.bucket);
      return true;
    }
  }
  return false;
}

// Column k's recurrent rows: those whose distance is below the column's threshold (each
// series' under JRP), the float just above its K-th distance, or every counted one when the
// column counts fewer. The K-th distance comes from a band of rows where it can (see
// band_kth), else from the distances of every row. The rows are also left marked in b.bits
// (walk_diagonals reads and clears them).
void recurrent_rows(const kernel::scan_input& in, const missing_mask& mask, int64_t k,
                    const sorted_rows& sx, const sorted_rows& sy, block_state& b) {
  b.nrows = 0;
  if (mask.column(k)) return;
  const bool joint = in.plottype == JRP;
  const float* a = in.x + k * in.ncols;
  const float* ay = in.y + k * in.ncols;
  float ex = kInf, ey = kInf;
  bool full = true;
  if (joint) {  // (first: its band's distances are not kept)
    bool full_y = band_kth(in, k, ay, sy, b.guess_y, b, ey);
    if (!full_y) {
      kernel::column_distances(in.normtype, in.m, in.t, in.ncols, ay, in.y, in.nvec, b.dy.data());
      full_y = kth_distance(in, k, b.dy, b, ey);
    }
    if (full_y) b.guess_y = ey;
    if (full_y) ey = std::nextafter(ey, kInf);
    full = full_y;
  }
  const bool band = band_kth(in, k, a, sx, b.guess_x, b, ex);
  bool full_x = band;
  if (!band) {
    kernel::column_distances(in.normtype, in.m, in.t, in.ncols, a, in.plottype == CRP ? in.y : in.x,
                             in.nvec, b.dx.data());
    full_x = kth_distance(in, k, b.dx, b, ex);
  }
  if (full_x) b.guess_x = ex;
  if (full_x) ex = std::nextafter(ex, kInf);
  full = full && full_x;
  if (!full) ++b.short_columns;
  const auto joint_near = [&](int64_t i) {
    return !joint ||
           ey > kernel::pair_distance(in.normtype, in.m, in.t, in.ncols, ay, in.y + i * in.ncols);
  };
  const row_rule rule(in);
  if (!band) {
    for (int64_t i = 0; i < in.nvec; ++i)
      if (ex > b.dx[i] && !rule.left_out(i) && joint_near(i)) {
        b.rows[static_cast<size_t>(b.nrows++)] = i;
        b.bits[static_cast<size_t>(i >> 6)] |= uint64_t{1} << (i & 63);
      }
    return;
  }
  // The band's rows in the order of the rows: one bit each, read back word by word.
  int64_t first = in.nvec, last = -1;
  const float* distances = b.near_distance.data();
  const int64_t* near = b.near.data();
  uint64_t* bits = b.bits.data();
  for (int64_t j = 0; j < b.nnear; ++j) {
    const int64_t i = near[j];
    if (ex > distances[j] && !rule.left_out(i) && joint_near(i)) {
      bits[i >> 6] |= uint64_t{1} << (i & 63);
      first = std::min(first, i);
      last = std::max(last, i);
    }
  }
  int64_t* out = b.rows.data();
  int64_t nrows = 0;
  for (int64_t wi = first >> 6; wi <= (last >> 6) && last >= 0; ++wi) {
    uint64_t word = bits[wi];
    while (word != 0) {
      out[nrows++] = wi * 64 + __builtin_ctzll(word);
      word &= word - 1;
    }
  }
  b.nrows = nrows;
}

// Column k's walk as walk_column_cells walks a column without left-out pairs, from its
// recurrent rows alone: a stretch of rows that do not recur is taken at once. With `diagonals`,
// also the first half of walk_diagonals: the column's lines, and their runs gone on.
void walk_rows(const kernel::scan_input& in, int64_t k, bool diagonals, block_state& b) {
  worker_counts& c = b.counts;
  int64_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = 0, before = -1;
  bool seen = false;
  const int64_t* rows = b.rows.data();
  int64_t* lines = b.lines.data();
  int64_t* run = diagonals ? b.run.data() + (k + in.nvec - 1 - b.b0) : nullptr;
  int64_t nlines = 0;
  for (int64_t j = 0; j < b.nrows; ++j) {
    const int64_t i = rows[j];
    if (i - before > 1) {  // the rows between
      if (vlen > 0) c.add(&kernel::scan_output::histV, vlen, 1);
      vlen = 0;
      wlen += i - before - 1;
      lastgap = i - 1;
    }
    before = i;
    if (wlen > 0 && seen) c.add(&kernel::scan_output::histW, wlen, 1);
    wlen = 0;
    seen = true;
    const int64_t off = i - k;
    if (off >= in.w || -off >= in.w) {
      if (in.store_points) b.points.insert(b.points.end(), {float(k + 1), float(i + 1), 1.0f});
      if (lastrec != 0) c.add(&kernel::scan_output::histT1, i - lastrec, 1);
      ++vlen;
      ++c.npoints;
      if (i - 1 == lastgap) {
        if (lastline != 0) c.add(&kernel::scan_output::histT2, i - lastline, 1);
        lastline = i;
      }
      lastrec = i;
      if (diagonals) {
        lines[nlines++] = i;
        ++run[-i];
      }
    }
  }
  if (vlen > 0) c.add(&kernel::scan_output::histV, vlen, 1);
  b.nlines = nlines;
}

// Column k's cells on the diagonals: a run of the last column's that does not go on into this
// one ends (a line, or the head of its diagonal when it began at the diagonal's first cell in
// the block), and every recurrence outside the Theiler window goes on with its diagonal's run.
// The two touch different diagonals. With `gone_on`, walk_rows has done the second.
void walk_diagonals(const kernel::scan_input& in, int64_t k, bool gone_on, block_state& b) {
  const int64_t nvec = in.nvec, base = nvec - 1 - b.b0;
  const uint64_t* bits = b.bits.data();
  const int64_t* rows = b.rows.data();
  int64_t* lines = b.lines.data();
  int64_t nlines = b.nlines;
  if (!gone_on) {
    nlines = 0;
    for (int64_t j = 0; j < b.nrows; ++j) {
      const int64_t i = rows[j], off = i - k;
      if (off >= in.w || -off >= in.w) lines[nlines++] = i;
    }
  }
  // (row i + 1 of this column lies outside the Theiler window as row i of the last one does, so
  // its mark in b.bits tells whether it is among the lines)
  for (int64_t j = 0; j < b.nprevious; ++j) {
    const int64_t i = b.previous[static_cast<size_t>(j)];
    if (i + 1 < nvec && ((bits[(i + 1) >> 6] >> ((i + 1) & 63)) & 1) != 0) continue;
    const int64_t d = k - 1 - i;
    const size_t q = static_cast<size_t>(d + base);
    const int64_t length = b.run[q];
    if (k - length == std::max(b.b0, d))
      b.head[q] = length;
    else
      b.counts.add(&kernel::scan_output::histL, length, 1);
    b.run[q] = 0;
  }
  if (!gone_on) {
    int64_t* run = b.run.data() + (k + base);
    for (int64_t j = 0; j < nlines; ++j) ++run[-lines[j]];
  }
  b.previous.swap(b.lines);
  b.nprevious = nlines;
}

// After the block's last column: the runs still open are its tails, or runs over all the cells
// of their diagonals in the block (their heads too).
void close_block(int64_t nvec, block_state& b) {
  const int64_t base = nvec - 1 - b.b0;
  for (int64_t j = 0; j < b.nprevious; ++j) {
    const int64_t i = b.previous[static_cast<size_t>(j)];
    const int64_t d = b.b1 - 1 - i;
    const size_t q = static_cast<size_t>(d + base);
    if (b.b1 - b.run[q] == std::max(b.b0, d)) {
      b.full[q] = 1;
      b.head[q] = b.run[q];
    }
  }
}

// Column k: its threshold(s), its recurrences, its column walk and its diagonal cells.
void scan_column(const kernel::scan_input& in, const missing_mask& mask, bool masked,
                 const sorted_rows& sx, const sorted_rows& sy, int64_t k, bool counts,
                 block_state& b) {
  recurrent_rows(in, mask, k, sx, sy, b);
  const int64_t* rows = b.rows.data();
  if (masked) {
    for (int64_t j = 0; j < b.nrows; ++j) b.recurs[static_cast<size_t>(rows[j])] = 1;
    const auto recurs = [&b](int64_t i, float&) { return b.recurs[static_cast<size_t>(i)] != 0; };
    walk_column_cells(in, mask, k, recurs, b.counts, b.points);
    for (int64_t j = 0; j < b.nrows; ++j) b.recurs[static_cast<size_t>(rows[j])] = 0;
  } else {
    walk_rows(in, k, counts, b);
  }
  if (counts) walk_diagonals(in, k, !masked, b);
  for (int64_t j = 0; j < b.nrows; ++j) b.bits[static_cast<size_t>(rows[j] >> 6)] = 0;
}

// The lines of every diagonal, the blocks joined in order: a run open at a block's end goes on
// into the next block's head.
void join_diagonals(const std::vector<block_state>& blocks, int64_t nvec,
                    kernel::scan_output& out) {
  std::vector<int64_t> carry(static_cast<size_t>(2 * nvec), 0);
  const auto line = [&out](int64_t length) {
    if (length > 0) ++out.histL[static_cast<size_t>(length)];
  };
  for (const block_state& b : blocks) {
    for (size_t q = 0; q < b.run.size(); ++q) {
      int64_t& c = carry[static_cast<size_t>(b.b0) + q];
      if (b.full[q]) {
        c += b.run[q];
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
  const bool masked = in.missing_col != nullptr || in.missing_row != nullptr;
  // The rows in the order of their first value, for the bands (each series' under JRP).
  // (a block of a few columns, as the writers' point passes scan, is cheaper without)
  sorted_rows sx, sy;
  if (last - first >= kBandColumns) {
    sort_rows(in, in.plottype == CRP ? in.y : in.x, sx);
    if (in.plottype == JRP) sort_rows(in, in.y, sy);
  }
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
    b.bucket.resize(n);
    b.rows.resize(n);
    b.band.resize(n);
    b.near.resize(n);
    b.near_distance.resize(n);
    b.at.resize(n);
    b.terms.resize(static_cast<size_t>(in.m * in.ncols));
    b.bits.assign((n + 63) / 64, 0);
    if (masked) b.recurs.assign(n, 0);
    if (in.plottype == JRP) b.dy.resize(n);
    if (counts) {
      const size_t diagonals = static_cast<size_t>(b.b1 - b.b0 + nvec - 1);
      b.lines.resize(n);
      b.previous.resize(n);
      b.run.assign(diagonals, 0);
      b.head.assign(diagonals, 0);
      b.full.assign(diagonals, 0);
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
      scan_column(in, mask, masked, sx, sy, k, counts, b);
      column_ended();
    }
    if (counts) close_block(nvec, b);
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
