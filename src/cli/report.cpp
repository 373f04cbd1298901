#include "cli/report.h"

#include <sstream>

#include "output/text_style.h"
#include "rqa/sweep_file.h"

using rp_output::bold_off;
using rp_output::bold_on;

std::string used_files_line(const run_settings& s, int64_t nvalues, int ncols) {
  std::ostringstream o;
  if (s.scan.kind == RP) {
    o << "Used file: " << bold_on() << s.data_file << bold_off() << " (";
  } else {
    o << "Used files: " << bold_on() << s.data_file << bold_off() << " and " << bold_on() << s.second_file
      << bold_off() << " (";
  }
  o << nvalues << " data points in " << ncols << " column" << (ncols >= 2 ? "s" : "")
    << " read).\n";
  return o.str();
}

std::string parameter_block(const run_settings& s) {
  std::ostringstream o;
  o << "Used parameters: embedding dimension       m = " << s.scan.m << "\n";
  o << "                 embedding delay           t = " << s.scan.t << "\n";
  // A sweep over thresholds, or one threshold per window, names them in lines of its own.
  const bool many_e = !s.scan.thresholds.empty() || (s.scan.rate > 0 && s.scan.window > 0);
  // (with nearest neighbours each column has its own: the neighbours are named instead)
  const bool neighbours = s.scan.fan > 0 || s.scan.local_rr > 0;
  if (s.scan.e >= 0 && s.scan.norm != OP && !many_e && !neighbours) {
    o << "                 recurrence threshold      e = ";
    // A scaled threshold in full: the number the plot used, which no option shows.
    if (s.e_scale_applied != engine::threshold_scale::none)
      o << exact_float_text(s.scan.e) << "\n";
    else
      o << static_cast<double>(s.scan.e) << "\n";
  }
  if (s.scan.e < 0) o << "                 make distance plot\n";
  o << "                 Theiler window            w = " << s.scan.w << "\n";
  o << "                 minimal diagonal line l_min = " << s.scan.l_min << "\n";
  o << "                 minimal vertical line v_min = " << s.scan.v_min << "\n";
  o << "                 " << norm_name(s.scan.norm) << " used ";
  if (s.scan.kind == JRP) o << "(compute joint recurrence plot)";
  if (s.scan.kind == CRP) o << "(compute cross recurrence plot)";
  o << "\n";
  // A joint plot's second series, only where a setting of its own differs from the first's.
  if (engine::second_series_differs(s.scan)) {
    const engine::series_settings y = engine::second_series(s.scan);
    o << "                 second series (joint plot):\n";
    o << "                 embedding dimension      m2 = " << y.m << "\n";
    o << "                 embedding delay          t2 = " << y.t << "\n";
    if (s.scan.e >= 0)
      o << "                 recurrence threshold     e2 = " << static_cast<double>(y.e) << "\n";
    o << "                 " << norm_name(y.norm) << " used\n";
  }
  return o.str();
}

std::string computation_time_line(int64_t seconds) {
  if (seconds < 0) seconds = 0;  // a clock set back during the run
  // Each unit is cut from the remainder of the next larger one: 90061 seconds give 1 day 1 h 1 min
  // 1 sec.
  const int64_t days = seconds / 86400;
  const int64_t hours = seconds % 86400 / 3600;
  const int64_t minutes = seconds % 3600 / 60;
  const int64_t secs = seconds % 60;
  std::ostringstream o;
  o << "\nComputation time: ";
  if (days != 0) o << days << " day ";
  // Zero hours are dropped even after a day: 86400 seconds read "1 day 0 min 0 sec".
  if (hours > 0) o << hours << " h ";
  o << minutes << " min " << secs << " sec\n\n";
  return o.str();
}
