// The diagonal-wise recurrence profile, one diagonal at a time.
//
// A diagonal is walked in pieces of kPiece pairs. The recurrences of a piece's pairs come 64 to
// a word: under the Euclidean, maximum, city-block and order-pattern norms from the kernel
// (kernel::diagonal_recurrences, in the widest lanes the processor has: each pair's operations
// are those of kernel::pair_distance, in its order, the Euclidean sum of squares compared with
// the square bound of e, which decides every pair as sqrtf(s) < e does); under the other norms
// pair by pair through the scan's pair values. The runs are then read off the words by the ends
// of runs of bits. The counts are exact integers, whichever thread walks which diagonal.
#include "rqa/diagonal_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "engine/pair_values.h"
#include "engine/scan_summary.h"
#include "engine/sub_plot.h"

namespace engine {

namespace {

// Pairs a piece: its values and flags stay in the first-level cache.
constexpr int64_t kPiece = 1024;

struct profile_cancelled : std::exception {};

// Products of two counts, exactly.
__extension__ typedef __int128 wide;

// One diagonal's walk: the recurrence words of its pieces and the runs of their bits.
class diagonal_walk {
 public:
  diagonal_walk(const kernel::scan_input& in, int64_t l_min)
      : in_(in), src_{in}, l_min_(std::max<int64_t>(l_min, 1)),
        bound_(in.normtype == EUCLIDEAN ? square_bound(in.e) : in.e) {}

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
        r.pairs += piece_words(p0, tau, len);
        count_runs(len, run, r);
      }
      close_run(run, r);
    }
    return r;
  }

 private:
  // Bit j of words_[j / 64]: a recurrence at column p0 + j, row p0 + j + tau (the bits past
  // len 0); the pairs counted.
  int64_t piece_words(int64_t p0, int64_t tau, int64_t len) {
    const int64_t k = p0, i = p0 + tau;
    const int nc = in_.ncols;
    uint64_t* words = words_;
    int norm = in_.normtype;
    int64_t m = in_.m;
    if (norm == OP && nc == 1) {  // |a[0] - b[0]|: the city-block distance of the first value
      norm = MIN;
      m = 1;
    }
    if (norm == EUCLIDEAN || norm == MAX || norm == MIN) {
      // The kernel's words: the sums of pair_distance, one lane a pair; under JRP the larger
      // distance recurs (dx below the bound, dy not at or above it, so that a NaN dy lets dx
      // decide, as pair_values::recurs has it).
      const bool joint = in_.plottype == JRP;
      const float* rows = in_.plottype == CRP ? in_.y : in_.x;
      kernel::diagonal_recurrences(in_.kernel, norm, in_.x + k * nc, rows + i * nc,
                                   joint ? in_.y + k * nc : nullptr,
                                   joint ? in_.y + i * nc : nullptr, len, m, in_.t * nc, nc,
                                   bound_, words);
    } else {
      for (int64_t w = 0; w * 64 < len; ++w) words[w] = 0;
      for (int64_t j = 0; j < len; ++j)
        if (src_.recurs(k + j, i + j)) words[j / 64] |= uint64_t{1} << (j % 64);
    }
    if (in_.missing_col == nullptr && in_.missing_row == nullptr) return len;
    int64_t pairs = 0;
    for (int64_t j = 0; j < len; ++j) {
      const bool out = (in_.missing_col != nullptr && in_.missing_col[k + j] != 0) ||
                       (in_.missing_row != nullptr && in_.missing_row[i + j] != 0);
      // A left-out pair is no recurrence and ends the run through it.
      if (out) words[j / 64] &= ~(uint64_t{1} << (j % 64));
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

  // The runs of the piece's bits, by the ends of runs of ones; run is the length of the run
  // going on through the piece's first pair, and after it through its last.
  void count_runs(int64_t len, int64_t& run, profile_row& r) const {
    for (int64_t w = 0; w * 64 < len; ++w) {
      const uint64_t bits = words_[w];
      const int n = static_cast<int>(std::min<int64_t>(64, len - w * 64));
      if (bits == 0) {
        close_run(run, r);
        continue;
      }
      if (n == 64 && bits == ~uint64_t{0}) {
        run += 64;
        continue;
      }
      int at = 0;
      while (at < n) {
        if (run == 0) {  // the next run starts at the next one
          const uint64_t rest = bits >> at;
          if (rest == 0) break;
          at += __builtin_ctzll(rest);
        }
        // ... and goes on to the next gap (the bits past n are gaps, and so ~(bits >> at) has
        // a one below bit 64)
        const int stop = std::min(n, at + __builtin_ctzll(~(bits >> at)));
        run += stop - at;
        at = stop;
        if (at < n) close_run(run, r);
      }
    }
  }

  const kernel::scan_input& in_;
  const pair_values src_;
  int64_t l_min_;
  float bound_;  // what a norm's sum stays below when the pair recurs (EUCLIDEAN, MAX, MIN)
  uint64_t words_[kPiece / 64];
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
    sub_plot_size size;
    std::string problem = sub_plot_problem("the profile", p, x, nx, y, ny, first, count, size);
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }
    const int64_t nvec = size.nvec, n = size.n;
    const int64_t used = lags < 0 ? default_profile_lags(n) : lags;
    problem = check_profile_lags(used, n);
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }

    prepared_plot plot;
    prepare_plot(p, x, nx, two_series ? y : nullptr, ny, nvec, plot);
    if (plot.patterns_warning) r.warnings.emplace_back(order_patterns_warning());

    const prepared_series part = sub_series(plot.series, count > 0 ? first : 0, n, p.ncols);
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
