// The diagonal-wise recurrence profile on the command line (--profile, --lags).
#include "cli/profile_output.h"

#include <iostream>
#include <utility>

#include "cli/console.h"
#include "cli/list_text.h"
#include "cli/messages.h"
#include "cli/sweep.h"
#include "engine/sweep_run.h"
#include "output/network_file.h"
#include "output/text_style.h"
#include "rp/rp.h"
#include "rqa/profile_file.h"

// The first fault is kept: a later bad value does not replace its text, and a later good one does
// not clear it, so "--lags x --lags 5" is still refused by check_profile_settings. The given flag
// is set for a bad value too.
void set_profile_lags(run_settings& s, const std::string& value) {
  int64_t w = 0;
  if (list_text::whole_number(value, w)) {
    s.profile_lags = w;
  } else if (s.profile_error.empty()) {
    s.profile_error = "option --lags: \"" + value + "\" is not a whole number";
  }
  s.profile_lags_given = true;
}

// The first test that matches supplies the text, so at most one error is reported. Without a
// profile file, just a faulty or pointless --lags is refused and the remaining combinations are
// not looked at.
bool check_profile_settings(const run_settings& s) {
  const bool profile = s.profile_file != "none";
  std::string text;
  if (!s.profile_error.empty()) {
    text = s.profile_error;
  } else if (s.profile_lags_given && !profile) {
    text = "--lags needs --profile FILE: W is the largest lag of its rows";
  } else if (!profile) {
    return true;
  } else if (s.profile_lags_given && s.profile_lags < 0) {
    // A negative lag typed by the user has to be caught here, because check_profile_lags_fit takes
    // any negative value to mean that the default is wanted.
    text = "--lags " + std::to_string(s.profile_lags) + " is below 0; give W >= 0";
  } else if (s.surrogates.count > 0) {
    text = "--profile cannot be used with --surrogates: make a plain run";
  } else if (!s.scan.thresholds.empty()) {
    text = "--profile cannot be used with --thresholds: it counts the recurrences of one "
           "threshold; give it with -e";
  } else if (s.scan.window > 0 && s.scan.rate > 0) {
    text = "--profile with --window counts at the threshold of -e; --rr chooses a threshold "
           "for each window, which it cannot take; give -e";
  } else if (s.scan.e < 0 && s.scan.rate <= 0) {
    // A negative e is accepted together with a positive rate, since the rate then chooses the
    // threshold.
    text = "--profile needs a threshold, but a negative -e asks for a distance plot, which "
           "has none; give -e 0 or more";
  }
  if (text.empty()) return true;
  report_error(text);
  return false;
}

bool check_profile_lags_fit(const run_settings& s, int64_t nvec) {
  if (s.profile_file == "none") return true;
  // With windows each profile covers one window, so the lag is held against its width: at --window
  // 200 on a plot of 1000 vectors, W is checked against 200.
  const int64_t n = s.scan.window > 0 ? s.scan.window : nvec;
  if (n > nvec) return true;  // (the sweep says that the window is too long)
  const int64_t w = s.profile_lags < 0 ? engine::default_profile_lags(n) : s.profile_lags;
  const std::string problem = engine::check_profile_lags(w, n);
  if (problem.empty()) return true;
  // The advice to give --lags is added when the default lag was the one that did not fit.
  report_error("--profile: " + problem + (s.profile_lags < 0 ? "; give --lags" : ""));
  return false;
}

// The rows gather in a local string and reach out.text after the last window has succeeded. A
// failure midway therefore leaves the text empty, and print_profile_line and write_profile do
// nothing with it.
bool profile_text(const run_settings& s, const std::vector<float>& x, const std::vector<float>& y,
                  int ncols, int64_t nvec, profile_output& out) {
  out.text.clear();
  if (s.profile_file == "none") return true;
  engine::params p = scan_params(s);
  p.ncols = ncols;
  p.store_points = false;
  p.rate = 0;  // (the threshold of --rr is chosen already)
  engine::sweep_plan plan;
  if (s.scan.window > 0 && !engine::plan_sweep(nvec, p, plan))
    return true;  // (the sweep says that the window is too long)
  // The plot kind RP works on one series, so the second is passed as null with length 0.
  const float* py = s.scan.kind == RP ? nullptr : y.data();
  const size_t ny = s.scan.kind == RP ? 0 : y.size();
  std::string rows = profile_header(s.scan.window > 0);
  const int64_t windows = s.scan.window > 0 ? plan.windows : 1;
  for (int64_t k = 0; k < windows; ++k) {
    // Offset of the window, counted from 0. With step 50 and width 200, window k = 2 starts at 100
    // and its rows are labelled 101 to 300, counted from 1 with both ends included.
    const int64_t first = s.scan.window > 0 ? k * plan.step : 0;
    engine::profile_result r = engine::diagonal_profile(
        p, x.data(), x.size(), py, ny, s.profile_lags, first, s.scan.window > 0 ? plan.width : 0);
    if (!r.ok()) {
      report_error("--profile: " + r.message);
      return false;
    }
    rows += s.scan.window > 0 ? profile_rows(r, first + 1, first + plan.width) : profile_rows(r);
    // The move has to follow the building of the rows, which still read r. Without windows the
    // loop runs once, so this is the profile of the whole plot.
    if (s.scan.window == 0) out.whole = std::move(r);
  }
  out.text = std::move(rows);
  return true;
}

void print_profile_line(const run_settings& s, const profile_output& out) {
  // out.whole is filled by a plain run alone; with windows, or with an empty text, it holds
  // nothing to print.
  if (s.silent || out.text.empty() || s.scan.window > 0) return;
  std::cout << profile_console_line(out.whole) << std::flush;
}

bool write_profile(const run_settings& s, const profile_output& out) {
  // The text is also empty when the window was longer than the plot: no file is written then, and
  // that counts as success here.
  if (s.profile_file == "none" || out.text.empty()) return true;
  if (!rp_output::write_text_file(s.profile_file, out.text, standard_console())) return false;
  if (!s.silent) {
    std::cout << "Write diagonal profile to file: " << rp_output::bold_on() << s.profile_file
              << rp_output::bold_off() << "\n"
              << std::flush;
  }
  return true;
}
