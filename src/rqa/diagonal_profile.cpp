// The diagonal-wise recurrence profile, one diagonal at a time.
//
// A diagonal is walked in pieces of kPiece pairs. First each pair of the piece is flagged, a
// recurrence or not: for one-column series of dimension up to 6 under the Euclidean, maximum,
// city-block and order-pattern norms in one loop along the diagonal that the compiler
// vectorises; for other shapes of these norms in a loop a component; for the other norms pair
// by pair through the scan's pair values. Each pair's operations are those of
// kernel::pair_distance, in its order; the Euclidean distance is compared squared with the
// square bound of e, which decides every pair as sqrtf(s) < e does. Then the runs of the
// piece's flags are counted, eight pairs at a time where none or all recur. The counts are
// exact integers, whichever thread walks which diagonal.
#include "rqa/diagonal_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "engine/pair_values.h"
#include "engine/scan_summary.h"

namespace engine {

namespace {

// Pairs a piece: its values and flags stay in the first-level cache.
constexpr int64_t kPiece = 1024;

struct profile_cancelled : std::exception {};

// Products of two counts, exactly.
__extension__ typedef __int128 wide;

// Smallest float s >= 0 with sqrtf(s) >= e: sqrtf is monotone, so sqrtf(s) < e exactly when
// s < s*, and the Euclidean test needs no square root. 0 when nothing can recur (e <= 0 or NaN).
float euclid_bound(float e) {
  if (!(e > 0.0f)) return 0.0f;
  uint32_t lo = 0, hi = 0x7f800000u;  // +0 ... +inf, ordered like their values
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    float s;
    std::memcpy(&s, &mid, sizeof s);
    if (std::sqrt(s) >= e)
      hi = mid;
    else
      lo = mid + 1;
  }
  float s;
  std::memcpy(&s, &lo, sizeof s);
  return s;
}

// values[j] = the distance of the vectors a + j * NC and b + j * NC (NC = ncols; 0: ncols at
// run time), j < len, under a norm with a loop of its own (the Euclidean one squared: it is
// compared with euclid_bound(e)); false for the others. The first component's term is the
// sum's first value: 0 + v is v for every v these norms add (a square or an absolute value,
// never -0).
template <int NC>
bool piece_distances(int norm, int64_t m, int64_t t, int ncols_run, const float* a,
                     const float* b, int64_t len, float* values) {
  const int ncols = NC > 0 ? NC : ncols_run;
  const int64_t stride = t * ncols;
  switch (norm) {
    case EUCLIDEAN:
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float* pa = a + d * stride + c;
          const float* pb = b + d * stride + c;
          if (d == 0 && c == 0) {
            for (int64_t j = 0; j < len; ++j) {
              const float diff = pa[j * ncols] - pb[j * ncols];
              values[j] = diff * diff;
            }
          } else {
            for (int64_t j = 0; j < len; ++j) {
              const float diff = pa[j * ncols] - pb[j * ncols];
              values[j] += diff * diff;
            }
          }
        }
      return true;
    case MAX:
      std::fill(values, values + len, 0.0f);
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float* pa = a + d * stride + c;
          const float* pb = b + d * stride + c;
          for (int64_t j = 0; j < len; ++j) {
            const float diff = std::fabs(pa[j * ncols] - pb[j * ncols]);
            values[j] = diff > values[j] ? diff : values[j];
          }
        }
      return true;
    case MIN:
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float* pa = a + d * stride + c;
          const float* pb = b + d * stride + c;
          if (d == 0 && c == 0) {
            for (int64_t j = 0; j < len; ++j) values[j] = std::fabs(pa[j * ncols] - pb[j * ncols]);
          } else {
            for (int64_t j = 0; j < len; ++j) values[j] += std::fabs(pa[j * ncols] - pb[j * ncols]);
          }
        }
      return true;
    case OP:
      for (int64_t j = 0; j < len; ++j) values[j] = std::fabs(a[j * ncols] - b[j * ncols]);
      return true;
    default:
      return false;
  }
}

// The value of one pair of one-column vectors a[j], b[j] of M components t apart, as
// piece_distances<1> computes it, in registers.
template <int Norm, int M>
inline float pair_value(const float* a, const float* b, int64_t t, int64_t j) {
  float v = 0.0f;
  for (int d = 0; d < M; ++d) {
    const float diff = a[j + d * t] - b[j + d * t];
    if (Norm == EUCLIDEAN) {
      v = d == 0 ? diff * diff : v + diff * diff;
    } else if (Norm == MAX) {
      const float f = std::fabs(diff);
      v = f > v ? f : v;
    } else {
      v = d == 0 ? std::fabs(diff) : v + std::fabs(diff);
    }
  }
  return v;
}

// hit[j] = limit > the value of pair j (under JRP the larger of x's and y's), in one loop along
// the diagonal.
template <int Norm, int M, bool Joint>
void fused_flags(const float* xa, const float* xb, const float* ya, const float* yb, int64_t t,
                 int64_t len, float limit, unsigned char* hit) {
  for (int64_t j = 0; j < len; ++j) {
    float v = pair_value<Norm, M>(xa, xb, t, j);
    if (Joint) {
      const float vy = pair_value<Norm, M>(ya, yb, t, j);
      v = vy > v ? vy : v;
    }
    hit[j] = limit > v ? 1 : 0;
  }
}

template <int Norm, bool Joint>
bool fused_flags_m(int64_t m, const float* xa, const float* xb, const float* ya, const float* yb,
                   int64_t t, int64_t len, float limit, unsigned char* hit) {
  switch (m) {
    case 1: fused_flags<Norm, 1, Joint>(xa, xb, ya, yb, t, len, limit, hit); return true;
    case 2: fused_flags<Norm, 2, Joint>(xa, xb, ya, yb, t, len, limit, hit); return true;
    case 3: fused_flags<Norm, 3, Joint>(xa, xb, ya, yb, t, len, limit, hit); return true;
    case 4: fused_flags<Norm, 4, Joint>(xa, xb, ya, yb, t, len, limit, hit); return true;
    case 5: fused_flags<Norm, 5, Joint>(xa, xb, ya, yb, t, len, limit, hit); return true;
    case 6: fused_flags<Norm, 6, Joint>(xa, xb, ya, yb, t, len, limit, hit); return true;
    default: return false;
  }
}

// The flags of a piece of one-column series of dimension up to 6 under the Euclidean (its
// limit euclid_bound(e)), maximum, city-block or order-pattern norm; false for the others.
bool fused_piece(int norm, int64_t m, bool joint, const float* xa, const float* xb,
                 const float* ya, const float* yb, int64_t t, int64_t len, float limit,
                 unsigned char* hit) {
  if (norm == OP) {  // |a[0] - b[0]|: the city-block distance of the first component
    norm = MIN;
    m = 1;
  }
  switch (norm) {
    case EUCLIDEAN:
      return joint ? fused_flags_m<EUCLIDEAN, true>(m, xa, xb, ya, yb, t, len, limit, hit)
                   : fused_flags_m<EUCLIDEAN, false>(m, xa, xb, ya, yb, t, len, limit, hit);
    case MAX:
      return joint ? fused_flags_m<MAX, true>(m, xa, xb, ya, yb, t, len, limit, hit)
                   : fused_flags_m<MAX, false>(m, xa, xb, ya, yb, t, len, limit, hit);
    case MIN:
      return joint ? fused_flags_m<MIN, true>(m, xa, xb, ya, yb, t, len, limit, hit)
                   : fused_flags_m<MIN, false>(m, xa, xb, ya, yb, t, len, limit, hit);
    default:
      return false;
  }
}

// The loops of one column a sample contiguous; those of several strided.
bool piece_distances(int norm, int64_t m, int64_t t, int ncols, const float* a, const float* b,
                     int64_t len, float* values) {
  return ncols == 1 ? piece_distances<1>(norm, m, t, 1, a, b, len, values)
                    : piece_distances<0>(norm, m, t, ncols, a, b, len, values);
}

// One diagonal's walk: the values, flags and counts of its pieces.
class diagonal_walk {
 public:
  diagonal_walk(const kernel::scan_input& in, int64_t l_min)
      : in_(in), src_{in}, l_min_(std::max<int64_t>(l_min, 1)),
        limit_(in.normtype == EUCLIDEAN ? euclid_bound(in.e) : in.e), dx_(kPiece), dy_(kPiece),
        hit_(kPiece + 8) {}

  // The row of lag tau (row - column).
  profile_row walk(int64_t tau) {
    profile_row r;
    r.lag = tau;
    const int64_t n = in_.nvec;
    if (tau >= in_.w || -tau >= in_.w) {
      const int64_t c0 = std::max<int64_t>(0, -tau), c1 = std::min(n, n - tau);
      int64_t run = 0;
      for (int64_t p0 = c0; p0 < c1; p0 += kPiece) {
        if (in_.cancel != nullptr && in_.cancel->load(std::memory_order_relaxed))
          throw profile_cancelled();
        const int64_t len = std::min(kPiece, c1 - p0);
        r.pairs += flag_piece(p0, tau, len);
        count_runs(len, run, r);
      }
      close_run(run, r);
    }
    return r;
  }

 private:
  // hit_[j] = 1 for a recurrence at column p0 + j, row p0 + j + tau; the pairs counted.
  int64_t flag_piece(int64_t p0, int64_t tau, int64_t len) {
    const int64_t nc = in_.ncols;
    const float* xa = in_.x + p0 * nc;
    float* dx = dx_.data();
    unsigned char* hit = hit_.data();
    // (the pairs of a norm without a loop of its own are compared with e by the scan's values)
    float e = limit_;
    const bool joint = in_.plottype == JRP;
    const bool flagged =
        nc == 1 && fused_piece(in_.normtype, in_.m, joint, xa, (joint ? in_.x : in_.y) + p0 + tau,
                               in_.y + p0, in_.y + p0 + tau, in_.t, len, e, hit);
    if (flagged) {
      // (done)
    } else if (joint) {
      const float* xb = in_.x + (p0 + tau) * nc;
      const float* ya = in_.y + p0 * nc;
      const float* yb = in_.y + (p0 + tau) * nc;
      float* dy = dy_.data();
      if (!piece_distances(in_.normtype, in_.m, in_.t, in_.ncols, xa, xb, len, dx) ||
          !piece_distances(in_.normtype, in_.m, in_.t, in_.ncols, ya, yb, len, dy)) {
        for (int64_t j = 0; j < len; ++j) dx[j] = src_.recurrence_value(p0 + j, p0 + j + tau);
        e = in_.e;
      } else {
        // "dy > dx ? dy : dx", as the scan takes the larger distance (of two squares, the
        // larger square: sqrtf keeps their order)
        for (int64_t j = 0; j < len; ++j) dx[j] = dy[j] > dx[j] ? dy[j] : dx[j];
      }
    } else {
      const float* yb = in_.y + (p0 + tau) * nc;
      if (!piece_distances(in_.normtype, in_.m, in_.t, in_.ncols, xa, yb, len, dx)) {
        for (int64_t j = 0; j < len; ++j) dx[j] = src_.recurrence_value(p0 + j, p0 + j + tau);
        e = in_.e;
      }
    }
    if (!flagged) {
      for (int64_t j = 0; j < len; ++j) hit[j] = e > dx[j] ? 1 : 0;
    }
    if (in_.missing_col == nullptr && in_.missing_row == nullptr) return len;
    int64_t pairs = 0;
    for (int64_t j = 0; j < len; ++j) {
      const bool out = (in_.missing_col != nullptr && in_.missing_col[p0 + j] != 0) ||
                       (in_.missing_row != nullptr && in_.missing_row[p0 + j + tau] != 0);
      // A left-out pair is no recurrence; it ends the run through it (marked 2).
      hit[j] = out ? 2 : hit[j];
      pairs += out ? 0 : 1;
    }
    return pairs;
  }

  void close_run(int64_t& run, profile_row& r) const {
    if (run == 0) return;
    r.points += run;
    if (run >= l_min_) {
      r.line_points += run;
      ++r.lines;
    }
    r.l_max = std::max(r.l_max, run);
    run = 0;
  }

  void count_runs(int64_t len, int64_t& run, profile_row& r) const {
    const unsigned char* hit = hit_.data();
    int64_t j = 0;
    while (j < len) {
      if (j + 8 <= len) {
        uint64_t eight;
        std::memcpy(&eight, hit + j, sizeof eight);
        if (eight == 0 && run == 0) {
          j += 8;
          continue;
        }
        if (eight == 0x0101010101010101ull) {
          run += 8;
          j += 8;
          continue;
        }
      }
      if (hit[j] == 1) {
        ++run;
      } else {
        close_run(run, r);
      }
      ++j;
    }
  }

  const kernel::scan_input& in_;
  const pair_values src_;
  int64_t l_min_;
  float limit_;  // what the values of piece_distances are compared with
  std::vector<float> dx_, dy_;
  std::vector<unsigned char> hit_;
};

void refuse(profile_result& r, status code, const std::string& message) {
  r.code = code;
  r.message = message;
  r.rows.clear();
}

}  // namespace

double profile_row::rr() const {
  return pairs > 0 ? static_cast<double>(points) / static_cast<double>(pairs)
                   : std::numeric_limits<double>::quiet_NaN();
}

double profile_row::det() const {
  return points > 0 ? static_cast<double>(line_points) / static_cast<double>(points) : 0.0;
}

double profile_row::l() const {
  return lines > 0 ? static_cast<double>(line_points) / static_cast<double>(lines) : 0.0;
}

int64_t default_profile_lags(int64_t nvec) { return std::max<int64_t>(1, nvec / 10); }

std::string check_profile_lags(int64_t lags, int64_t nvec) {
  if (lags < 0 || lags >= nvec) {
    return "lags W = " + std::to_string(lags) + " is not within 0 ... " +
           std::to_string(nvec - 1) + ", one less than the " + std::to_string(nvec) +
           " embedded vectors of the plot";
  }
  return "";
}

void count_profile(const kernel::scan_input& in, int64_t lags, int64_t l_min,
                   profile_result& out) {
  out.nvec = in.nvec;
  out.lags = lags;
  out.rows.assign(static_cast<size_t>(2 * lags + 1), profile_row{});
  const bool symmetric = in.plottype != CRP;
  // The lags walked, longest diagonals first: the last ones to start are the shortest.
  std::vector<int64_t> order;
  for (int64_t d = 0; d <= lags; ++d) {
    order.push_back(d);
    if (!symmetric && d > 0) order.push_back(-d);
  }
  int threads = in.threads > 0 ? in.threads : kernel::default_scan_threads();
  threads = std::max(1, std::min<int>(threads, static_cast<int>(order.size())));
  // (a small plot is walked faster than a team of threads is woken)
  const bool team = static_cast<double>(order.size()) * static_cast<double>(in.nvec) >= 1e5;
  std::exception_ptr failure;
#pragma omp parallel num_threads(threads) if (team)
  {
    try {
      diagonal_walk walk(in, l_min);
#pragma omp for schedule(dynamic, 1)
      for (size_t k = 0; k < order.size(); ++k) {
        try {
          out.rows[static_cast<size_t>(order[k] + lags)] = walk.walk(order[k]);
        } catch (...) {
#pragma omp critical(rp_profile_failure)
          if (!failure) failure = std::current_exception();
        }
      }
    } catch (...) {
#pragma omp critical(rp_profile_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const profile_cancelled&) {
      refuse(out, status::cancelled, "the scan was cancelled");
      return;
    }
  }
  if (symmetric) {
    for (int64_t d = 1; d <= lags; ++d) {
      profile_row mirror = out.rows[static_cast<size_t>(lags + d)];
      mirror.lag = -d;
      out.rows[static_cast<size_t>(lags - d)] = mirror;
    }
  }
}

profile_result diagonal_profile(const params& p, const float* x, size_t nx, const float* y,
                                size_t ny, int64_t lags, int64_t first, int64_t count) {
  profile_result r;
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
      problem = "the profile counts recurrences, but a negative threshold asks for a distance "
                "plot, which has none";
    }
    if (problem.empty() && (second_series_set(p) || p.fan > 0 || p.local_rr > 0)) {
      problem = "the profile reads the plot at one threshold for both series; settings of the "
                "second series and nearest neighbours are not taken";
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
    const int64_t used = lags < 0 ? default_profile_lags(n) : lags;
    problem = check_profile_lags(used, n);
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
    count_profile(in, used, p.l_min, r);
  } catch (const std::bad_alloc&) {
    refuse(r, status::out_of_memory, "out of memory");
  } catch (const std::exception& ex) {
    refuse(r, status::failed, ex.what());
  } catch (...) {
    refuse(r, status::failed, "the scan failed");
  }
  return r;
}

int64_t largest_rate_row(const profile_result& r) {
  int64_t best = -1;
  for (size_t k = 0; k < r.rows.size(); ++k) {
    const profile_row& row = r.rows[k];
    if (row.points == 0) continue;
    if (best < 0) {
      best = static_cast<int64_t>(k);
      continue;
    }
    const profile_row& b = r.rows[static_cast<size_t>(best)];
    // Compared exactly: points / pairs against b.points / b.pairs.
    const wide lhs = static_cast<wide>(row.points) * b.pairs;
    const wide rhs = static_cast<wide>(b.points) * row.pairs;
    const int64_t al = row.lag < 0 ? -row.lag : row.lag, bl = b.lag < 0 ? -b.lag : b.lag;
    if (lhs > rhs || (lhs == rhs && (al < bl || (al == bl && row.lag > b.lag))))
      best = static_cast<int64_t>(k);
  }
  return best;
}

}  // namespace engine
