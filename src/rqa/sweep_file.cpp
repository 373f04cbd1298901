// The results file of a sweep, beside the plain one whose rows and lock it reuses.
#include "rqa/sweep_file.h"

#include <cstdio>
#include <cstdlib>

#include "rqa/rqa_report.h"

std::string exact_float_text(float e) {
  char buf[64];
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(e));
    if (std::strtof(buf, nullptr) == e) break;  // a NaN never matches and ends at 9 digits
  }
  return buf;
}

std::string sweep_header_row(const std::string& delimiter) {
  // The plain header's leading "#" moves to the first of the new columns.
  return "#start" + delimiter + "end" + delimiter + "e" + delimiter +
         rqa_header_row(delimiter).substr(1);
}

std::string sweep_value_row(int64_t start, int64_t end, float e, const rp& plot,
                            const std::string& delimiter, long l_min, long v_min) {
  return std::to_string(start) + delimiter + std::to_string(end) + delimiter + exact_float_text(e) +
         delimiter + rqa_value_row(plot, delimiter, l_min, v_min);
}

bool write_sweep_file(const std::string& rqa_file, const std::string& delimiter,
                      const std::string& rows, bool silent, const rp_console* console) {
  if (rqa_file == "none") return true;
  return append_rqa_rows(rqa_file, sweep_header_row(delimiter), delimiter, true, rows, silent,
                         console);
}
