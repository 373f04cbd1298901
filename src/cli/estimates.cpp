// K2 and D2 (--k2) and recurrence lacunarity (--lacunarity, --box-sizes) on the command line.
#include "cli/estimates.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "cli/console.h"
#include "cli/list_text.h"
#include "cli/messages.h"
#include "cli/sweep.h"
#include "engine/sweep_run.h"
#include "output/text_style.h"
#include "rp/rp.h"
#include "rqa/k2_d2.h"
#include "rqa/lacunarity.h"
#include "rqa/lacunarity_file.h"

namespace {

using list_text::split;
using list_text::whole_number;

// Enough sizes for any curve; keeps a typing slip from a long run.
constexpr int64_t kMaxBoxSizes = 10000;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "A,B,C" or "A:B:N" (N sizes from A to B, evenly spaced and rounded, repeats left out);
// empty `why` on success.
std::vector<int64_t> parse_box_sizes(const std::string& text, std::string& why) {
  // A failure returns an empty list with why set, so the caller must test why and not the list.
  std::vector<int64_t> sizes;
  const std::vector<std::string> range = split(text, ':');
  if (range.size() == 3) {
    int64_t a = 0, b = 0, n = 0;
    if (!whole_number(range[0], a) || !whole_number(range[1], b) || a < 1 || b < a) {
      why = "A and B of A:B:N must be whole numbers, 1 <= A <= B";
      return {};
    }
    if (!whole_number(range[2], n) || n < 1 || n > kMaxBoxSizes) {
      why = "N of A:B:N must be a whole number from 1 to " + std::to_string(kMaxBoxSizes);
      return {};
    }
    for (int64_t i = 0; i < n; ++i) {
      // 2:10:4 has a step of 8 / 3 and gives 2, 5, 7, 10. For N = 1 the step is 0, which avoids a
      // division by zero.
      const double step = n > 1 ? static_cast<double>(b - a) / static_cast<double>(n - 1) : 0;
      // The last size is B itself, free of rounding; for N = 1 that makes B, not A, the single
      // size.
      const int64_t s = i == n - 1 ? b : a + std::llround(step * static_cast<double>(i));
      // Sizes never fall along the range, so a repeat can only equal the one before it: 1:3:5
      // rounds to 1, 2, 2, 3, 3 and leaves 1, 2, 3.
      if (sizes.empty() || sizes.back() != s) sizes.push_back(s);
    }
  } else if (range.size() == 1) {
    // A comma list keeps its order and its repeats, unlike a range.
    for (const std::string& word : split(text, ',')) {
      int64_t v = 0;
      if (!whole_number(word, v) || v < 1) {
        why = quoted(word) + " is not a whole number of 1 or more";
        return {};
      }
      sizes.push_back(v);
    }
    if (static_cast<int64_t>(sizes.size()) > kMaxBoxSizes) {
      why = "more than " + std::to_string(kMaxBoxSizes) + " sizes";
      return {};
    }
  } else {
    why = "give sizes separated by commas, or A:B:N";
  }
  return sizes;
}

// Changes a copy, so s keeps its thresholds and rate for the rest of the run.
engine::params lacunarity_params(const run_settings& s, int ncols) {
  engine::params p = scan_params(s);
  p.ncols = ncols;
  p.store_points = false;
  p.thresholds.clear();  // (refused with --lacunarity)
  p.rate = 0;
  return p;
}

// The meter of the lacunarity counts, over all the windows: window `at` of `windows`.
struct lacunarity_meter {
  int64_t at = 0, windows = 1;
  bool drawn = false;  // a frame is on the console's line
};

// Joins all windows in one bar: with at = 2 of 4 windows, total 100 and done 49, the frame is
// drawn for 249 of 400 and shows 19 marks and 63%. The context must point to a lacunarity_meter.
void draw_lacunarity_frame(void* context, long done, long total) {
  lacunarity_meter& m = *static_cast<lacunarity_meter*>(context);
  m.drawn = true;
  progress_frame(total * static_cast<long>(m.at) + done, total * static_cast<long>(m.windows),
                 "Calculate lacunarity");
}

}  // namespace

void set_box_sizes(run_settings& s, const std::string& value) {
  std::string why;
  std::vector<int64_t> sizes = parse_box_sizes(value, why);
  // The first fault recorded stays: a later good value replaces the sizes but does not clear the
  // error.
  if (why.empty()) {
    s.box_sizes = std::move(sizes);
  } else if (s.estimate_error.empty()) {
    s.estimate_error = "option --box-sizes: " + why;
  }
  s.box_sizes_given = true;
}

// Takes the first refusal that applies, so a call reports at most one error, and a fault recorded
// while reading the options comes before the refused combinations.
bool check_estimate_settings(const run_settings& s) {
  const bool lacunarity = s.lacunarity_file != "none";
  const char* refusal = nullptr;
  std::string text;
  if (!s.estimate_error.empty()) {
    text = s.estimate_error;
  } else if (s.box_sizes_given && !lacunarity) {
    text = "--box-sizes needs --lacunarity FILE: they are the sides of its boxes";
  } else if (s.k2 && is_sweep(s)) {
    text = "--k2 cannot be used with --window or --thresholds: the estimates belong to one "
           "plot and scan thresholds of their own; make a plain run";
  } else if ((s.k2 || lacunarity) && s.surrogates.count > 0) {
    refusal = s.k2 ? "--k2" : "--lacunarity";
    text = std::string(refusal) + " cannot be used with --surrogates: make a plain run";
  } else if (lacunarity && !s.scan.thresholds.empty()) {
    text = "--lacunarity cannot be used with --thresholds: it counts the recurrences of one "
           "threshold; give it with -e";
  } else if (lacunarity && s.scan.window > 0 && s.scan.rate > 0) {
    text = "--lacunarity with --window counts at the threshold of -e; --rr chooses a threshold "
           "for each window, which it cannot take; give -e";
  } else if ((s.k2 || lacunarity) && s.scan.e < 0 && s.scan.rate <= 0) {
    // A rate above 0 passes this test even with a negative e.
    refusal = s.k2 ? "--k2" : "--lacunarity";
    text = std::string(refusal) + " needs a threshold, but a negative -e asks for a distance "
           "plot, which has none; give -e 0 or more";
  }
  if (text.empty()) return true;
  report_error(text);
  return false;
}

bool check_box_sizes_fit(const run_settings& s, int64_t nvec) {
  if (s.lacunarity_file == "none") return true;
  // The sizes are held against the plot being counted: with a window of 200 in 1000 vectors they
  // are checked for 200, not 1000.
  const int64_t n = s.scan.window > 0 ? s.scan.window : nvec;
  if (n > nvec) return true;  // (the sweep says that the window is too long)
  const std::vector<int64_t> sizes = s.box_sizes.empty() ? engine::default_box_sizes(n) : s.box_sizes;
  const std::string problem = engine::check_box_sizes(sizes, n);
  if (problem.empty()) return true;
  // The added words name the option only when the default sizes failed, since the user then gave
  // none.
  report_error("--lacunarity: " + problem + (s.box_sizes.empty() ? " with --box-sizes" : ""));
  return false;
}

bool print_k2_d2(const rp& plot) {
  const engine::threshold_estimates r = engine::estimate_k2_d2(plot);
  if (!r.ok()) {
    report_error("--k2: " + r.message);
    return false;
  }
  std::cout << r.text << std::flush;
  return true;
}

bool lacunarity_text(const run_settings& s, const std::vector<float>& x,
                     const std::vector<float>& y, int ncols, int64_t nvec, std::string& text) {
  // Rows gather in a local string and move into text only at the end, so a failure in a late
  // window leaves text empty and write_lacunarity writes nothing.
  text.clear();
  if (s.lacunarity_file == "none") return true;
  engine::params p = lacunarity_params(s, ncols);
  engine::sweep_plan plan;
  if (s.scan.window > 0 && !engine::plan_sweep(nvec, p, plan))
    return true;  // (the sweep says that the window is too long)
  lacunarity_meter meter;
  // Under -s no callback is set, so drawn stays false and no line end is printed. The parameters
  // hold the address of meter, which must live as long as the calls in the loop.
  if (!s.silent) {
    p.progress = draw_lacunarity_frame;
    p.progress_context = &meter;
  }
  // For the kind RP the engine gets a null second series of length 0; other kinds pass y.
  const float* py = s.scan.kind == RP ? nullptr : y.data();
  const size_t ny = s.scan.kind == RP ? 0 : y.size();
  std::string rows = lacunarity_header(s.scan.window > 0);
  const int64_t windows = s.scan.window > 0 ? plan.windows : 1;
  meter.windows = windows;
  for (int64_t k = 0; k < windows; ++k) {
    meter.at = k;
    // Starts count from 0 but rows are labelled from 1: step 50, width 200 and k = 2 give first =
    // 100 and the label 101 to 300. A plain run passes 0 for both start and width.
    const int64_t first = s.scan.window > 0 ? k * plan.step : 0;
    const engine::lacunarity_result r = engine::lacunarity(
        p, x.data(), x.size(), py, ny, s.box_sizes, first, s.scan.window > 0 ? plan.width : 0);
    if (!r.ok()) {
      // Closes the meter's line, so that the error starts on a fresh one.
      if (meter.drawn) std::cout << '\n' << std::flush;
      report_error("--lacunarity: " + r.message);
      return false;
    }
    rows += s.scan.window > 0 ? lacunarity_rows(r, first + 1, first + plan.width) : lacunarity_rows(r);
  }
  if (meter.drawn) std::cout << '\n' << std::flush;  // (the meter's line ends)
  text = std::move(rows);
  return true;
}

bool write_lacunarity(const run_settings& s, const std::string& text) {
  if (s.lacunarity_file == "none" || text.empty()) return true;
  // The file is announced only after a successful write.
  if (!write_lacunarity_file(s.lacunarity_file, text, standard_console())) return false;
  if (!s.silent) {
    std::cout << "Write lacunarity to file: " << rp_output::bold_on() << s.lacunarity_file
              << rp_output::bold_off() << "\n"
              << std::flush;
  }
  return true;
}
