/*
 * Formats a lacunarity curve as tab-separated text and writes finished text to a file. Header and
 * rows are built apart, so one header can stand over the rows of several windows; both must be
 * windowed or both plain, or the columns no longer line up.
 */
#include "rqa/lacunarity_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "output/output_file.h"

namespace {

// NaN is caught first because printf may print it with a sign, as "-nan". Nine significant digits
// with sign, point and exponent stay well within 32 bytes.
std::string number(double v) {
  if (std::isnan(v)) return "nan";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

std::string lacunarity_header(bool windowed) {
  return std::string(windowed ? "#start\tend\ts" : "#s") +
         "\tboxes\tsum_M\tsum_M2\tmean_M\tlacunarity\n";
}

std::string lacunarity_rows(const engine::lacunarity_result& curve, int64_t start, int64_t end) {
  std::string text;
  const std::string lead =
      start > 0 ? std::to_string(start) + "\t" + std::to_string(end) + "\t" : std::string();
  for (const engine::lacunarity_row& r : curve.rows) {
    text += lead + std::to_string(r.s) + "\t" + std::to_string(r.boxes) + "\t" +
            engine::box_sum_text(r.sum_m) + "\t" + engine::box_sum_text(r.sum_m2) + "\t" +
            number(r.mean()) + "\t" + number(r.lacunarity()) + "\n";
  }
  return text;
}

bool write_lacunarity_file(const std::string& name, const std::string& text,
                           const rp_console* console) {
  rp_output::output_file file;
  std::ofstream out;
  if (!rp_output::open_output(file, out, name, false, console)) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return rp_output::finish_output(file, out, name, console);
}
