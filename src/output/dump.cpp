// Console dumps of the object: its stored points, its embedding parameters and its
// first series. Formatted with the C formats, written through std::cout so that they
// stay in order with the rest of the console output.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <vector>

#include "rp/rp.h"

namespace {

// printf to std::cout. %f of a huge float is longer than any fixed buffer, so a text
// that does not fit is formatted again at its full length.
void print_formatted(const char* format, ...) {
  char line[128];
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int len = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (len >= static_cast<int>(sizeof line)) {
    std::vector<char> wide(static_cast<size_t>(len) + 1);
    std::vsnprintf(wide.data(), wide.size(), format, again);
    std::cout.write(wide.data(), len);
  } else if (len > 0) {
    std::cout.write(line, len);
  }
  va_end(again);
}

}  // namespace

void rp::showRP() const {
  const int64_t count = std::max<int64_t>(0, std::min<int64_t>(npoints, points.size() / 3));
  for (int64_t k = 0; k < count; ++k) {
    const float* triple = points.data() + 3 * k;
    print_formatted("%6.0f\t%6.0f\t%f\n", triple[0], triple[1], triple[2]);
  }
}

void rp::showParm() const {
  std::cout << "m: " << m << "\t"
            << "t: " << t << "\t"
            << "e: " << static_cast<double>(e) << "\n";
}

void rp::showData() const {
  const int64_t count = std::max<int64_t>(0, std::min<int64_t>(ndata, x.size()));
  for (int64_t i = 0; i < count; ++i) print_formatted("%5.2f\n", x[i]);
}
