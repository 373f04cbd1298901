// The module's sweeps, run by the engine's sub-plot scanner and its fixed-rate threshold.
#include "python/sweep_analysis.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rp/rp.h"
#include "engine/sweep_run.h"
#include "engine/sweep_scan.h"
#include "engine/threshold.h"

namespace {

// Formats with %g, so messages show 0.05 where std::to_string would give 0.050000.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Why a threshold chosen by rate means nothing under a norm; empty where it means something.
std::string rate_refusal(engine::distance_norm normtype) {
  switch (engine::rate_norm_of(normtype)) {
    case engine::rate_norm::chosen:
    case engine::rate_norm::no_norm:
      return "";
    case engine::rate_norm::fixed_threshold:
      return "rr cannot be used with norm 'op': order patterns recur at a fixed threshold";
    case engine::rate_norm::constant_distance:
      return "rr cannot be used with norm 'rr': the RR constant makes every distance 0";
    case engine::rate_norm::grows_with_similarity:
      return std::string("rr cannot be used with norm '") +
             (normtype == COR ? "cor" : normtype == COS ? "cos" : "tan") +
             "': this value grows with similarity, and a pair recurs when it is below the "
             "threshold; give e";
  }
  return "";
}

// The series' preparation (order patterns) reports its warnings through a console, which takes
// no context: they are collected for the sweep running on this thread.
thread_local std::vector<std::string>* warning_sink = nullptr;

// The sink pointer is separate for each thread, so text arriving on a thread that set no sink is
// dropped.
void keep_warning(const char* text) {
  if (warning_sink != nullptr) warning_sink->push_back(text);
}

constexpr rp_console kWarningsOnly{nullptr, nullptr, keep_warning, nullptr, nullptr, nullptr};

// Each row written in its place. The first row that failed (or was cancelled) ends the result:
// the rows before it are kept, as when the windows are scanned one at a time.
class row_sink : public engine::sweep_sink {
 public:
  // stopped_at starts at the row count, which means that nothing stopped. The result's rows must
  // therefore have their final size before the sink is built.
  row_sink(const engine::sweep_plan& plan, const analysis_request& b, const std::atomic<bool>* cancel,
           sweep_result& out)
      : stopped_at(out.rows.size()), plan_(plan), b_(b), cancel_(cancel), out_(out) {}

  // A cancelled unit is recorded at its first row, so none of its rows count as finished.
  bool start(const engine::sweep_unit& u) override {
    if (!cancelled()) return true;
    stop_here(row_of(u, u.j0), analysis_status::cancelled, "");
    return false;
  }

  // The window's bounds are written before the result is looked at; if the row turns out to have
  // failed, the caller cuts them off with the rest.
  bool row(const engine::sweep_unit& u, size_t j, const rp* result) override {
    const size_t row = row_of(u, j);
    out_.start[row] = u.first;
    out_.end[row] = u.first + u.width;
    if (result == nullptr) {  // (thresholds chosen only)
      out_.e[row] = u.e[j];
      return true;
    }
    if (!result->error.empty()) {
      // A scan ended by the cancel flag also arrives with an error text, so the flag decides which
      // of the two statuses is reported.
      stop_here(row, cancelled() ? analysis_status::cancelled : analysis_status::failed,
                result->error);
      return false;
    }
    out_.e[row] = result->e;
    out_.rows[row] =
        measures_of(*result, static_cast<long>(b_.p.l_min), static_cast<long>(b_.p.v_min));
    return true;
  }

  size_t stopped_at;
  analysis_status stop_status = analysis_status::ok;
  std::string stop_message;

 private:
  // Windows in order, thresholds within each: with 3 thresholds per window, window 2 and j = 1
  // give row 2 * 3 + 1 = 7.
  size_t row_of(const engine::sweep_unit& u, size_t j) const {
    return static_cast<size_t>(u.window) * plan_.per_window() + j;
  }
  bool cancelled() const { return cancel_ != nullptr && cancel_->load(); }
  // Keeps the lowest stopped row whatever the order of the reports: 7, then 4, then 5 leaves 4.
  // Comparing and writing under one lock keeps status and message those of the same row.
  void stop_here(size_t row, analysis_status status, const std::string& message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (row < stopped_at) {
      stopped_at = row;
      stop_status = status;
      stop_message = message;
    }
  }

  const engine::sweep_plan& plan_;
  const analysis_request& b_;
  const std::atomic<bool>* cancel_;
  sweep_result& out_;
  std::mutex lock_;  // the stop's three fields
};

}  // namespace

// Runs the sweep's own checks first and the general ones after them; the first problem found is
// the one reported, so the order decides which message a request with several problems gets.
std::string check_sweep_request(const sweep_request& req) {
  const analysis_request& b = req.base;
  const engine::params& p = b.p;
  if (req.has_rate) {
    if (!engine::is_rate(p.rate))
      return "rr = " + number(p.rate) + " is not a rate between 0 and 1 (both excluded)";
    if (!p.thresholds.empty())
      return "rr and thresholds cannot be combined: rr chooses the threshold";
    if (p.e < 0) {
      return "rr chooses a threshold, but a negative e asks for a distance plot, which has "
             "none; leave one of them out";
    }
    const std::string refusal = rate_refusal(p.norm);
    if (!refusal.empty()) return refusal;
  }
  if (!p.thresholds.empty() && p.norm == OP)
    return "thresholds cannot be used with norm 'op': order patterns recur at a fixed threshold";
  for (float v : p.thresholds) {
    // Written as a negation so that NaN is refused too; v < 0 would let it through.
    if (!(v >= 0)) {
      return "threshold " + number(v) +
             " is not a number >= 0 (a distance plot has no threshold)";
    }
  }
  if (p.window < 0) return "window = " + std::to_string(p.window) + " is below 1";
  if (p.step < 0) return "step = " + std::to_string(p.step) + " is below 1";
  if (p.step > 0 && p.window == 0) return "step needs a window";
  // (the bounds of the module's first sweeps, kept for the same answers)
  if (p.m > INT_MAX || p.t > INT_MAX || p.w > INT_MAX)
    return "m, t and w must each be at most " + std::to_string(INT_MAX);
  // The vector count below divides by ncols and relies on valid m and t, so these checks have to
  // come before it.
  const std::string problem = check_request(b);
  if (!problem.empty()) return problem;
  // With m and t at most INT_MAX, the product stays below 2^62 and fits an int64_t. For 300 values
  // in one column, m = 4 and t = 10, nvec is 270, and a window of 271 is refused.
  const int64_t nvec = b.nvalues / b.ncols - (p.m - 1) * p.t;  // >= 1 once checked
  if (p.window > nvec) {
    return "window = " + std::to_string(p.window) + " is longer than the " +
           std::to_string(nvec) + " embedded vectors of the series; give a shorter window";
  }
  return "";
}

void run_sweep_analysis(const sweep_request& req, sweep_result& out,
                        const std::atomic<bool>* cancel) {
  const analysis_request& b = req.base;
  const size_t nvalues = static_cast<size_t>(b.nvalues);
  engine::params p = scan_settings(b);
  p.cancel = cancel;
  // has_rate decides, not the rate field: a rate left in the base request must not make the engine
  // choose thresholds.
  if (!req.has_rate) p.rate = 0;
  warning_sink = &out.warnings;
  // Clears the pointer even if preparing the series throws; otherwise it would keep pointing at
  // the caller's result after this function has gone.
  struct sink_reset {
    ~sink_reset() { warning_sink = nullptr; }
  } reset;
  // The scanner is given copies of the series. y is read for nvalues entries, so it must be at
  // least as long as x.
  const engine::sweep_scanner scanner(
      p, std::vector<float>(b.x, b.x + nvalues),
      b.y != nullptr ? std::vector<float>(b.y, b.y + nvalues) : std::vector<float>(),
      &kWarningsOnly);
  warning_sink = nullptr;
  const int64_t nvec = scanner.nvec();
  out.nvec = nvec;
  engine::sweep_plan plan;
  if (!engine::plan_sweep(nvec, p, plan)) {  // checked before; never scan outside the series
    out.status = analysis_status::invalid_parameters;
    out.message = "the window does not fit the series";
    return;
  }
  // 5 windows with 3 thresholds each make 15 rows. They are all allocated before the sink is
  // built, which writes by index and reads the row count.
  const size_t nrows = static_cast<size_t>(plan.windows) * plan.per_window();
  out.start.assign(nrows, 0);
  out.end.assign(nrows, 0);
  out.e.assign(nrows, 0.0f);
  out.rows.assign(nrows, rqa_measures{});

  row_sink sink(plan, b, cancel, out);
  engine::short_rate_windows short_windows;
  engine::run_sweep_units(scanner, plan, 0, 1, sink, short_windows);
  // Cuts all four arrays to the same length, so they stay parallel. A stop at row 4 keeps rows 0
  // to 3, and a stop at row 0 leaves them empty.
  if (sink.stopped_at < nrows) {
    out.start.resize(sink.stopped_at);
    out.end.resize(sink.stopped_at);
    out.e.resize(sink.stopped_at);
    out.rows.resize(sink.stopped_at);
    out.status = sink.stop_status;
    out.message = sink.stop_message;
    return;
  }
  // Reached after a complete sweep only. Many short windows make one warning, not one each: with
  // windows, the text starts like "3 of 20 windows: " and gives the numbers of the first.
  if (short_windows.count() > 0) {
    std::string text = engine::short_rate_warning(short_windows.first(), "rr = " + number(p.rate));
    if (p.window > 0) {
      text = std::to_string(short_windows.count()) + " of " + std::to_string(plan.windows) +
             " windows: " + text +
             (short_windows.count() > 1 ? " (numbers of the first such window)" : "");
    }
    out.warnings.push_back(text);
  }
}
