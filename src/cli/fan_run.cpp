/*
 * Guards and reports runs in which each column gets its K nearest neighbours instead of sharing
 * one threshold. check_fan_settings asks fan_refusal for the first setting that clashes with this
 * and turns the text into an error; a run that passes may still draw a warning that -e has no
 * effect. Later, fan_parameter_lines and report_fan_short_columns both take K from
 * engine::fan_neighbours, so the parameter block and the warning name the same number. These three
 * do nothing without --fan or --local-rr, so a caller can use them for any run.
 */
#include "cli/fan_run.h"

#include <sstream>

#include "cli/messages.h"
#include "cli/surrogate_run.h"
#include "cli/sweep.h"
#include "engine/engine.h"

namespace {

// The option as the user gave it.
const char* fan_option(const run_settings& s) { return s.scan.fan > 0 ? "--fan" : "--local-rr"; }

// Why a run with neighbours cannot be made, or empty.
std::string fan_refusal(const run_settings& s, bool mpi) {
  const std::string o = fan_option(s);
  if (s.scan.fan > 0 && s.scan.local_rr > 0)
    return "--fan and --local-rr cannot be combined: both give the neighbours of each column";
  if (s.scan.e < 0) {
    return o + " chooses the thresholds, but a negative -e asks for a distance plot, which has "
               "none; leave one of them out";
  }
  switch (s.scan.norm) {
    case OP:
      return o + " cannot be used with -n OP: order patterns recur at a fixed threshold";
    case norm::RR:
      return o + " cannot be used with -n RR: the RR constant makes every distance 0";
    case COR:
    case COS:
    case TAN:
      return o + " cannot be used with -n " +
             (s.scan.norm == COR ? "COR" : s.scan.norm == COS ? "COS" : "TAN") +
             ": this value grows with similarity, and a pair recurs when it is below the "
             "threshold; use -e";
    default:
      break;
  }
  if (s.scan.rate > 0) return o + " and --rr cannot be combined: both choose the threshold";
  if (!s.scan.thresholds.empty())
    return o + " and --thresholds cannot be combined: " + o + " chooses the thresholds";
  if (s.scan.window > 0) {
    return o + " cannot be used with --window: the neighbours are chosen in the whole plot; "
               "cut the series to the window instead";
  }
  if (mpi) return o + " is not available in rp_mpi; use rp";
  // Only the first clash in this order is named: --k2 together with --trend reports --k2, and
  // --trend shows up once --k2 is gone. A null pointer means that none of these options is set.
  const char* other = s.k2                                            ? "--k2"
                      : s.network.asked() || s.network.inter_system   ? "--network"
                      : s.lacunarity_file != "none"                    ? "--lacunarity"
                      : s.profile_file != "none"                       ? "--profile"
                      : s.scan.border != engine::border_correction::none ? "--border"
                      : s.scan.skeleton                                ? "--skeleton"
                      : s.scan.trend                                   ? "--trend"
                      : is_surrogate_run(s)                            ? "--surrogates"
                                                                       : nullptr;
  if (other != nullptr) {
    return o + " cannot be used with " + other +
           ": it reads the plot at one threshold, and a plot of nearest neighbours has one per "
           "column";
  }
  return "";
}

}  // namespace

bool is_fan_run(const run_settings& s) { return s.scan.fan > 0 || s.scan.local_rr > 0; }

bool check_fan_settings(const run_settings& s, bool mpi) {
  if (!is_fan_run(s)) return true;
  const std::string refusal = fan_refusal(s, mpi);
  if (!refusal.empty()) {
    report_error(refusal);
    return false;
  }
  // The test is whether -e was typed, not its value, so a default threshold draws no warning. A
  // negative -e does not get this far, because fan_refusal has turned it down already.
  if (s.e_given) report_warning(std::string("-e is ignored with ") + fan_option(s));
  return true;
}

std::string fan_parameter_lines(const run_settings& s, int64_t nvec) {
  if (!is_fan_run(s)) return "";
  std::string text;
  // With --local-rr the user gave R and not K, so both are listed. K is ceil(R * vectors) by the
  // option's help text: R = 0.03 on 50 vectors is 1.5, hence K = 2.
  if (s.scan.local_rr > 0) {
    std::ostringstream r;
    r << s.scan.local_rr;
    text += parameter_line("local recurrence rate", "R", r.str());
  }
  return text + parameter_line("nearest neighbours", "K",
                               std::to_string(engine::fan_neighbours(s.scan, nvec)));
}

void report_fan_short_columns(const run_settings& s, const rp& plot) {
  if (!is_fan_run(s) || plot.fan_short_columns == 0) return;
  report_warning(engine::fan_short_warning(plot.fan_short_columns,
                                           engine::fan_neighbours(s.scan, plot.nvec), plot.nvec));
}
