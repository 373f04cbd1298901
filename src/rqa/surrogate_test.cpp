// The surrogate test: series made and scanned several at once, then the ranks of the data.
#include "rqa/surrogate_test.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"
#include "engine/sweep_scan.h"
#include "rqa/rqa_report.h"

namespace surrogate {

namespace {

// Picks the methods for which validate demands KissFFT, finite values and a length without a large
// prime factor; shuffle and twin skip those checks.
bool uses_fft(method how) {
  return how == method::ft || how == method::aaft || how == method::iaaft;
}

// Trial division that shrinks n as it goes, so what is left above 1 at the end is itself prime and
// larger than the factors divided out. For 12, dividing by 2 twice leaves 3, the loop stops as 3 *
// 3 > 3, and the result is 3; 8 is divided down to 1 and gives 2.
int64_t largest_prime_factor(int64_t n) {
  int64_t largest = 1;
  for (int64_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

// The longest length up to n whose prime factors are all at most 7 (fast transforms).
int64_t smooth_length(int64_t n) {
  // Counts down from n until dividing out 2, 3, 5 and 7 leaves 1. The search ends at the latest at
  // the largest power of two up to n; 10007 gives 10000 = 2^4 * 5^4.
  for (int64_t k = n; k > 1; --k) {
    int64_t r = k;
    for (int64_t p : {2, 3, 5, 7})
      while (r % p == 0) r /= p;
    if (r == 1) return k;
  }
  return 1;
}

// The vectors of an embedded series as samples of m * ncols values, in the order of `walk`
// (every vector in order when it is empty): a scan with m = t = 1 of it visits the same
// values in the same order as a scan of the series with m and t.
std::vector<float> vector_samples(const float* x, int64_t nvec, int ncols, int64_t m, int64_t t,
                                  const std::vector<int64_t>& walk) {
  const size_t width = static_cast<size_t>(m) * static_cast<size_t>(ncols);
  std::vector<float> out(static_cast<size_t>(nvec) * width);
  for (int64_t i = 0; i < nvec; ++i) {
    // A start index v must be below nvec = ndata - (m - 1) * t, so that the last sample read, v +
    // (m - 1) * t, still lies in the series. With m = 3 and t = 2, vector 5 is made of samples 5,
    // 7 and 9.
    const int64_t v = walk.empty() ? i : walk[static_cast<size_t>(i)];
    for (int64_t d = 0; d < m; ++d)
      std::memcpy(&out[static_cast<size_t>(i) * width + static_cast<size_t>(d * ncols)],
                  x + (v + d * t) * ncols, static_cast<size_t>(ncols) * sizeof(float));
  }
  return out;
}

// An rp object that holds results only; its constructor scans nothing.
std::unique_ptr<rp> result_holder(const engine::params& p) {
  auto r = std::make_unique<rp>(std::vector<float>(), std::vector<float>(), static_cast<int>(p.ncols),
                                static_cast<int>(p.m), static_cast<int>(p.t), 1.0f,
                                static_cast<int>(p.w), rptype_of(p.kind), EUCLIDEAN, 1, 0,
                                nullptr);
  // The constructor was given EUCLIDEAN as a fixed argument, so the norm of the request is set
  // here.
  r->normtype = norm_of(p.norm);
  return r;
}

// Moves one scan result into a reused plot. The plain fields are copied first, because r is given
// away in the last step and must not be read after it.
void keep(engine::result&& r, rp& plot) {
  plot.nvec = r.nvec;
  plot.ndata = r.ndata;
  plot.e = r.e;
  plot.distplot = r.distplot;
  plot.take_result(std::move(r));
}

// Makes surrogate k of the target series: its samples (ncols values each; for a twin
// surrogate the first sample of each vector of the walk) and, for twins, the walk itself.
struct maker {
  // Held by reference: the request must outlive the maker, and so must the series behind target.
  const request& req;
  const float* target;
  int64_t ndata, nvec;
  int ncols;
  twin_classes twins;

  // Several workers call this at once on one maker. It is const and starts a new random stream
  // from the seed and k, so surrogate k is the same whichever worker makes it and in whatever
  // order. The output arguments must belong to the calling job alone.
  void make(int64_t k, std::vector<float>& samples, std::vector<int64_t>& walk,
            fourier_note& note, int64_t& restarts) const {
    random_stream random(req.seed, static_cast<uint64_t>(k));
    if (req.how != method::twin) {
      // The reason is dropped here: validate has already turned down a Fourier method in a build
      // without KissFFT, and twins do not come this way.
      std::string why;
      make_surrogate(req.how, target, ndata, ncols, random, samples, note, why);
      return;
    }
    walk = twin_walk(twins, random, restarts);
    samples.resize(static_cast<size_t>(nvec) * static_cast<size_t>(ncols));
    for (int64_t i = 0; i < nvec; ++i)
      std::memcpy(&samples[static_cast<size_t>(i * ncols)], target + walk[static_cast<size_t>(i)] * ncols,
                  static_cast<size_t>(ncols) * sizeof(float));
  }
};

// Validates and, for twins, finds the twin classes; false with the outcome's status set.
bool prepare(const request& req, const float* x, size_t nx, const float* y, size_t ny,
             maker& m, outcome& out) {
  // Clears whatever an earlier run left in the outcome, so callers must fill their own fields
  // after prepare.
  out = outcome{};
  const std::string problem = validate(req, x, nx, y, ny);
  if (!problem.empty()) {
    out.code = engine::status::invalid_parameters;
    out.message = problem;
    return false;
  }
  const engine::params& p = req.p;
  m.ncols = p.ncols;
  m.ndata = static_cast<int64_t>(nx) / p.ncols;
  // Each vector spans (m - 1) * t samples beyond its first: 1000 samples with m = 3 and t = 2 give
  // 996 vectors.
  m.nvec = m.ndata - (p.m - 1) * p.t;
  m.target = p.kind != engine::plot_kind::rp ? y : x;
  out.nvec = m.nvec;
  if (req.how == method::twin) {
    std::string why;
    const int threads = p.threads > 0 ? p.threads : kernel::default_scan_threads();
    // Only whole rows are passed on, ndata * ncols values. The classes found here are then only
    // read, so the workers can share them.
    if (!find_twins(m.target, static_cast<size_t>(m.ndata * m.ncols), m.ncols, p.m, p.t, p.e,
                    static_cast<int>(p.norm), threads, m.twins, why)) {
      out.code = engine::status::invalid_parameters;
      out.message = why;
      return false;
    }
    out.twins = m.twins.twins;
  }
  return true;
}

// The notes of the surrogates 1 ... n into the outcome.
void sum_notes(const std::vector<fourier_note>& notes, const std::vector<int64_t>& restarts,
               outcome& out) {
  // Slot 0 belongs to the data, which has no surrogate notes.
  for (size_t k = 1; k < notes.size(); ++k) {
    out.iaaft_iterations = std::max(out.iaaft_iterations, notes[k].iterations);
    if (!notes[k].converged) ++out.iaaft_unsettled;
    out.twin_restarts += restarts[k];
  }
}

}  // namespace

std::string validate(const request& req, const float* x, size_t nx, const float* y, size_t ny) {
  const engine::params& p = req.p;
  if (req.n < 1 || req.n > kMaxSurrogates)
    return "the number of surrogates must be from 1 to " + std::to_string(kMaxSurrogates);
  if (p.e < 0)
    return "a distance plot (negative threshold) has no measures to test against surrogates";
  const bool two = p.kind != engine::plot_kind::rp;
  if (x == nullptr || nx == 0 || (two && (y == nullptr || ny != nx)))
    return "the series are missing or differ in length";
  // The engine's own checks run before the first division by p.ncols below.
  std::string problem = engine::validate(p, static_cast<int64_t>(nx), p.ncols);
  if (!problem.empty()) return problem;
  const float* target = two ? y : x;
  const int64_t ndata = static_cast<int64_t>(nx) / p.ncols;
  if (uses_fft(req.how)) {
    if (!have_fft()) {
      return std::string("--surrogate-method ") + method_name(req.how) +
             " needs the FFT library KissFFT, which this build lacks; install libkissfft-dev "
             "and build again, or use shuffle or twin";
    }
    // One NaN or infinity would spread through the transform into the whole column, so the target
    // is searched before any work; the other series is not looked at here.
    for (size_t i = 0; i < static_cast<size_t>(ndata * p.ncols); ++i) {
      if (!std::isfinite(target[i]))
        return std::string(method_name(req.how)) +
               " surrogates need finite values, and the series holds " +
               (std::isnan(target[i]) ? "NaN" : "an infinite value");
    }
    // A transform of a length with a large prime factor takes time in proportion to it.
    const int64_t factor = largest_prime_factor(ndata);
    // Both conditions must hold, so short series pass whatever their length. The prime length
    // 10007 gives a product of about 1.0e8 and is refused, with 10000 suggested; 10000 itself has
    // the largest factor 5 and passes.
    if (factor > 100 && static_cast<double>(ndata) * static_cast<double>(factor) > 1e7) {
      return "the Fourier transform of " + std::to_string(ndata) +
             " samples would be slow: the length has the prime factor " + std::to_string(factor) +
             "; use " + std::to_string(smooth_length(ndata)) +
             " samples (a length whose prime factors are at most 7)";
    }
  }
  if (req.how == method::twin) {
    if (p.norm != engine::distance_norm::euclidean && p.norm != engine::distance_norm::max &&
        p.norm != engine::distance_norm::min)
      return "twin surrogates need the Euclidean, maximum or minimum norm";
    const int64_t nvec = ndata - (p.m - 1) * p.t;
    // find_twins gets its row and column numbers as floats, which hold whole numbers exactly up to
    // 2^24 = 16777216.
    if (nvec > (int64_t{1} << 24)) return "twin surrogates allow at most 16777216 embedded vectors";
  }
  // Worked out in double, so a large n times nx cannot overflow. 1000 surrogates of 300000 floats
  // take 1.2e9 bytes, above the limit of 2^30, and are refused; 250000 floats each take 1.0e9 and
  // pass.
  if (req.keep_series &&
      static_cast<double>(req.n) * static_cast<double>(nx) * 4.0 > static_cast<double>(kMaxKeptBytes)) {
    return "the surrogate series would take more than " +
           std::to_string(kMaxKeptBytes >> 20) + " MB; ask for fewer surrogates";
  }
  return "";
}

void generate(const request& req, const float* x, size_t nx, outcome& out) {
  request one = req;
  // As a recurrence plot the request needs no second series, and prepare takes x as the target.
  one.p.kind = engine::plot_kind::rp;
  one.keep_series = true;  // (the memory check)
  maker m{one, nullptr, 0, 0, 1, {}};
  if (!prepare(one, x, nx, nullptr, 0, m, out)) return;
  const int threads = one.p.threads > 0 ? one.p.threads : kernel::default_scan_threads();
  // Sized before the jobs start: each job writes only its own slots, so no lock is needed and no
  // vector grows while others use it.
  out.series.assign(static_cast<size_t>(one.n), {});
  std::vector<fourier_note> notes(static_cast<size_t>(one.n) + 1);
  std::vector<int64_t> restarts(notes.size(), 0);
  run_jobs(one.n, threads, [&](int64_t j, int) {
    if (one.p.cancel != nullptr && one.p.cancel->load()) return;
    std::vector<int64_t> walk;
    const size_t k = static_cast<size_t>(j) + 1;
    m.make(static_cast<int64_t>(k), out.series[k - 1], walk, notes[k], restarts[k]);
  });
  // Jobs skipped after a cancel leave empty series, so the whole outcome is dropped rather than
  // returned in part.
  if (one.p.cancel != nullptr && one.p.cancel->load()) {
    out = outcome{};
    out.code = engine::status::cancelled;
    out.message = "the surrogates were stopped";
    return;
  }
  sum_notes(notes, restarts, out);
}

// Job 0 scans the data and job k scans surrogate k, each filling row k of out.values; the ranks
// are taken only after all jobs have ended without a cancel or a failure.
void run(const request& req, const float* x, size_t nx, const float* y, size_t ny,
         const plot_fn& each, outcome& out) {
  maker made_by{req, nullptr, 0, 0, 1, {}};
  if (!prepare(req, x, nx, y, ny, made_by, out)) return;
  const engine::params& p = req.p;
  const bool two = p.kind != engine::plot_kind::rp;
  const int ncols = p.ncols;
  const size_t used = static_cast<size_t>(made_by.ndata) * static_cast<size_t>(ncols);
  const int64_t nvec = made_by.nvec;

  // A twin surrogate is a walk over the embedded vectors: it and the other series are scanned
  // as vectors of m * ncols values with m = t = 1.
  std::vector<float> fixed_vectors;
  engine::params twin_p = p;
  if (req.how == method::twin) {
    // The series that is not replaced keeps its time order, hence the empty walk. It is the same
    // for each twin surrogate, so it is built once and shared.
    if (two) fixed_vectors = vector_samples(x, nvec, ncols, p.m, p.t, {});
    twin_p.m = 1;
    twin_p.t = 1;
    twin_p.ncols = static_cast<int>(p.m) * ncols;
  }

  // Each series is scanned on one thread, as many at once as the threads and the scan state
  // budget allow (scan_job_bytes each), or one at a time on all threads.
  const int threads = p.threads > 0 ? p.threads : kernel::default_scan_threads();
  const int64_t count = req.n + 1;
  const double per_job = scan_job_bytes(nvec, 1);
  // The lower bound lets one job run even when its state exceeds the budget; the upper bound keeps
  // the quotient within an int.
  const int fit = static_cast<int>(
      std::max(1.0, std::min(1e6, static_cast<double>(kernel::kScanThreadStateBudget) / per_job)));
  const int workers = static_cast<int>(std::min<int64_t>({threads, count, fit}));
  // Threads left over go into the scans: 8 threads with a budget for 3 jobs give 3 workers of 2
  // threads each, and a budget for 1 gives one worker with all 8.
  const int scan_threads = std::max(1, threads / std::max(workers, 1));

  out.values.assign(static_cast<size_t>(count), {});
  if (req.keep_series) out.series.assign(static_cast<size_t>(req.n), {});
  std::vector<std::unique_ptr<rp>> holders;
  // One plot per worker, overwritten by each series that worker scans.
  for (int w = 0; w < std::max(workers, 1); ++w) holders.push_back(result_holder(p));
  std::vector<fourier_note> notes(static_cast<size_t>(count));
  std::vector<int64_t> restarts(static_cast<size_t>(count), 0);
  std::mutex failure_lock;
  engine::result failed;  // the first scan that did not end ok
  bool has_failed = false;

  run_jobs(count, workers, [&](int64_t k, int worker) {
    if (p.cancel != nullptr && p.cancel->load()) return;
    // The data keeps its own m and t even in a twin test; only the surrogates are given as
    // ready-made vectors.
    engine::params run_p = req.how == method::twin && k > 0 ? twin_p : p;
    run_p.threads = scan_threads;
    run_p.progress = nullptr;
    run_p.store_points = false;
    engine::result r;
    if (k == 0) {
      r = engine::scan(run_p, x, used, y, two ? used : 0);
    } else {
      std::vector<float> samples;
      std::vector<int64_t> walk;
      made_by.make(k, samples, walk, notes[static_cast<size_t>(k)], restarts[static_cast<size_t>(k)]);
      if (req.how == method::twin) {
        const std::vector<float> vectors = vector_samples(made_by.target, nvec, ncols, p.m, p.t, walk);
        // In a recurrence plot the surrogate is the first series and the second has length 0; in a
        // cross or joint plot x stays first and the surrogate stands in for y.
        const std::vector<float>& first = two ? fixed_vectors : vectors;
        r = engine::scan(run_p, first.data(), first.size(), vectors.data(), two ? vectors.size() : 0);
      } else {
        r = engine::scan(run_p, two ? x : samples.data(), used, two ? samples.data() : nullptr,
                         two ? used : 0);
      }
      // Moved only after the scan, which reads samples through a plain pointer.
      if (req.keep_series) out.series[static_cast<size_t>(k - 1)] = std::move(samples);
    }
    if (!r.ok()) {
      std::lock_guard<std::mutex> hold(failure_lock);
      // First means first to finish, not lowest k. The other jobs still run, but the test then
      // ends with this status.
      if (!has_failed) failed = std::move(r);
      has_failed = true;
      return;
    }
    // Only job 0 writes the warnings, so this needs no lock.
    if (k == 0) out.warnings = r.warnings;
    rp& plot = *holders[static_cast<size_t>(worker)];
    keep(std::move(r), plot);
    out.values[static_cast<size_t>(k)] = rqa_measure_values(plot, p.l_min, p.v_min);
    // Runs on the worker's thread, so with several workers the callback must stand being called at
    // the same time for different k.
    if (each) each(k, plot);
  });
  // Checked before failures, so a cancelled run reports the cancel even if a scan also ended
  // badly. Some rows of out.values may still be empty here.
  if (p.cancel != nullptr && p.cancel->load()) {
    out.code = engine::status::cancelled;
    out.message = "the surrogate test was stopped";
    return;
  }
  if (has_failed) {
    out.code = failed.code;
    out.message = failed.message;
    return;
  }
  sum_notes(notes, restarts, out);
  out.tests = test_measures(out.values, rqa_measure_names());
}

std::vector<measure_test> test_measures(const std::vector<std::vector<double>>& values,
                                        const std::vector<std::string>& names) {
  std::vector<measure_test> tests;
  if (values.empty()) return tests;
  const double nan = std::nan("");
  for (size_t j = 0; j < names.size(); ++j) {
    measure_test t;
    t.name = names[j];
    // A row too short for this measure counts as NaN, the same as a measure without a value.
    t.data = j < values[0].size() ? values[0][j] : nan;
    double sum = 0;
    int64_t greater = 0, less = 0;
    for (size_t k = 1; k < values.size(); ++k) {
      const double v = j < values[k].size() ? values[k][j] : nan;
      if (std::isnan(v)) continue;
      ++t.count;
      sum += v;
      // A tie counts on both sides, which raises both p values and never makes the data look more
      // extreme than it is.
      if (v >= t.data) ++greater;
      if (v <= t.data) ++less;
    }
    t.mean = t.count > 0 ? sum / static_cast<double>(t.count) : nan;
    // A second pass, since the deviations need the finished mean.
    double squares = 0;
    for (size_t k = 1; k < values.size(); ++k) {
      const double v = j < values[k].size() ? values[k][j] : nan;
      if (!std::isnan(v)) squares += (v - t.mean) * (v - t.mean);
    }
    t.sd = t.count > 1 ? std::sqrt(squares / static_cast<double>(t.count - 1)) : nan;
    if (std::isnan(t.data) || t.count == 0) {
      t.p_greater = t.p_less = t.p_two = nan;
    } else {
      // The data counts as one of the count + 1 series, so no p value is 0. With 19 surrogates all
      // below the data, p_greater = 1/20 = 0.05, p_less = 20/20 = 1 and p_two = 0.1; a p_two of
      // 0.05 takes at least 39 surrogates.
      const double n1 = static_cast<double>(t.count + 1);
      t.p_greater = static_cast<double>(1 + greater) / n1;
      t.p_less = static_cast<double>(1 + less) / n1;
      t.p_two = std::min(1.0, 2.0 * std::min(t.p_greater, t.p_less));
    }
    tests.push_back(t);
  }
  return tests;
}

}  // namespace surrogate
