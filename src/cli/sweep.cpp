// Runs with many results (windows, thresholds) and the threshold of a fixed recurrence rate.
#include "cli/sweep.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "cli/console.h"
#include "cli/list_text.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/scale_run.h"
#include "kernel/scan_kernel.h"
#include "engine/sweep_run.h"
#include "engine/sweep_scan.h"
#include "engine/threshold.h"
#include "rqa/rqa_report.h"
#include "rqa/sweep_file.h"

namespace {

using list_text::split;
using list_text::whole_number;

// Enough for a sweep that nobody would wait for; keeps a typing slip from allocating gigabytes.
constexpr int64_t kMaxThresholds = 1000000;

// Puts the offending text in quotes, so an empty or blank value is still visible in a message.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A float written in full, not NaN, not beyond the float range (infinity written as such is
// taken, as -e takes it).
bool float_number(const std::string& text, float& v) {
  // strtod skips leading blanks but stops at the first character it cannot use. So end == p means
  // that no number was found, as with empty text, and a character left at end, as in "0.5x",
  // refuses the whole word.
  const char* p = text.c_str();
  char* end = nullptr;
  const double x = std::strtod(p, &end);
  if (end == p || *end != '\0' || std::isnan(x)) return false;
  // 1e39 is finite as a double but infinite as a float, so it is refused here. "inf" is already
  // infinite as a double and passes.
  if (std::isfinite(x) && std::isinf(static_cast<float>(x))) return false;
  v = static_cast<float>(x);
  return true;
}

// "A,B,C" or "A:B:N"; empty text in `why` on success.
std::vector<float> parse_thresholds(const std::string& text, std::string& why) {
  // Every failure sets `why` and returns an empty list. Callers must test `why`, not the size of
  // the list.
  std::vector<float> values;
  const std::vector<std::string> range = split(text, ':');
  if (range.size() == 3) {
    float a = 0, b = 0;
    int64_t n = 0;
    // Unlike the comma form, a range needs finite ends, because no step can be computed from an
    // infinite one.
    if (!float_number(range[0], a) || !float_number(range[1], b) || !std::isfinite(a) ||
        !std::isfinite(b)) {
      why = "A and B of A:B:N must be numbers";
      return {};
    }
    if (!whole_number(range[2], n) || n < 1 || n > kMaxThresholds) {
      why = "N of A:B:N must be a whole number from 1 to " + std::to_string(kMaxThresholds);
      return {};
    }
    for (int64_t i = 0; i < n; ++i) {
      // The step is worked out in double and each value is taken from A rather than from the one
      // before, so rounding does not add up. "0:1:5" has the step 0.25 and gives 0, 0.25, 0.5,
      // 0.75, 1. With N = 1 the step is 0, which avoids dividing by zero, and the only value is A.
      const double step = n > 1 ? (static_cast<double>(b) - a) / static_cast<double>(n - 1) : 0;
      // The last value is B itself, not A plus the steps, so the end of the range is exact.
      values.push_back(i == n - 1 && n > 1 ? b : static_cast<float>(a + step * i));
    }
  } else if (range.size() == 1) {
    for (const std::string& word : split(text, ',')) {
      float v = 0;
      if (!float_number(word, v)) {
        why = quoted(word) + " is not a number";
        return {};
      }
      values.push_back(v);
    }
    if (static_cast<int64_t>(values.size()) > kMaxThresholds) {
      why = "more than " + std::to_string(kMaxThresholds) + " values";
      return {};
    }
  } else {
    why = "give values separated by commas, or A:B:N";
    return {};
  }
  // Checked after both forms, so a range that starts below zero is caught too: "-1:1:3" gives -1,
  // 0, 1 and is refused at its first value.
  for (float v : values) {
    if (v < 0) {
      why = "a threshold must not be negative (a distance plot has none)";
      return {};
    }
  }
  return values;
}

// The stream's default format drops trailing zeros: 0.05 stays "0.05", where std::to_string would
// give "0.050000".
std::string rate_text(double r) {
  std::ostringstream o;
  o << r;
  return o.str();
}

}  // namespace

const char* norm_option(norm n) {
  switch (n) {
    case OP:
      return "-n OP";
    case norm::RR:
      return "-n RR";
    case COR:
      return "-n COR";
    case COS:
      return "-n COS";
    case TAN:
      return "-n TAN";
    default:
      return "-n";
  }
}

std::string parameter_line(const std::string& label, const std::string& name,
                           const std::string& value) {
  std::string head = label;
  // Label, blanks and name together fill 27 characters, so that the equals signs line up: "window
  // length" (13) and "W" (1) get 13 blanks between them. The test below also keeps the unsigned
  // subtraction from wrapping around when the two are longer than that.
  const size_t width = 27;
  if (head.size() + name.size() < width)
    head += std::string(width - head.size() - name.size(), ' ');
  return "                 " + head + name + " = " + value + "\n";
}

void sweep_progress::before(int64_t done) const {
  // About a hundred frames for a long run: with a total of 250 the step is 2, so every second item
  // draws one. Below 100 items the step is 0; testing for that first draws a frame for every item
  // and avoids a modulo by zero.
  const int64_t step = total / 100;
  if (on && (step == 0 || done % step == 0))
    progress_frame(static_cast<long>(done), static_cast<long>(total), label);
}

void sweep_progress::finish() const {
  // before() is called with the number of items already done, at most total - 1 in run_sweep, so
  // the full bar is drawn only here.
  if (!on) return;
  progress_frame(static_cast<long>(total), static_cast<long>(total), label);
  std::cout << '\n' << std::flush;
}

void set_sweep_option(run_settings& s, const std::string& name, const std::string& value) {
  std::string why;
  if (name == "rr") {
    float unused = 0;
    // The rate is kept as the double read here. float_number only checks that the whole text is a
    // number, and its float result is dropped because it would lose digits.
    const double r = std::strtod(value.c_str(), nullptr);
    if (!float_number(value, unused) || !engine::is_rate(r)) {
      why = quoted(value) + " is not a rate between 0 and 1 (both excluded)";
    } else {
      s.scan.rate = r;
    }
  } else if (name == "window" || name == "step") {
    int64_t v = 0;
    // 0 must be refused because the settings use it for "not given": is_sweep and
    // check_sweep_settings test window and step against it.
    if (!whole_number(value, v) || v < 1) {
      why = quoted(value) + " is not a whole number of 1 or more";
    } else {
      (name == "window" ? s.scan.window : s.scan.step) = v;
    }
  } else if (name == "thresholds") {
    std::vector<float> values = parse_thresholds(value, why);
    if (why.empty()) s.scan.thresholds = std::move(values);
  }
  // Only the first fault is kept. It is reported later by check_sweep_settings, so options can be
  // read in any order without printing.
  if (!why.empty() && s.sweep_error.empty()) s.sweep_error = "option --" + name + ": " + why;
}

const char* plot_file_option(const run_settings& s) {
  // -r counts only when a plot was asked for as well as named; the histogram files count as soon
  // as their name is not "none".
  if (s.rp_requested && s.rp_file != "none") return "-r";
  if (s.histl_file != "none") return "-p";
  if (s.histv_file != "none") return "-q";
  return nullptr;
}

// A single value in --thresholds is enough to make the run a sweep, with the sweep's rows and file
// header.
bool is_sweep(const run_settings& s) { return s.scan.window > 0 || !s.scan.thresholds.empty(); }

bool check_sweep_settings(const run_settings& s) {
  // Comes first because a faulty value left its setting unchanged, so the checks below would judge
  // a setting that the user did not ask for. Each refusal returns at once, so at most one ERROR is
  // printed.
  if (!s.sweep_error.empty()) {
    report_error(s.sweep_error);
    return false;
  }
  if (s.scan.step > 0 && s.scan.window == 0) {
    report_error("--step needs --window: it is the distance from one window to the next");
    return false;
  }
  if (s.scan.rate > 0) {
    // Must come before the -e warning at the end: a negative -e with --rr is a contradiction and
    // is refused, while any other -e is merely ignored.
    if (s.scan.e < 0) {
      report_error(
          "--rr chooses a threshold, but a negative -e asks for a distance plot, which "
          "has none; leave one of them out");
      return false;
    }
    // The engine sorts the norms by whether a threshold can be chosen for a rate; the three kinds
    // refused here each get their own reason.
    const engine::rate_norm rule = engine::rate_norm_of(s.scan.norm);
    if (rule == engine::rate_norm::fixed_threshold || rule == engine::rate_norm::constant_distance) {
      report_error(std::string("--rr cannot be used with ") + norm_option(s.scan.norm) + ": " +
                   (rule == engine::rate_norm::fixed_threshold ? "order patterns recur at a fixed threshold"
                                                       : "the RR constant makes every distance 0"));
      return false;
    }
    if (rule == engine::rate_norm::grows_with_similarity) {
      report_error(std::string("--rr cannot be used with ") + norm_option(s.scan.norm) +
                   ": this value grows with similarity, and a pair recurs when it is below the "
                   "threshold; use -e");
      return false;
    }
    if (!s.scan.thresholds.empty()) {
      report_error("--rr and --thresholds cannot be combined: --rr chooses the threshold");
      return false;
    }
  }
  if (!s.scan.thresholds.empty() && s.scan.norm == OP) {
    report_error(
        "--thresholds cannot be used with -n OP: order patterns recur at a fixed "
        "threshold");
    return false;
  }
  if (is_sweep(s)) {
    const char* what = plot_file_option(s);
    if (what != nullptr) {
      report_error(std::string(what) +
                   " cannot be used with --window or --thresholds: a sweep makes one plot per "
                   "window and threshold, and the file would hold only one of them; leave " +
                   what + " out, or make a plain run for the plot you want");
      return false;
    }
  }
  // The warnings stand after the last refusal, so a run that is refused does not also warn about
  // -e.
  if (s.scan.rate > 0 && s.e_given) report_warning("-e is ignored with --rr");
  if (!s.scan.thresholds.empty() && s.e_given) report_warning("-e is ignored with --thresholds");
  return true;
}

std::string sweep_parameter_lines(const run_settings& s) {
  std::string text;
  if (s.scan.window > 0) {
    text += parameter_line("window length", "W", std::to_string(s.scan.window));
    // Without --step the window length is shown as the step: W = 100 gives S = 100, windows side
    // by side.
    text += parameter_line("window step", "S", std::to_string(s.scan.step > 0 ? s.scan.step : s.scan.window));
  }
  if (!s.scan.thresholds.empty()) {
    std::string list;
    const size_t n = s.scan.thresholds.size();
    // Up to eight thresholds are listed in full. A longer list shows the first two, the last and
    // the count, so the line stays short even for a million values.
    if (n <= 8) {
      for (size_t i = 0; i < n; ++i)
        list += (i > 0 ? ", " : "") + exact_float_text(s.scan.thresholds[i]);
    } else {
      list = exact_float_text(s.scan.thresholds.front()) + ", " + exact_float_text(s.scan.thresholds[1]) +
             ", ..., " + exact_float_text(s.scan.thresholds.back()) + " (" + std::to_string(n) +
             " values)";
    }
    text += parameter_line("recurrence thresholds", "e", list);
  }
  if (s.scan.rate > 0) text += parameter_line("fixed recurrence rate", "RR", rate_text(s.scan.rate));
  return text;
}

bool plain_results_file_ok(const run_settings& s) {
  if (s.rqa_file == "none") return true;
  bool unused = false;
  // An empty refusal means that the file can take plain rows. The match flag is not needed here,
  // so an empty header is passed and false is given in its place.
  const std::string refusal = results_refusal(
      s.rqa_file, rqa_header_row(s.rqa_delimiter), results_file_start(s.rqa_file, "", unused),
      false);
  if (!refusal.empty()) report_error(refusal);
  return refusal.empty();
}

bool choose_rate_threshold(run_settings& s, const std::vector<float>& x,
                           const std::vector<float>& y, int ncols) {
  if (s.scan.rate <= 0) return true;
  // Works on a copy, so that the column count of the data does not get into the run's settings;
  // only s.scan.e is changed, and only on success. It must therefore run before anything reads the
  // threshold.
  engine::params p = s.scan;
  p.ncols = ncols;
  engine::rate_threshold r;
  if (!engine::threshold_for_rate(p, x.data(), x.size(), y.data(), y.size(), r)) {
    report_error("--rr cannot be used with this plot");
    return false;
  }
  // Too few pairs is not a failure: the threshold found is still used, and the warning tells the
  // user that the rate is not reached.
  if (r.counted < r.k) report_warning(engine::short_rate_warning(r, "--rr " + rate_text(s.scan.rate)));
  s.scan.e = r.e;
  return true;
}

namespace {

// A sweep's rows as text, each unit's in its own place.
class text_sink : public engine::sweep_sink {
 public:
  // Keeps references only, so the settings, the texts and the tick function must outlive the sink;
  // sweep_texts holds all three for the length of the scan.
  text_sink(const sweep_text_settings& t, std::vector<std::string>& texts,
            const std::function<void()>& tick)
      : t_(t), texts_(texts), tick_(tick) {}

  bool start(const engine::sweep_unit&) override {
    // Ticks for the unit's first row, and row() ticks for the later ones. A unit of three rows
    // thus ticks once here and twice there, which adds up to the total of the progress bar.
    tick_();
    return true;
  }

  bool row(const engine::sweep_unit& u, size_t j, const rp* result) override {
    if (j > u.j0) tick_();
    // Each unit has its own string, so workers on different units need no lock here. The vector
    // itself must not be resized while they run.
    std::string& text = texts_[static_cast<size_t>(u.index)];
    // Vectors are counted from 0 inside and from 1 in the output, both ends included: first = 100
    // with width = 100 is shown as 101 to 200.
    const int64_t start = u.first + 1, end = u.first + u.width;
    if (t_.to_file) {
      text += sweep_value_row(start, end, result->e, *result, t_.delimiter, t_.l_min, t_.v_min);
    } else if (!t_.silent) {
      text += "Vectors " + std::to_string(start) + " to " + std::to_string(end) +
              ", e = " + exact_float_text(result->e) + ":\n" +
              rqa_report_text(*result, t_.l_min, t_.v_min, result->distplot ? -1.0f : result->e);
    }
    return true;
  }

 private:
  const sweep_text_settings& t_;
  std::vector<std::string>& texts_;
  const std::function<void()>& tick_;
};

}  // namespace

void sweep_texts(const engine::sweep_scanner& scanner, const engine::sweep_plan& plan,
                 const sweep_text_settings& text, int64_t first, int64_t stride,
                 std::vector<std::string>& texts, engine::short_rate_windows& short_windows,
                 const std::function<void()>& tick) {
  // Sized before the workers start, since they write into its elements. With first = 1 and stride
  // = 4 this call fills units 1, 5, 9 and so on.
  texts.resize(static_cast<size_t>(plan.units()));
  text_sink sink(text, texts, tick);
  engine::run_sweep_units(scanner, plan, first, stride, sink, short_windows);
}

int run_sweep(run_settings& s, std::vector<float> x, std::vector<float> y, int ncols,
              int64_t nvalues, std::time_t start, const sweep_spreader* spreader) {
  // (the series as read, for the processes a spreader hands units to)
  std::vector<float> raw_x, raw_y;
  // The copies must be taken before the series are moved into the scanner below. Without a
  // spreader they stay empty, which saves the memory.
  if (spreader != nullptr) {
    raw_x = x;
    raw_y = y;
  }
  engine::params settings = scan_params(s);
  settings.ncols = ncols;
  const engine::sweep_scanner scanner(settings, std::move(x), std::move(y), standard_console());
  const int64_t nvec = scanner.nvec();
  engine::sweep_plan plan;
  if (!engine::plan_sweep(nvec, settings, plan)) {
    report_error("--window " + std::to_string(s.scan.window) + " is longer than the " +
                 std::to_string(nvec) + " embedded vectors of the series; give a shorter window");
    return exit_status();
  }
  const bool to_file = s.rqa_file != "none";
  // The results file is checked before the first scan, so that a file which cannot take the rows
  // ends the run before the long part of the work.
  if (to_file) {
    bool matches = false;
    const std::string header = sweep_header_row(s.rqa_delimiter);
    const results_start found = results_file_start(s.rqa_file, header, matches);
    const std::string refusal = results_refusal(s.rqa_file, header, found, matches);
    if (!refusal.empty()) {
      report_error(refusal);
      return exit_status();
    }
  }

  if (!s.silent) {
    std::cout << used_files_line(s, nvalues, ncols) << std::flush;
    std::cout << parameter_block(s) << sweep_parameter_lines(s) << scale_parameter_line(s)
              << std::flush;
  }

  // One item per window and threshold, the same count as the ticks of the sink.
  const sweep_progress progress{plan.windows * static_cast<int64_t>(plan.per_window()),
                                !s.silent};
  std::mutex lock;  // the progress bar
  int64_t done = 0;
  const std::function<void()> tick = [&]() {
    // Workers tick from their own threads; the lock guards both the counter and the drawing of the
    // bar.
    std::lock_guard<std::mutex> hold(lock);
    progress.before(done++);
  };
  const sweep_text_settings text{s.scan.l_min, s.scan.v_min, s.rqa_delimiter, to_file, s.silent != 0};
  // Every unit's text is kept in its place, so the output is the same in unit order whatever
  // the number of workers and processes.
  std::vector<std::string> texts;  // rows or console blocks
  engine::short_rate_windows short_windows;
  const sweep_job job{scanner, raw_x, raw_y, settings, plan, text};
  // Without a spreader, or when it declines, this process scans every unit itself: first 0, stride
  // 1.
  if (spreader == nullptr || !spreader->run(job, texts, short_windows, tick))
    sweep_texts(scanner, plan, text, 0, 1, texts, short_windows, tick);
  std::string rows, blocks;
  for (std::string& t : texts) {
    (to_file ? rows : blocks) += t;
    // Swapping with an empty string frees each unit's text as soon as it is joined, so that the
    // whole output is not held twice.
    std::string().swap(t);
  }
  // Ends the line of the bar before the warning and the report are printed.
  progress.finish();
  if (short_windows.count() > 0) {
    report_warning(std::to_string(short_windows.count()) + " of " +
                   std::to_string(plan.windows) + " windows: " +
                   engine::short_rate_warning(short_windows.first(), "--rr " + rate_text(s.scan.rate)) +
                   (short_windows.count() > 1 ? " (numbers of the first such window)" : ""));
  }

  if (!s.silent) {
    std::cout << computation_time_line(static_cast<int64_t>(std::time(nullptr) - start)) << blocks
              << std::flush;
  }
  // The rows are written in one go after all scans. A failed write is recorded before the exit
  // status is read.
  if (to_file && !write_sweep_file(s.rqa_file, s.rqa_delimiter, rows, s.silent, standard_console()))
    record_failure();
  return exit_status();
}
