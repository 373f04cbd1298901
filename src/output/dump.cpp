// Console dumps of the object: its stored points, its embedding parameters and its
// first series. Formatted with the C formats and handed to the object's console as text,
// which the command line writes to stdout in order with the rest of its output.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <vector>

#include "rp/rp.h"

namespace {

// printf to the console's text. %f of a huge float is longer than any fixed buffer, so a
// text that does not fit is formatted again at its full length.
void print_formatted(const rp_console* console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void print_formatted(const rp_console* console, const char* format, ...) {
  char line[128];
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int len = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (len >= static_cast<int>(sizeof line)) {
    std::vector<char> wide(static_cast<size_t>(len) + 1);
    std::vsnprintf(wide.data(), wide.size(), format, again);
    console->text(wide.data());
  } else if (len > 0) {
    console->text(line);
  }
  va_end(again);
}

bool has_text(const rp_console* console) {
  return console != nullptr && console->text != nullptr;
}

}  // namespace

void rp::showRP() const {
  if (!has_text(console)) return;
  const int64_t count = std::max<int64_t>(0, std::min<int64_t>(npoints, points.size() / 3));
  for (int64_t k = 0; k < count; ++k) {
    const float* triple = points.data() + 3 * k;
    print_formatted(console, "%6.0f\t%6.0f\t%f\n", triple[0], triple[1], triple[2]);
  }
}

void rp::showParm() const {
  if (!has_text(console)) return;
  // e as a default-formatted stream shows it (six significant digits).
  std::ostringstream o;
  o << "m: " << m << "\t"
    << "t: " << t << "\t"
    << "e: " << static_cast<double>(e) << "\n";
  console->text(o.str().c_str());
}

void rp::showData() const {
  if (!has_text(console)) return;
  const int64_t count = std::max<int64_t>(0, std::min<int64_t>(ndata, x.size()));
  for (int64_t i = 0; i < count; ++i) print_formatted(console, "%5.2f\n", x[i]);
}
