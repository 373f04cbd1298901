// TREND on the command line (--trend, --trend-border).
#include "cli/trend_output.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "cli/list_text.h"
#include "cli/messages.h"
#include "cli/sweep.h"
#include "rp/rp.h"

void set_trend_border(run_settings& s, const std::string& value) {
  int64_t border = 0;
  // An unusable value keeps the old border, and only the first fault is recorded, for
  // check_trend_settings to report.
  if (list_text::whole_number(value, border) && border >= 0) {
    s.scan.trend_border = border;
  } else if (s.trend_error.empty()) {
    s.trend_error = "option --trend-border: \"" + value + "\" is not a whole number of 0 or more";
  }
  // Set for a faulty value too: it records that the option was given.
  s.trend_border_given = true;
}

bool check_trend_settings(const run_settings& s) {
  std::string text;
  // The recorded fault comes first. A border without --trend is tested before the early return,
  // which would otherwise let it pass.
  if (!s.trend_error.empty()) {
    text = s.trend_error;
  } else if (s.trend_border_given && !s.scan.trend) {
    text = "--trend-border needs --trend: it is the border of its slope";
  } else if (!s.scan.trend) {
    return true;
  } else if (is_sweep(s)) {
    text = "--trend cannot be used with --window or --thresholds: it belongs to one plot; "
           "make a plain run";
  } else if (s.surrogates.count > 0) {
    text = "--trend cannot be used with --surrogates: make a plain run";
  } else if (s.scan.e < 0 && s.scan.rate <= 0) {
    text = "--trend needs a threshold, but a negative -e asks for a distance plot, which has "
           "none; give -e 0 or more";
  }
  if (text.empty()) return true;
  report_error(text);
  return false;
}

std::string trend_line(double trend) {
  // Written out by hand because printf's text for NaN differs between C libraries, for instance
  // "nan" or "-nan".
  if (std::isnan(trend)) return "TREND=NaN\n";
  char buf[64];
  std::snprintf(buf, sizeof buf, "TREND=%.9g\n", trend);
  return buf;
}

void print_trend(const rp& plot) { std::cout << trend_line(plot.trend) << std::flush; }
