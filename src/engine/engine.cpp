// The scan entry: validation, order patterns, the scan and the summary pass.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "kernel/scan_kernel.h"
#include "engine/scan_summary.h"

namespace engine {

namespace {

const char* kernel_name(kernel_choice k) {
  switch (k) {
    case kernel_choice::automatic:
      return "automatic";
    case kernel_choice::reference:
      return "reference";
    case kernel_choice::baseline:
      return "baseline";
    case kernel_choice::avx2:
      return "avx2";
    case kernel_choice::avx512:
      return "avx512";
    case kernel_choice::avx512vbmi2:
      return "avx512vbmi2";
  }
  return "unknown";
}

// The fast kernels are ordered by what they need of the CPU: each needs all its
// predecessors' instructions, so one comparison with the best one decides.
bool fast_kernel(kernel_choice k, kernel::scan_isa& isa) {
  switch (k) {
    case kernel_choice::baseline:
      isa = kernel::scan_isa::baseline;
      return true;
    case kernel_choice::avx2:
      isa = kernel::scan_isa::avx2;
      return true;
    case kernel_choice::avx512:
      isa = kernel::scan_isa::avx512;
      return true;
    case kernel_choice::avx512vbmi2:
      isa = kernel::scan_isa::avx512vbmi2;
      return true;
    default:
      return false;
  }
}

bool kernel_runs_here(kernel_choice k) {
  kernel::scan_isa isa;
  if (!fast_kernel(k, isa)) return true;
  return static_cast<int>(isa) <= static_cast<int>(kernel::best_scan_isa());
}

void run_kernel(const params& p, const kernel::scan_input& in, kernel::scan_output& out) {
  const kernel_choice k = p.kernel;
  kernel::scan_isa isa;
  if (in.missing_col != nullptr || in.missing_row != nullptr) {
    kernel::missing_scan(in, out);
  } else if (p.scanner != nullptr) {
    p.scanner(p.scanner_context, in, out);
  } else if (k == kernel_choice::reference) {
    kernel::reference_scan(in, out);
  } else if (fast_kernel(k, isa)) {
    kernel::fast_scan(in, out, isa);
  } else {
    kernel::run_scan(in, out);
  }
}

// Entry i = sum over l >= i of (l - i + 1) * h[l], built from the tail sums in one sweep:
// c[i] = c[i + 1] + (h[i] + h[i + 1] + ... + h[n]).
void cumulate(const std::vector<int64_t>& h, std::vector<int64_t>& c, int64_t n) {
  int64_t tail = 0, acc = 0;
  for (int64_t i = n; i >= 0; --i) {
    tail += h[i];
    acc += tail;
    c[i] = acc;
  }
}

float mean_time(const std::vector<int64_t>& h, int64_t n) {
  int64_t num = 0, den = 0;
  for (int64_t i = 0; i <= n; ++i) {
    num += i * h[i];
    den += h[i];
  }
  return den == 0 ? 0.0f : static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
}

// The state of a plot that was not scanned: no arrays (clearing allocates nothing, so this
// also serves after an allocation failed), the undefined values as for an empty plot.
void empty_plot(result& r) noexcept {
  for (auto* h : {&r.histL, &r.histV, &r.histW, &r.histT1, &r.histT2, &r.cumhistL, &r.cumhistV})
    h->clear();
  r.points.clear();
  r.npoints = 0;
  r.L_max = r.V_max = r.W_max = r.W_prob = 0;
  r.RR = r.T1 = r.T2 = 0.0f;
  r.DIV = r.F_min = -1.0f;
}

void refuse(result& r, status code, const char* message) noexcept {
  r.code = code;
  empty_plot(r);
  try {
    r.message = message;
  } catch (...) {
    r.message.clear();  // the status alone still tells what happened
  }
}

void refuse(result& r, status code, const std::string& message) noexcept {
  refuse(r, code, message.c_str());
}

// Why the series cannot hold the plot the parameters ask for, or empty. Only what would make
// a scan read outside its input; the wider policy of validate() is the driver's business.
std::string geometry_problem(const params& p, const prepared_series& s) {
  if (p.m < 1) return "embedding dimension m = " + std::to_string(p.m) + " is below 1";
  if (p.t < 1) return "embedding delay t = " + std::to_string(p.t) + " is below 1";
  if (p.ncols < 1) return "values per sample ncols = " + std::to_string(p.ncols) + " is below 1";
  if (s.nvec < 1) return "";
  if (s.x == nullptr || s.y == nullptr) return "a series is missing";
  int64_t span = 0, need = 0;
  const int64_t shorter = static_cast<int64_t>(std::min(s.nx, s.ny) / static_cast<size_t>(p.ncols));
  if (__builtin_mul_overflow(p.m - 1, p.t, &span) || __builtin_add_overflow(span, s.nvec, &need) ||
      need > shorter) {
    return "the series hold " + std::to_string(shorter) + " samples, too few for " +
           std::to_string(s.nvec) + " embedded vectors";
  }
  return "";
}

// What every scan of the series takes from the parameters: the series, the embedding, the
// plot's kind and norm, the thread count and the cancel flag.
kernel::scan_input kernel_input(const params& p, const prepared_series& s) {
  kernel::scan_input in;
  in.x = s.x;
  in.y = s.y;
  in.ncols = p.ncols;
  in.m = p.m;
  in.t = p.t;
  in.nvec = s.nvec;
  in.w = p.w;
  in.plottype = static_cast<int>(p.kind);
  in.normtype = static_cast<int>(p.norm);
  in.cancel = p.cancel;
  in.threads = p.threads;
  in.missing_col = s.missing_col;
  in.missing_row = s.missing_row;
  return in;
}

}  // namespace

void scan_and_summarise(const params& p, const prepared_series& s, result& r) {
  r.code = status::ok;
  r.message.clear();
  r.distplot = s.distplot;
  r.e = p.e;
  r.ndata = p.ncols > 0 ? static_cast<int64_t>(s.nx / static_cast<size_t>(p.ncols)) : 0;
  r.nvec = s.nvec;
  const std::string problem = geometry_problem(p, s);
  if (!problem.empty()) return refuse(r, status::invalid_parameters, problem);

  kernel::scan_input in = kernel_input(p, s);
  in.e = p.e;
  in.distplot = s.distplot;
  in.store_points = p.store_points;
  in.progress = p.progress;
  in.progress_context = p.progress_context;
  // Refused before the list is allocated: the plot itself would not end before memory does.
  // (Below the limit's square root every plot fits.)
  const double limit = static_cast<double>(p.max_points);
  if (p.store_points && p.max_points > 0 &&
      static_cast<double>(s.nvec) * static_cast<double>(s.nvec) > limit) {
    double points = estimate_points(in);
    // Near the limit the sample may err either way: a counting pass (a scan without the list)
    // decides.
    if (points > limit && points < 4 * limit && !s.distplot) {
      kernel::scan_input count = in;
      count.store_points = false;
      count.progress = nullptr;
      kernel::scan_output counted;
      run_kernel(p, count, counted);
      if (counted.cancelled) return refuse(r, status::cancelled, "the scan was cancelled");
      points = static_cast<double>(counted.npoints);
    }
    if (points > limit)
      return refuse(r, status::out_of_memory, too_many_points(points, p.max_points));
  }

  kernel::scan_output out;
  run_kernel(p, in, out);
  summarise(s, out, r);
}

void scan_and_summarise_thresholds(const params& p, const prepared_series& s, const float* es,
                                   size_t count, result* r) {
  const std::string problem = geometry_problem(p, s);
  if (p.scanner != nullptr || s.distplot || p.store_points || !problem.empty() ||
      s.missing_col != nullptr || s.missing_row != nullptr) {
    for (size_t j = 0; j < count; ++j) {
      params one = p;
      one.e = es[j];
      scan_and_summarise(one, s, r[j]);
    }
    return;
  }
  kernel::scan_input in = kernel_input(p, s);
  in.kernel = static_cast<kernel::scan_kernel_choice>(p.kernel);  // the same order of choices
  std::vector<kernel::scan_output> out(count);
  kernel::run_threshold_scans(in, es, count, out.data());
  for (size_t j = 0; j < count; ++j) {
    r[j].code = status::ok;
    r[j].message.clear();
    r[j].distplot = false;
    r[j].e = es[j];
    r[j].ndata = p.ncols > 0 ? static_cast<int64_t>(s.nx / static_cast<size_t>(p.ncols)) : 0;
    r[j].nvec = s.nvec;
    summarise(s, out[j], r[j]);
  }
}

void summarise(const prepared_series& s, kernel::scan_output& out, result& r) {
  if (out.cancelled) return refuse(r, status::cancelled, "the scan was cancelled");

  const int64_t n = std::max<int64_t>(s.nvec, 0);
  r.histL = std::move(out.histL);
  r.histV = std::move(out.histV);
  r.histW = std::move(out.histW);
  r.histT1 = std::move(out.histT1);
  r.histT2 = std::move(out.histT2);
  r.cumhistL.assign(static_cast<size_t>(n + 2), 0);
  r.cumhistV.assign(static_cast<size_t>(n + 2), 0);
  r.npoints = out.npoints;
  r.points = std::move(out.points);

  r.RR = 0.0f;
  if (r.npoints > 0 && !s.distplot) {
    if (s.missing_col == nullptr && s.missing_row == nullptr) {
      r.RR = static_cast<float>(r.npoints) / static_cast<float>(s.nvec * s.nvec);
    } else {
      // The pairs of vectors that hold no missing value.
      int64_t cols = 0, rows = 0;
      for (int64_t k = 0; k < s.nvec; ++k) {
        cols += s.missing_col == nullptr || s.missing_col[k] == 0;
        rows += s.missing_row == nullptr || s.missing_row[k] == 0;
      }
      r.RR = static_cast<float>(r.npoints) / static_cast<float>(cols * rows);
    }
  }

  for (auto* h : {&r.histL, &r.histV, &r.histW, &r.histT1, &r.histT2}) (*h)[n + 1] = -1;

  r.L_max = r.V_max = r.W_max = r.W_prob = 0;
  if (!s.distplot) {
    int64_t best = 0;
    for (int64_t i = 0; i <= n; ++i) {
      if (r.histL[i] > 0) r.L_max = i;
      if (r.histV[i] > 0) r.V_max = i;
      if (r.histW[i] > 0) r.W_max = i;
      if (i > 0 && r.histW[i] > best) {
        r.W_prob = i;
        best = r.histW[i];
      }
    }
    cumulate(r.histL, r.cumhistL, n);
    cumulate(r.histV, r.cumhistV, n);
  }
  // The end marks also close the cumulative arrays of a distance plot, so that no reader
  // walking to the first negative entry can run past the end.
  r.cumhistL[n + 1] = -1;
  r.cumhistV[n + 1] = -1;

  r.DIV = r.L_max > 0 ? 1.0f / static_cast<float>(r.L_max) : -1.0f;
  r.F_min = r.W_max > 0 ? 1.0f / static_cast<float>(r.W_max) : -1.0f;
  r.T1 = s.distplot ? 0.0f : mean_time(r.histT1, n);
  r.T2 = s.distplot ? 0.0f : mean_time(r.histT2, n);
}

std::vector<unsigned char> missing_samples(const float* series, size_t n, int ncols) {
  std::vector<unsigned char> flags;
  if (ncols < 1 || series == nullptr) return flags;
  const size_t nc = static_cast<size_t>(ncols), samples = n / nc;
  for (size_t i = 0; i < samples * nc; ++i) {
    if (!std::isnan(series[i])) continue;
    if (flags.empty()) flags.assign(samples, 0);
    flags[i / nc] = 1;
  }
  return flags;
}

std::vector<unsigned char> missing_vectors(const std::vector<unsigned char>& samples, int64_t m,
                                           int64_t t, int64_t nvec) {
  std::vector<unsigned char> flags;
  const int64_t n = static_cast<int64_t>(samples.size());
  int64_t span = 0;
  if (samples.empty() || m < 1 || t < 1 || nvec < 1 || __builtin_mul_overflow(m - 1, t, &span) ||
      span > n - nvec) {
    return flags;
  }
  // c[s]: flagged samples among s, s - t, s - 2t, ...; a vector's count is a difference of two.
  std::vector<int64_t> c(static_cast<size_t>(n));
  for (int64_t s = 0; s < n; ++s) c[s] = samples[s] + (s >= t ? c[s - t] : 0);
  flags.assign(static_cast<size_t>(nvec), 0);
  for (int64_t k = 0; k < nvec; ++k) flags[k] = c[k + span] - (k >= t ? c[k - t] : 0) > 0;
  return flags;
}

void set_missing(plot_kind kind, const std::vector<unsigned char>& x,
                 const std::vector<unsigned char>& y, std::vector<unsigned char>& joint,
                 prepared_series& s) {
  const unsigned char* px = x.empty() ? nullptr : x.data();
  const unsigned char* py = y.empty() ? nullptr : y.data();
  s.missing_col = s.missing_row = nullptr;
  if (kind == plot_kind::rp) {
    s.missing_col = s.missing_row = px;
  } else if (kind == plot_kind::crp) {
    s.missing_col = px;
    s.missing_row = py;
  } else if (px == nullptr || py == nullptr) {
    s.missing_col = s.missing_row = px != nullptr ? px : py;
  } else {
    joint.resize(x.size());
    for (size_t k = 0; k < x.size(); ++k) joint[k] = x[k] | y[k];
    s.missing_col = s.missing_row = joint.data();
  }
}

std::string validate(const params& p) {
  // The texts name the command line's options: it is the driver most people read them in.
  if (p.m < 1) {
    return "embedding dimension m = " + std::to_string(p.m) + " is below 1; give -m 1 or more";
  }
  if (p.t < 1) {
    return "embedding delay t = " + std::to_string(p.t) + " is below 1; give -t 1 or more";
  }
  if (p.w < 0) {
    return "Theiler window w = " + std::to_string(p.w) + " is negative; give -w 0 or more";
  }
  if (p.l_min < 0) {
    return "minimal diagonal line l_min = " + std::to_string(p.l_min) +
           " is negative; give -l 0 or more";
  }
  if (p.v_min < 0) {
    return "minimal vertical line v_min = " + std::to_string(p.v_min) +
           " is negative; give -v 0 or more";
  }
  if (p.threads < 0) {
    return "thread count " + std::to_string(p.threads) + " is negative; give 0 (all) or more";
  }
  if (static_cast<int>(p.kind) < 0 || static_cast<int>(p.kind) > 2) {
    return "plot kind " + std::to_string(static_cast<int>(p.kind)) + " is not one of RP, CRP, JRP";
  }
  if (static_cast<int>(p.norm) < 0 || static_cast<int>(p.norm) > 7) {
    return "norm " + std::to_string(static_cast<int>(p.norm)) + " is not one of the eight norms";
  }
  if (static_cast<int>(p.kernel) < 0 || static_cast<int>(p.kernel) > 5) {
    return "kernel " + std::to_string(static_cast<int>(p.kernel)) + " is not a scan kernel";
  }
  if (!kernel_runs_here(p.kernel)) {
    return std::string("the ") + kernel_name(p.kernel) +
           " scan kernel is not built in or this CPU cannot run it";
  }
  return "";
}

std::string validate(const params& p, int64_t nvalues, int ncols) {
  std::string problem = validate(p);
  if (!problem.empty()) return problem;
  if (ncols < 1) {
    return "the data holds " + std::to_string(ncols) +
           " values per sample (columns); give at least one column";
  }
  const int64_t ndata = nvalues > 0 ? nvalues / ncols : 0;
  // m and t may be near 2^63 here: (m - 1) * t is checked, not computed blindly.
  int64_t span = 0;
  if (__builtin_mul_overflow(p.m - 1, p.t, &span) || span == std::numeric_limits<int64_t>::max()) {
    return "the data holds " + std::to_string(ndata) + " samples, too few for m = " +
           std::to_string(p.m) + " and t = " + std::to_string(p.t) +
           ", which need more than 2^63; lower -m or -t";
  }
  if (ndata - span < 1) {
    return "the data holds " + std::to_string(ndata) + " samples, too few for m = " +
           std::to_string(p.m) + " and t = " + std::to_string(p.t) + ", which need at least " +
           std::to_string(span + 1) + "; lower -m or -t, or give a longer series";
  }
  if (p.norm == distance_norm::op && (p.m > 10 || p.m * ncols > 10)) {
    const int64_t pattern_len = p.m * ncols;  // m <= span + 1 <= ndata, so no overflow
    return "order patterns allow at most 10 values per embedded vector, but m * columns = " +
           std::to_string(p.m) + " * " + std::to_string(ncols) + " = " +
           std::to_string(pattern_len) + "; lower -m" + (ncols > 1 ? " or use fewer columns" : "");
  }
  return "";
}

result scan(const params& p, const float* x, size_t nx, const float* y, size_t ny) {
  result r;
  try {
    const bool two_series = p.kind != plot_kind::rp;
    std::string problem;
    if (nx > static_cast<size_t>(std::numeric_limits<int64_t>::max()) ||
        (two_series && ny > static_cast<size_t>(std::numeric_limits<int64_t>::max()))) {
      problem = "the series are longer than 2^63 values";
    } else if (x == nullptr && nx > 0) {
      problem = "the first series is null but its length is " + std::to_string(nx);
    } else if (two_series && y == nullptr) {
      problem = "a cross or joint recurrence plot needs a second series";
    } else if (two_series && ny != nx) {
      problem = "length of input data series does not match";
    } else {
      problem = validate(p, static_cast<int64_t>(nx), p.ncols);
    }
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }

    prepared_series s;
    s.nx = s.ny = nx;
    s.x = x;
    s.y = two_series ? y : x;
    const int64_t ndata = static_cast<int64_t>(nx) / p.ncols;
    s.nvec = ndata - (p.m - 1) * p.t;  // validate() bounded both
    s.distplot = p.e < 0;

    std::vector<unsigned char> x_missing, y_missing, joint_missing;
    if (p.skip_missing) {
      x_missing = missing_vectors(missing_samples(x, nx, p.ncols), p.m, p.t, s.nvec);
      if (two_series) y_missing = missing_vectors(missing_samples(y, ny, p.ncols), p.m, p.t, s.nvec);
      set_missing(p.kind, x_missing, y_missing, joint_missing, s);
    }

    params run = p;
    std::vector<float> x_patterns, y_patterns, scratch;
    if (p.norm == distance_norm::op) {
      x_patterns.assign(x, x + nx);
      if (!to_order_patterns(x_patterns, p.ncols, p.m, p.t, s.nvec, scratch))
        r.warnings.emplace_back(order_patterns_warning());
      s.x = x_patterns.data();
      s.y = s.x;
      if (two_series) {
        y_patterns.assign(y, y + ny);
        to_order_patterns(y_patterns, p.ncols, p.m, p.t, s.nvec, scratch);
        s.y = y_patterns.data();
      }
      run.e = 0.001f;
    }
    scan_and_summarise(run, s, r);
    if (!r.ok()) empty_plot(r);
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
