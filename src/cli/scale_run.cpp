/*
 * Turns a recurrence threshold given relative to the data into an absolute one. Combinations that
 * make no sense are refused from the settings alone; once the series are in memory, apply_scale
 * finds the factor and scales the thresholds in s.scan in place. It also records the scale and its
 * factor in the run settings, where the parameter block finds them. The order matters: the checks,
 * then apply_scale, then whatever uses or prints the threshold.
 */
#include "cli/scale_run.h"

#include <cstdio>
#include <cstdlib>

#include "cli/messages.h"
#include "cli/sweep.h"
#include "engine/threshold_scale.h"

namespace {

// The shortest text that reads back as v.
std::string double_text(double v) {
  char buf[64];
  // %g drops trailing zeros, so 0.5 is done at precision 6, while 0.1234567 reads back wrongly as
  // 0.123457 and needs 7. Seventeen digits identify every finite double, so the last pass is exact
  // even without a break.
  for (int precision = 6; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace

bool check_scale_settings(const run_settings& s) {
  const engine::scale_refusal why = engine::scale_refusal_of(s.scan);
  const std::string option = std::string("--e-scale ") + engine::threshold_scale_name(s.scan.e_scale);
  switch (why) {
    case engine::scale_refusal::none:
      return true;
    case engine::scale_refusal::distance_plot:
      report_error(option +
                   " scales the threshold, but a negative -e asks for a distance plot, which has "
                   "none; leave one of them out");
      return false;
    case engine::scale_refusal::chosen_by_rate:
      report_error(option + " and --rr cannot be combined: --rr chooses the threshold");
      return false;
    case engine::scale_refusal::chosen_by_neighbours:
      // Two options lead to this one refusal; the message names the one that was given, --fan
      // first.
      report_error(option + " and " + (s.scan.fan > 0 ? "--fan" : "--local-rr") +
                   " cannot be combined: the nearest neighbours choose each column's threshold");
      return false;
    case engine::scale_refusal::joint_std:
      report_error(option +
                   " cannot be used with -J: a joint plot has one threshold for both series, "
                   "which their standard deviations would scale each by its own; use --e-scale "
                   "max or mean, or scale the series");
      return false;
    case engine::scale_refusal::grows_with_similarity:
      report_error(option + " cannot be used with " + norm_option(s.scan.norm) +
                   ": this value grows with similarity and does not change with the units of the "
                   "data; use -e");
      return false;
    default:
      report_error(option + " cannot be used with " + norm_option(s.scan.norm) + ": " +
                   engine::scale_refusal_text(why));
      return false;
  }
}

bool apply_scale(run_settings& s, const std::vector<float>& x, const std::vector<float>& y,
                 int ncols) {
  if (s.scan.e_scale == engine::threshold_scale::none) return true;
  // A copy, because the column count is known only from the data and s.scan does not carry it.
  engine::params p = scan_params(s);
  p.ncols = ncols;
  engine::scale_found found;
  const std::string option = std::string("--e-scale ") + engine::threshold_scale_name(s.scan.e_scale);
  if (!engine::find_threshold_scale(p, x.data(), x.size(), y.data(), y.size(), found)) {
    report_error(option + " cannot be used with this plot");
    return false;
  }
  if (found.what != engine::scale_found::fault::none) {
    report_error(option + ": " + engine::scale_fault_text(found.what));
    return false;
  }
  // Set only on success: these switch on the extra parameter line and make parameter_block print e
  // in full.
  s.e_scale_applied = s.scan.e_scale;
  s.e_scale_factor = found.factor;
  engine::scale_thresholds(s.scan, found.factor);
  return true;
}

std::string scale_parameter_line(const run_settings& s) {
  if (s.e_scale_applied == engine::threshold_scale::none) return "";
  return parameter_line("threshold scale", engine::threshold_scale_name(s.e_scale_applied),
                        double_text(s.e_scale_factor));
}
