/*
 * Formats a diagonal profile as tab-separated rows for a file and as one summary line for the
 * console. The rows keep enough digits to restore each double, while the console line rounds to
 * four significant digits, so the same rate can look different in the two.
 */
#include "rqa/profile_file.h"

#include <sstream>

#include "output/network_file.h"

std::string profile_header(bool windowed) {
  return std::string(windowed ? "#start\tend\tlag" : "#lag") + "\tpairs\tRR\tDET\tL\tL_max\n";
}

std::string profile_rows(const engine::profile_result& profile, int64_t start, int64_t end) {
  using rp_output::network_number;
  std::string text;
  const std::string lead =
      start > 0 ? std::to_string(start) + "\t" + std::to_string(end) + "\t" : std::string();
  for (const engine::profile_row& r : profile.rows) {
    text += lead + std::to_string(r.lag) + "\t" + std::to_string(r.pairs) + "\t" +
            network_number(r.rr()) + "\t" + network_number(r.det()) + "\t" +
            network_number(r.l()) + "\t" + std::to_string(r.l_max) + "\n";
  }
  return text;
}

std::string profile_console_line(const engine::profile_result& profile) {
  const std::string range =
      "lags " + std::to_string(-profile.lags) + " ... " + std::to_string(profile.lags);
  // A negative index means that no row has a recurrence, so it must be tested before the cast to
  // size_t makes it a huge index.
  const int64_t best = engine::largest_rate_row(profile);
  if (best < 0) return "Largest diagonal RR: 0, no recurrence at " + range + "\n";
  const engine::profile_row& r = profile.rows[static_cast<size_t>(best)];
  // (the precision of the RQA block above it)
  std::ostringstream line;
  line.precision(4);
  line << "Largest diagonal RR: " << r.rr() << " at lag " << r.lag << " (" << range << ")\n";
  return line.str();
}
