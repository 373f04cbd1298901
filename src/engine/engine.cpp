// The scan entry: validation, order patterns, the scan and the summary pass.
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <sstream>
#include <utility>

#include "kernel/scan_kernel.h"
#include "engine/diagonal_lines.h"
#include "engine/scan_summary.h"
#include "engine/threshold_scale.h"
#include "engine/validation.h"

namespace engine {

namespace {

// The norms a fixed amount of nearest neighbours cannot use, and why.
const char* norm_words(distance_norm n) {
  // The default speaks for COR, COS and TAN together: besides OP and RR these are the norms that
  // check() reports as fan_norm, and fault_text asks for words for that fault alone.
  switch (n) {
    case OP:
      return "order patterns: they recur at a fixed threshold";
    case RR:
      return "the RR norm: its constant makes every distance 0";
    default:
      return "the COR, COS or TAN norm: its value grows with similarity, and a pair recurs "
             "when it is below the threshold";
  }
}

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
  // When the choice is no fast kernel, isa is left unset, so a caller may read it after a true
  // return only.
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

// The automatic choice and the reference scan name no instruction set and pass on any CPU. For the
// others the comparison relies on the numeric order of the scan_isa enumerators, so a new one has
// to be placed by what it needs.
bool kernel_runs_here(kernel_choice k) {
  kernel::scan_isa isa;
  if (!fast_kernel(k, isa)) return true;
  return static_cast<int>(isa) <= static_cast<int>(kernel::best_scan_isa());
}

// The hook's scan of a cross plot by the every rule: the plot and its swapped side, each by the
// mirrored rule (as the hook's blocks count), joined, the progress of both as one scan's.
void hook_both_sides(const params& p, const prepared_series& s, kernel::scan_output& out) {
  // Both scans report through this object by its address, so it must stay in place until the
  // second hook call has returned. With a total of 1000, 400 done in the first scan counts as 200
  // of the whole, and 400 done in the second as (400 + 1000) / 2 = 700.
  kernel::side_progress frames{p.progress, p.progress_context};
  params xy = p;
  xy.lines = cross_lines::mirrored;
  if (p.progress != nullptr) {
    xy.progress = kernel::side_progress::report;
    xy.progress_context = &frames;
  }
  // The swapped side as swapped_side makes it, in the hook's terms.
  const kernel::scan_input yx = kernel::swapped_side(kernel_input(p, s));
  // Copied from xy and not from p, so the second scan keeps the mirrored rule and reports to the
  // same frames.
  params other_p = xy;
  // At least 1 even when p.w is 0. The main diagonal belongs to both sides, and its lines would
  // otherwise enter the joined histogram from each of them.
  other_p.w = yx.w;
  other_p.store_points = false;
  other_p.max_points = 0;
  // Only the pointers and lengths change places in the copy; the samples and flags stay where the
  // caller holds them.
  prepared_series other_s = s;
  std::swap(other_s.x, other_s.y);
  std::swap(other_s.nx, other_s.ny);
  std::swap(other_s.missing_col, other_s.missing_row);

  p.scanner(p.scanner_context, xy, s, out);
  if (out.cancelled) return;
  // Has to be set between the two calls: from here on report() adds the first scan's full total,
  // and the end of the second scan becomes the end of the whole.
  frames.second = true;
  kernel::scan_output other;
  p.scanner(p.scanner_context, other_p, other_s, other);
  if (other.cancelled) {
    // The first scan did finish, but its histogram holds one side only. The result counts as
    // cancelled as a whole, and the points already listed are dropped.
    out.cancelled = true;
    out.points.clear();
    return;
  }
  // Each scan counts its lines twice, so halving the sum gives every line once: 3 lines of a
  // length above the main diagonal and 1 below come as 6 and 2, and (6 + 2) / 2 = 4. Just histL is
  // joined; the points and the other histograms are those of the first scan.
  kernel::join_cross_sides(out, other);
}

// The scan of `in`, made by kernel_input from `p` and `s` (a hook receives those).
void run_kernel(const params& p, const prepared_series& s, const kernel::scan_input& in,
                kernel::scan_output& out) {
  const kernel_choice k = p.kernel;
  kernel::scan_isa isa;
  // The order of the branches matters. A fixed amount of neighbours goes first, then missing
  // values or a second norm, and a hook is asked only when none of these applies and the second
  // series has no settings of its own. A hook is thus never handed flagged vectors and need not
  // look for them.
  if (in.fan > 0) {
    kernel::fan_scan(in, out);
  } else if (in.missing_col != nullptr || in.missing_row != nullptr ||
             kernel::second_norm_differs(in)) {
    kernel::missing_scan(in, out);
  } else if (p.scanner != nullptr && !second_series_differs(p)) {
    // An empty plot has no sides to join and goes to the hook in one plain call.
    if (kernel::counts_every_line(in) && s.nvec >= 1) return hook_both_sides(p, s, out);
    p.scanner(p.scanner_context, p, s, out);
  } else if (k == kernel_choice::reference) {
    kernel::reference_scan(in, out);
  } else if (fast_kernel(k, isa)) {
    // The condition has set isa on its way to true. The automatic choice fails it and falls to
    // run_scan below.
    kernel::fast_scan(in, out, isa);
  } else {
    kernel::run_scan(in, out);
  }
}

// Entry i = sum over l >= i of (l - i + 1) * h[l], built from the tail sums in one sweep:
// c[i] = c[i + 1] + (h[i] + h[i + 1] + ... + h[n]).
void cumulate(const std::vector<int64_t>& h, std::vector<int64_t>& c, int64_t n) {
  // With n = 3 and h = {0, 0, 3, 1} the sweep from the top gives tail 1, 4, 4, 4 and c[3] = 1,
  // c[2] = 5, c[1] = 9, c[0] = 13; c[2] is 1 * 3 + 2 * 1. The entry n + 1, the end mark, is
  // neither read nor written.
  int64_t tail = 0, acc = 0;
  for (int64_t i = n; i >= 0; --i) {
    tail += h[i];
    acc += tail;
    c[i] = acc;
  }
}

// The mean of the index weighted by its count: h[2] = 3 and h[5] = 1 give (6 + 5) / 4 = 2.75. The
// sums stay integers until the one division, and a histogram without entries gives 0. The loop
// stops at n, since the end mark of -1 behind it would spoil both sums.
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
  // The value summarise gives as well when there is no line whose length could be inverted.
  r.DIV = r.F_min = -1.0f;
  r.trend = std::numeric_limits<double>::quiet_NaN();
}

// The code is set and the plot emptied before the message is copied, because the copy may fail for
// want of memory. The exception has to be caught here: leaving a noexcept function it would end
// the program.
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
  // The order counts: ncols is known to be at least 1 before the lengths are divided by it, and m
  // and t before the spans are formed. A plot without vectors is accepted before the pointers are
  // looked at, so an empty series may be null.
  if (p.m < 1) return "embedding dimension m = " + std::to_string(p.m) + " is below 1";
  if (p.t < 1) return "embedding delay t = " + std::to_string(p.t) + " is below 1";
  if (p.ncols < 1) return "values per sample ncols = " + std::to_string(p.ncols) + " is below 1";
  const series_settings y = second_series(p);
  if (y.m < 1) return "embedding dimension m2 = " + std::to_string(y.m) + " is below 1";
  if (y.t < 1) return "embedding delay t2 = " + std::to_string(y.t) + " is below 1";
  if (s.nvec < 1) return "";
  if (s.x == nullptr || s.y == nullptr) return "a series is missing";
  int64_t span = 0, need = 0, span2 = 0, need2 = 0;
  // Both embeddings are held against the shorter series. With m = 3, t = 2 and 10 vectors the span
  // is 4 and the need 14 samples: the last vector, number 9, reads samples 9, 11 and 13. Each
  // overflow test stands before the use of its result, so a wrapped sum is never compared.
  const int64_t shorter = static_cast<int64_t>(std::min(s.nx, s.ny) / static_cast<size_t>(p.ncols));
  if (__builtin_mul_overflow(p.m - 1, p.t, &span) || __builtin_add_overflow(span, s.nvec, &need) ||
      need > shorter || __builtin_mul_overflow(y.m - 1, y.t, &span2) ||
      __builtin_add_overflow(span2, s.nvec, &need2) || need2 > shorter) {
    return "the series hold " + std::to_string(shorter) + " samples, too few for " +
           std::to_string(s.nvec) + " embedded vectors";
  }
  return "";
}

}  // namespace

// Gathers settings and series into the one struct the kernels read. It borrows the arrays and
// flags of s, which must outlive every scan made from it.
kernel::scan_input kernel_input(const params& p, const prepared_series& s) {
  kernel::scan_input in;
  in.x = s.x;
  in.y = s.y;
  in.ncols = p.ncols;
  in.m = p.m;
  in.t = p.t;
  in.nvec = s.nvec;
  in.w = p.w;
  in.e = p.e;
  in.plottype = p.kind;
  in.normtype = p.norm;
  in.lines = p.lines;
  in.distplot = s.distplot;
  in.store_points = p.store_points;
  in.progress = p.progress;
  in.progress_context = p.progress_context;
  in.cancel = p.cancel;
  in.threads = p.threads;
  in.kernel = p.kernel;
  in.missing_col = s.missing_col;
  in.missing_row = s.missing_row;
  // 0 unless a fixed amount or a local rate of neighbours is asked for; anything above 0 sends
  // run_kernel to the fan scan.
  in.fan = fan_neighbours(p, s.nvec);
  // The same condition under which set_trend reads the counts per diagonal; the two have to change
  // together.
  in.diagonal_points = p.trend && !s.distplot;
  // For the other kinds the second settings keep the defaults of scan_input, whatever p holds in
  // them.
  if (p.kind == JRP) {
    in.e2 = p.e2;
    in.normtype2 = p.norm2;
    in.m2 = p.m2;
    in.t2 = p.t2;
  }
  return in;
}

namespace {

// TREND of a summarised scan of `s`, when `p` asks for it.
void set_trend(const params& p, const prepared_series& s, const kernel::scan_output& out,
               result& r) {
  // Has to run after summarise, which turns a cancelled scan into a result that is not ok. The
  // diagonal counts are still in out then, as summarise moves away only the histograms and the
  // points.
  if (!r.ok() || !p.trend || s.distplot) return;
  r.trend = trend_slope(out.diag_points, s.nvec, p.w, p.trend_border, s.missing_col,
                        s.missing_row);
}

}  // namespace

// Makes one plot from a prepared series: geometry check, limit on the point list, scan, line
// corrections, summary, trend. A refusal at any step leaves the code and message in r and no
// arrays.
void scan_and_summarise(const params& p, const prepared_series& s, result& r) {
  r.code = status::ok;
  r.message.clear();
  r.distplot = s.distplot;
  r.e = p.e;
  r.trend = std::numeric_limits<double>::quiet_NaN();
  // Filled in before the geometry check, so that a refused result still tells the sizes; ncols may
  // be 0 at this point and must not divide.
  r.ndata = p.ncols > 0 ? static_cast<int64_t>(s.nx / static_cast<size_t>(p.ncols)) : 0;
  r.nvec = s.nvec;
  const std::string problem = geometry_problem(p, s);
  if (!problem.empty()) return refuse(r, status::invalid_parameters, problem);

  const kernel::scan_input in = kernel_input(p, s);
  // Refused before the list is allocated: the plot itself would not end before memory does.
  // (Below the limit's square root every plot fits.)
  const double limit = static_cast<double>(p.max_points);
  // A max_points of 0 sets no limit. The square is formed in double because nvec * nvec can leave
  // the range of int64_t, from about 3.04e9 vectors on.
  if (p.store_points && p.max_points > 0 &&
      static_cast<double>(s.nvec) * static_cast<double>(s.nvec) > limit) {
    double points = estimate_points(in);
    // Near the limit the sample may err either way: a counting pass (a scan without the list)
    // decides.
    if (points > limit && points < 4 * limit && !s.distplot) {
      // With a limit of 1e6 an estimate of 2.5e6 is checked by counting, one of 5e6 is refused as
      // it stands, and one of 0.9e6 lets the scan start at once. The copy keeps the cancel flag,
      // so this pass can be stopped too.
      params count = p;
      count.store_points = false;
      count.lines = cross_lines::mirrored;  // its points alone are of use
      // Otherwise the receiver would see a whole scan completed before the real one begins.
      count.progress = nullptr;
      count.progress_context = nullptr;
      kernel::scan_output counted;
      run_kernel(count, s, kernel_input(count, s), counted);
      if (counted.cancelled) return refuse(r, status::cancelled, "the scan was cancelled");
      points = static_cast<double>(counted.npoints);
    }
    if (points > limit)
      return refuse(r, status::out_of_memory, too_many_points(points, p.max_points));
  }

  kernel::scan_output out;
  run_kernel(p, s, in, out);
  // Must come between the scan and the summary: L_max, DIV and cumhistL are derived from the
  // corrected histogram, and summarise writes the end mark that the skeleton leaves at 0. A false
  // return means cancelled and is passed on through out, so summarise does the refusing.
  if (!out.cancelled && !correct_diagonal_lines(p, s, out.histL)) out.cancelled = true;
  summarise(s, out, r);
  set_trend(p, s, out, r);
}

// Makes count results for count thresholds, r[j] belonging to es[j]; both arrays must hold count
// entries. Where the conditions allow it, all thresholds go to the kernel in one call.
void scan_and_summarise_thresholds(const params& p, const prepared_series& s, const float* es,
                                   size_t count, result* r) {
  const std::string problem = geometry_problem(p, s);
  // What the common call does not serve is scanned threshold by threshold: a hook, a distance
  // plot, stored points, neighbours, missing values. A geometry problem takes this way as well, so
  // that each result gets its own refusal.
  if (p.scanner != nullptr || s.distplot || p.store_points || !problem.empty() ||
      fan_neighbours(p, s.nvec) > 0 ||
      s.missing_col != nullptr || s.missing_row != nullptr) {
    for (size_t j = 0; j < count; ++j) {
      params one = p;
      one.e = es[j];
      scan_and_summarise(one, s, r[j]);
    }
    return;
  }
  kernel::scan_input in = kernel_input(p, s);
  // The common call reports no progress; cancelling still works through in.cancel.
  in.progress = nullptr;
  std::vector<kernel::scan_output> out(count);
  kernel::run_threshold_scans(in, es, count, out.data());
  for (size_t j = 0; j < count; ++j) {
    r[j].code = status::ok;
    r[j].message.clear();
    r[j].distplot = false;
    r[j].e = es[j];
    r[j].ndata = p.ncols > 0 ? static_cast<int64_t>(s.nx / static_cast<size_t>(p.ncols)) : 0;
    r[j].nvec = s.nvec;
    // The border and skeleton passes read the pairs again and need the threshold of this very
    // histogram. With p.e they would find lines of another plot and subtract them from this one.
    params one = p;
    one.e = es[j];
    if (!out[j].cancelled && !correct_diagonal_lines(one, s, out[j].histL)) out[j].cancelled = true;
    summarise(s, out[j], r[j]);
    // p will do here, as the slope takes only w and the trend settings from it, not the threshold.
    set_trend(p, s, out[j], r[j]);
  }
}

// Turns a scan's raw counts into the result. The arrays are moved, not copied, so out has lost its
// histograms and points afterwards.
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
  r.fan_short_columns = out.short_columns;

  r.RR = 0.0f;
  if (r.npoints > 0 && !s.distplot) {
    if (s.missing_col == nullptr && s.missing_row == nullptr) {
      // The share of the full square of pairs: 4 points among 4 vectors give 4 / 16 = 0.25. The
      // Theiler window is not known here and does not make the square smaller.
      r.RR = static_cast<float>(r.npoints) / static_cast<float>(s.nvec * s.nvec);
    } else {
      // The pairs of vectors that hold no missing value.
      int64_t cols = 0, rows = 0;
      // Of 10 vectors with 2 flagged as columns and 1 as a row, 8 * 9 = 72 pairs remain as the
      // divisor. Null flags mean that nothing is missing on that side.
      for (int64_t k = 0; k < s.nvec; ++k) {
        cols += s.missing_col == nullptr || s.missing_col[k] == 0;
        rows += s.missing_row == nullptr || s.missing_row[k] == 0;
      }
      r.RR = static_cast<float>(r.npoints) / static_cast<float>(cols * rows);
    }
  }

  // The scan must deliver n + 2 entries in each histogram. The mark is set after the corrections,
  // and the loops below stop at n so as not to count it.
  for (auto* h : {&r.histL, &r.histV, &r.histW, &r.histT1, &r.histT2}) (*h)[n + 1] = -1;

  r.L_max = r.V_max = r.W_max = r.W_prob = 0;
  if (!s.distplot) {
    int64_t best = 0;
    // Going upwards, the last length with a positive count stays as the maximum. W_prob takes a
    // strictly larger count only, so the shortest of equally frequent lengths wins: 5 lines each
    // at 2 and at 7 give W_prob = 2 and W_max = 7. Length 0 is never the most frequent one.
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

// One flag per sample, set when any of its columns is NaN. An empty vector means that nothing is
// missing, which spares callers a pass over the flags.
std::vector<unsigned char> missing_samples(const float* series, size_t n, int ncols) {
  std::vector<unsigned char> flags;
  if (ncols < 1 || series == nullptr) return flags;
  const size_t nc = static_cast<size_t>(ncols), samples = n / nc;
  // Values behind the last whole sample are not looked at. With 3 columns a NaN at index 7 flags
  // sample 7 / 3 = 2.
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
  // The length test subtracts nvec from n instead of adding it to span, since that sum could
  // overflow when span is huge. A series too short for nvec vectors gives no flags.
  if (samples.empty() || m < 1 || t < 1 || nvec < 1 || __builtin_mul_overflow(m - 1, t, &span) ||
      span > n - nvec) {
    return flags;
  }
  // c[s]: flagged samples among s, s - t, s - 2t, ...; a vector's count is a difference of two.
  std::vector<int64_t> c(static_cast<size_t>(n));
  // Increasing s is required, as each count builds on the one t samples earlier. With t = 2 and
  // sample 3 alone flagged among 8, c[3], c[5] and c[7] are 1.
  for (int64_t s = 0; s < n; ++s) c[s] = samples[s] + (s >= t ? c[s - t] : 0);
  flags.assign(static_cast<size_t>(nvec), 0);
  // Vector k holds the samples k, k + t, ... k + span, and subtracting c[k - t] removes those
  // before it. In the example with m = 2, vector 3 gives c[5] - c[1] = 1 and is flagged; vector 5
  // gives c[7] - c[3] = 0 and is not.
  for (int64_t k = 0; k < nvec; ++k) flags[k] = c[k + span] - (k >= t ? c[k - t] : 0) > 0;
  return flags;
}

// Hands the vector flags to s as pointers into x, y or joint. These must stay alive and unchanged
// in size for as long as s is used.
void set_missing(plot_kind kind, const std::vector<unsigned char>& x,
                 const std::vector<unsigned char>& y, std::vector<unsigned char>& joint,
                 prepared_series& s) {
  const unsigned char* px = x.empty() ? nullptr : x.data();
  const unsigned char* py = y.empty() ? nullptr : y.data();
  s.missing_col = s.missing_row = nullptr;
  if (kind == plot_kind::RP) {
    // Both axes show the same series, so a flagged vector drops its column and its row.
    s.missing_col = s.missing_row = px;
  } else if (kind == plot_kind::CRP) {
    s.missing_col = px;
    s.missing_row = py;
  } else if (px == nullptr || py == nullptr) {
    // A joint plot with flags in one series at most needs no merged array; with none in either,
    // both pointers end up null.
    s.missing_col = s.missing_row = px != nullptr ? px : py;
  } else {
    // A pair of a joint plot needs both series, so a vector missing in one is missing for the
    // plot. Both arrays have one flag per vector, hence the common index.
    joint.resize(x.size());
    for (size_t k = 0; k < x.size(); ++k) joint[k] = x[k] | y[k];
    s.missing_col = s.missing_row = joint.data();
  }
}

// Fills out with what a scan takes: the settings and a series that points into x, y and the
// vectors of out. All of these must outlive the scan. Without a second series, y stands for x
// again.
void prepare_plot(const params& p, const float* x, size_t nx, const float* y, size_t ny,
                  int64_t nvec, prepared_plot& out) {
  const bool two_series = y != nullptr;
  out.scan = p;
  prepared_series& s = out.series;
  s = prepared_series{};
  s.nx = nx;
  s.ny = two_series ? ny : nx;
  s.x = x;
  s.y = two_series ? y : x;
  s.nvec = nvec;
  // Decided by the threshold as given; the order patterns below put their own into out.scan.
  s.distplot = p.e < 0;
  out.x_missing.clear();
  out.y_missing.clear();
  if (p.skip_missing) {
    out.x_missing = missing_vectors(missing_samples(x, nx, p.ncols), p.m, p.t, nvec);
    // The second series may be embedded with its own m and t, and its vectors then cover other
    // samples.
    const series_settings second = second_series(p);
    if (two_series)
      out.y_missing = missing_vectors(missing_samples(y, ny, p.ncols), second.m, second.t, nvec);
    set_missing(p.kind, out.x_missing, out.y_missing, out.joint_missing, s);
  }
  out.patterns_warning = false;
  if (p.norm == distance_norm::OP) {
    std::vector<float> scratch;
    // The patterns are written over the values, so they are made in a copy and the caller's series
    // stays as it is.
    out.x_patterns.assign(x, x + nx);
    out.patterns_warning = !to_order_patterns(out.x_patterns, p.ncols, p.m, p.t, nvec, scratch);
    // Both sides share the patterns of x until a second series brings its own.
    s.x = s.y = out.x_patterns.data();
    if (two_series) {
      out.y_patterns.assign(y, y + ny);
      to_order_patterns(out.y_patterns, p.ncols, p.m, p.t, nvec, scratch);
      s.y = out.y_patterns.data();
    }
    // Takes the place of any threshold given. By the rule e > distance a distance of 0 recurs
    // under it.
    out.scan.e = 0.001f;
  }
}

// Finds the first fault of the settings alone, without looking at data. The order of the tests
// decides which fault is told when there are several.
problem check(const params& p) {
  problem pr;
  // Writes into the shared pr and returns a copy, so extra details such as the kernel or the rate
  // must be stored in pr before the call.
  const auto fail = [&pr](fault what, int64_t value) {
    pr.what = what;
    pr.value = value;
    return pr;
  };
  if (p.m < 1) return fail(fault::m_below_1, p.m);
  if (p.t < 1) return fail(fault::t_below_1, p.t);
  if (p.w < 0) return fail(fault::w_negative, p.w);
  if (p.l_min < 0) return fail(fault::l_min_negative, p.l_min);
  if (p.v_min < 0) return fail(fault::v_min_negative, p.v_min);
  if (p.threads < 0) return fail(fault::threads_negative, p.threads);
  // An enum can hold a number cast from outside its list, so the ranges are tested as integers. An
  // enumerator added later needs its upper bound raised here.
  if (static_cast<int>(p.kind) < 0 || static_cast<int>(p.kind) > 2)
    return fail(fault::kind_unknown, static_cast<int>(p.kind));
  if (static_cast<int>(p.norm) < 0 || static_cast<int>(p.norm) > 7)
    return fail(fault::norm_unknown, static_cast<int>(p.norm));
  if (static_cast<int>(p.kernel) < 0 || static_cast<int>(p.kernel) > 5)
    return fail(fault::kernel_unknown, static_cast<int>(p.kernel));
  if (static_cast<int>(p.border) < 0 || static_cast<int>(p.border) > 3)
    return fail(fault::border_unknown, static_cast<int>(p.border));
  if ((p.skeleton || p.border != border_correction::none) && p.e < 0)
    return fail(fault::lines_of_distance_plot, 0);
  if (!kernel_runs_here(p.kernel)) {
    pr.kernel = p.kernel;
    return fail(fault::kernel_unavailable, 0);
  }
  // Any value other than 0 enters, a negative or NaN one included. The range test is written as a
  // negation because every comparison with NaN is false, so that NaN is refused.
  if (p.fan != 0 || p.local_rr != 0) {
    if (p.fan < 0) return fail(fault::fan_below_1, p.fan);
    if (!(p.local_rr >= 0 && p.local_rr <= 1)) {
      pr.rate = p.local_rr;
      return fail(fault::local_rr_range, 0);
    }
    if (p.fan > 0 && p.local_rr > 0) return fail(fault::fan_twice, 0);
    if (p.norm == OP || p.norm == RR || p.norm == COR || p.norm == COS || p.norm == TAN)
      return fail(fault::fan_norm, static_cast<int>(p.norm));
    if (p.e < 0) return fail(fault::fan_distance_plot, 0);
    if (p.rate > 0 || !p.thresholds.empty()) return fail(fault::fan_threshold_given, 0);
    if (p.skeleton || p.border != border_correction::none || p.trend)
      return fail(fault::fan_lines, 0);
  }
  if (second_series_set(p)) {
    // 0 passes for m2 and t2, and -1 for norm2. Whether the embedding that second_series makes of
    // them fits the data is tested where the number of samples is known.
    if (p.m2 < 0) return fail(fault::m2_below_1, p.m2);
    if (p.t2 < 0) return fail(fault::t2_below_1, p.t2);
    if (p.norm2 < -1 || p.norm2 > 7) return fail(fault::norm2_unknown, p.norm2);
    if (p.kind != JRP) return fail(fault::second_not_joint, 0);
    if (p.norm == OP || p.norm2 == OP) return fail(fault::second_with_patterns, 0);
    if (p.rate > 0 || p.window > 0 || !p.thresholds.empty())
      return fail(fault::second_with_sweep, 0);
    if (p.fan != 0 || p.local_rr != 0 || p.border != border_correction::none || p.skeleton ||
        p.e_scale != threshold_scale::none)
      return fail(fault::second_with_own_pass, 0);
  }
  return pr;
}

// A plot has as many vectors as both embeddings allow: 100 samples give 90 for m = 3, t = 5 and 60
// for a second m = 5, t = 10, so the plot has 60. The first product is not tested for overflow, so
// p must have passed the check with the data's size.
int64_t plot_vectors(const params& p, int64_t samples) {
  const int64_t nvec = samples - (p.m - 1) * p.t;
  const series_settings y = second_series(p);
  if (y.m == p.m && y.t == p.t) return nvec;
  int64_t span = 0;
  if (y.m < 1 || y.t < 1 || __builtin_mul_overflow(y.m - 1, y.t, &span))
    return 0;  // no vector (the scan's checks refuse such settings)
  return std::min(nvec, samples - span);
}

problem check(const params& p, int64_t nvalues, int ncols) {
  problem pr = check(p);
  if (!pr.ok()) return pr;
  pr.ncols = ncols;
  if (ncols < 1) {
    pr.what = fault::ncols_below_1;
    pr.value = ncols;
    return pr;
  }
  // An incomplete last sample does not count: 10 values in 3 columns are 3 samples.
  pr.samples = nvalues > 0 ? nvalues / ncols : 0;
  pr.m = p.m;
  pr.t = p.t;
  // m and t may be near 2^63 here: (m - 1) * t is checked, not computed blindly.
  int64_t span = 0;
  // The largest int64_t is turned away along with real overflows, because span + 1 is formed
  // below.
  if (__builtin_mul_overflow(p.m - 1, p.t, &span) || span == std::numeric_limits<int64_t>::max()) {
    pr.what = fault::span_overflow;
    return pr;
  }
  // One vector is the least that will do. With m = 3 and t = 4 the span is 8 and the series needs
  // 9 samples.
  if (pr.samples - span < 1) {
    pr.what = fault::too_few_samples;
    pr.value = span + 1;
    return pr;
  }
  if (p.norm == OP && (p.m > 10 || p.m * ncols > 10)) {
    pr.what = fault::pattern_too_long;
    pr.value = p.m * ncols;  // m <= span + 1 <= samples, so no overflow
    return pr;
  }
  if (p.kind == JRP) {
    const series_settings y = second_series(p);
    pr.m = y.m;
    pr.t = y.t;
    // Set ahead for both returns below; when the second series fits, the fresh problem returned at
    // the end discards it.
    pr.what = fault::second_too_few;
    if (__builtin_mul_overflow(y.m - 1, y.t, &span) ||
        span == std::numeric_limits<int64_t>::max()) {
      // 0 tells fault_text that the need cannot be put into a number. A need that can be is 1 or
      // more, so the two do not mix.
      pr.value = 0;
      return pr;
    }
    if (pr.samples - span < 1) {
      pr.value = span + 1;
      return pr;
    }
  }
  // Not pr, which carries the sizes noted for the messages and perhaps a fault set ahead.
  return problem{};
}

// Words for a fault, the same for every caller, and empty for none. The numbers come from pr, so
// check() must have filled in the fields that a fault's sentence uses.
std::string fault_text(const problem& pr) {
  const std::string v = std::to_string(pr.value);
  const std::string too_few = "the data holds " + std::to_string(pr.samples) +
                              " samples, too few for m = " + std::to_string(pr.m) +
                              " and t = " + std::to_string(pr.t);
  switch (pr.what) {
    case fault::none:
      return "";
    case fault::m_below_1:
      return "embedding dimension m = " + v + " is below 1";
    case fault::t_below_1:
      return "embedding delay t = " + v + " is below 1";
    case fault::w_negative:
      return "Theiler window w = " + v + " is negative";
    case fault::l_min_negative:
      return "minimal diagonal line l_min = " + v + " is negative";
    case fault::v_min_negative:
      return "minimal vertical line v_min = " + v + " is negative";
    case fault::threads_negative:
      return "thread count " + v + " is negative; give 0 (all) or more";
    case fault::kind_unknown:
      return "plot kind " + v + " is not one of RP, CRP, JRP";
    case fault::norm_unknown:
      return "norm " + v + " is not one of the eight norms";
    case fault::kernel_unknown:
      return "kernel " + v + " is not a scan kernel";
    case fault::kernel_unavailable:
      return std::string("the ") + kernel_name(pr.kernel) +
             " scan kernel is not built in or this CPU cannot run it";
    case fault::border_unknown:
      return "border correction " + v + " is not one of none, discard, longest, censi";
    case fault::lines_of_distance_plot:
      return "a distance plot (negative threshold) has no lines to correct or skeletonise";
    case fault::ncols_below_1:
      return "the data holds " + v + " values per sample (columns); give at least one column";
    case fault::span_overflow:
      return too_few + ", which need more than 2^63";
    case fault::too_few_samples:
      return too_few + ", which need at least " + v;
    case fault::pattern_too_long:
      return "order patterns allow at most 10 values per embedded vector, but m * columns = " +
             std::to_string(pr.m) + " * " + std::to_string(pr.ncols) + " = " + v;
    case fault::fan_below_1:
      return "fixed amount of nearest neighbours K = " + v + " is below 1";
    case fault::local_rr_range: {
      // A stream prints 1.5 as it is, where std::to_string would give 1.500000. The braces of this
      // case keep the stream's scope away from the labels that follow.
      std::ostringstream o;
      o << pr.rate;
      return "local recurrence rate " + o.str() + " is not in (0, 1]";
    }
    case fault::fan_twice:
      return "a fixed amount of nearest neighbours is given twice, as K and as a local "
             "recurrence rate; give one of them";
    case fault::fan_norm:
      // For this fault the value is the number of the norm, stored by check(), and is turned back
      // here.
      return std::string("a fixed amount of nearest neighbours cannot be used with ") +
             norm_words(static_cast<distance_norm>(pr.value));
    case fault::fan_distance_plot:
      return "a fixed amount of nearest neighbours chooses thresholds, but a negative threshold "
             "asks for a distance plot, which has none";
    case fault::fan_threshold_given:
      return "a fixed amount of nearest neighbours chooses the thresholds itself; it cannot be "
             "combined with a fixed recurrence rate or a list of thresholds";
    case fault::fan_lines:
      return "border corrections, the skeleton and TREND read the plot at one threshold; they "
             "cannot be combined with a fixed amount of nearest neighbours";
    case fault::m2_below_1:
      return "embedding dimension m2 = " + v + " of the second series is below 1";
    case fault::t2_below_1:
      return "embedding delay t2 = " + v + " of the second series is below 1";
    case fault::norm2_unknown:
      return "norm " + v + " of the second series is not one of the eight norms";
    case fault::second_not_joint:
      return "settings of the second series (e2, norm2, m2, t2) need a joint recurrence plot";
    case fault::second_with_patterns:
      return "settings of the second series cannot be combined with order patterns";
    case fault::second_with_sweep:
      return "settings of the second series cannot be combined with a recurrence rate, windows "
             "or several thresholds";
    case fault::second_with_own_pass:
      return "settings of the second series cannot be combined with a fixed amount of nearest "
             "neighbours, border corrections, the skeleton or a scaled threshold";
    case fault::second_too_few:
      return "the data holds " + std::to_string(pr.samples) + " samples, too few for m2 = " +
             std::to_string(pr.m) + " and t2 = " + std::to_string(pr.t) +
             (pr.value == 0 ? std::string(", which need more than 2^63")
                            : ", which need at least " + v);
  }
  return "";
}

namespace {

// What the command line adds to fault_text: the options that mend the fault.
const char* command_line_advice(const problem& pr) {
  // Each piece of advice starts with its own semicolon, as it is appended to the fault's sentence.
  // No fault gets an empty one, so validate() returns an empty string exactly when the settings
  // pass.
  switch (pr.what) {
    case fault::m_below_1:
      return "; give -m 1 or more";
    case fault::t_below_1:
      return "; give -t 1 or more";
    case fault::w_negative:
      return "; give -w 0 or more";
    case fault::l_min_negative:
      return "; give -l 0 or more";
    case fault::v_min_negative:
      return "; give -v 0 or more";
    case fault::span_overflow:
      return "; lower -m or -t";
    case fault::too_few_samples:
      return "; lower -m or -t, or give a longer series";
    case fault::lines_of_distance_plot:
      return "; give -e 0 or more, or leave out --border and --skeleton";
    case fault::pattern_too_long:
      return pr.ncols > 1 ? "; lower -m or use fewer columns" : "; lower -m";
    case fault::fan_norm:
    case fault::fan_distance_plot:
    case fault::fan_threshold_given:
    case fault::fan_lines:
      return "; leave one of them out";
    case fault::m2_below_1:
      return "; give --m2 1 or more";
    case fault::t2_below_1:
      return "; give --t2 1 or more";
    case fault::second_not_joint:
      return "; give -j FILE -J";
    case fault::second_too_few:
      return "; lower --m2 or --t2, or give a longer series";
    default:
      return "";
  }
}

}  // namespace

std::string validate(const params& p) {
  const problem pr = check(p);
  return fault_text(pr) + command_line_advice(pr);
}

std::string validate(const params& p, int64_t nvalues, int ncols) {
  const problem pr = check(p, nvalues, ncols);
  return fault_text(pr) + command_line_advice(pr);
}

int64_t fan_neighbours(const params& p, int64_t nvec) {
  // A given K is returned as it is, even above nvec; only an amount derived from a rate is kept
  // within 1 and nvec.
  if (p.fan > 0) return p.fan;
  if (!(p.local_rr > 0) || nvec < 1) return 0;
  // Rounded up: a rate of 0.05 on 130 vectors is 6.5 and gives 7 neighbours. The product is capped
  // before the cast, since converting a double beyond int64_t is undefined.
  const double k = std::ceil(p.local_rr * static_cast<double>(nvec));
  return std::max<int64_t>(1, std::min(static_cast<int64_t>(std::min(k, 9.0e18)), nvec));
}

std::string fan_short_warning(int64_t columns, int64_t k, int64_t nvec) {
  return std::to_string(columns) + " of the " + std::to_string(nvec) + " columns count fewer " +
         "than K = " + std::to_string(k) + " pairs (the Theiler window and missing values left " +
         "out); each of them holds all of its pairs";
}

// Runs the whole way from raw series to result and reports every failure through the result's
// code, never by an exception. For a plot of one series, y and ny are ignored.
result scan(const params& p, const float* x, size_t nx, const float* y, size_t ny) {
  result r;
  try {
    const bool two_series = p.kind != plot_kind::RP;
    std::string problem;
    // Has to come first, as the lengths are cast to int64_t further down.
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
      // Only this check fills r.fault; the refusals above it and the later ones are told by code
      // and message alone.
      r.fault = check(p, static_cast<int64_t>(nx), p.ncols);
      problem = fault_text(r.fault) + command_line_advice(r.fault);
    }
    if (!problem.empty()) {
      refuse(r, status::invalid_parameters, problem);
      return r;
    }

    const int64_t nvec = plot_vectors(p, static_cast<int64_t>(nx) / p.ncols);  // check() bounded it
    params scaled = p;
    if (p.e_scale != threshold_scale::none) {
      // Works on the raw series, before order patterns could replace the values, and puts the
      // resulting threshold into scaled. From here on the lengths are equal, so nx serves for both
      // series.
      const std::string why = apply_threshold_scale(p, x, nx, two_series ? y : nullptr, nx, scaled);
      if (!why.empty()) {
        refuse(r, status::invalid_parameters, why);
        return r;
      }
    }
    // Owns the flags and patterns that plot.series points to, and so has to live until the scan is
    // done.
    prepared_plot plot;
    prepare_plot(scaled, x, nx, two_series ? y : nullptr, nx, nvec, plot);
    if (plot.patterns_warning) r.warnings.emplace_back(order_patterns_warning());
    scan_and_summarise(plot.scan, plot.series, r);
    if (r.ok() && r.fan_short_columns > 0) {
      // The amount is worked out again from the settings, because a local rate becomes a number of
      // neighbours only with nvec.
      r.warnings.push_back(
          fan_short_warning(r.fan_short_columns, fan_neighbours(plot.scan, nvec), nvec));
    }
    if (!r.ok()) empty_plot(r);
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, from which std::bad_alloc
    // derives, or a lack of memory would be told as a general failure. It also receives what
    // skeleton_lines throws when a worker fails.
    refuse(r, status::out_of_memory, "out of memory");
  } catch (const std::exception& ex) {
    refuse(r, status::failed, ex.what());
  } catch (...) {
    refuse(r, status::failed, "the scan failed");
  }
  return r;
}

}  // namespace engine
