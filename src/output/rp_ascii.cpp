// The recurrence plot as an ASCII point list: one "column row value" line per stored
// triple whose value is not 0.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "output/point_stream.h"
#include "rp/rp.h"

namespace {

constexpr size_t chunk_bytes = size_t(1) << 20;
// Longest line: three numbers of at most 12 characters ("-1.23457e+38"), two blanks and a
// line feed, with room to spare.
constexpr size_t max_line_bytes = 64;

// Writes v in the default stream notation (%g, six significant digits) and returns the
// end. Plot indices are small integers, and std::to_chars on an int is cheaper than
// the general floating path, which gives the same text for them.
char* put_number(char* p, char* end, float value) {
  const double v = value;
  if (v >= 1.0 && v < 1e6) {
    const int i = static_cast<int>(v);
    if (static_cast<double>(i) == v) return std::to_chars(p, end, i).ptr;
  }
  return std::to_chars(p, end, v, std::chars_format::general, 6).ptr;
}

// A column or row number of a plot of 10^6 vectors or more: whole, at any size. Six
// significant digits would merge positions from 10^6 on ("1e+06", "1.00001e+06"), and a file
// whose positions cannot be told apart cannot be read back. Below 10^6 the text is the one
// put_number gives, so smaller plots keep their bytes.
char* put_position(char* p, char* end, float value) {
  const double v = value;
  if (v >= 1.0 && v < 1e18 && v == static_cast<double>(static_cast<int64_t>(v))) {
    return std::to_chars(p, end, static_cast<int64_t>(v)).ptr;
  }
  return put_number(p, end, value);
}

}  // namespace

bool rp::showRP(std::string filename) const {
  // The block scans behind the points take memory as they go: a lack of it ends this file
  // alone (the previous one stays as it was), and the run goes on with its other outputs.
  rp_output::output_file file;
  std::ofstream out;
  const auto write = [&]() {
    std::vector<char> buffer(chunk_bytes + max_line_bytes);
    if (!rp_output::open_output(file, out, filename, false, console)) return false;

    const int64_t count = rp_output::point_count(*this);
    const long last = static_cast<long>(3 * count - 3);
    const int64_t step = nvec / 10;  // counted in list entries against a tenth of the side

    const bool whole_positions = nvec >= 1000000;
    char* const begin = buffer.data();
    char* const limit = begin + chunk_bytes;
    char* const end = begin + buffer.size();
    char* p = begin;
    int64_t k = 0;
    rp_output::for_each_point(*this, [&](const float* triples, int64_t n) {
      const float* triple = triples;
      for (int64_t j = 0; j < n; ++j, ++k, triple += 3) {
        // Small plots have no tenth of a side to step by: draw every frame.
        if (!silent && (step <= 0 || (3 * k) % step == 0)) {
          progressmeter(static_cast<long>(3 * k), last, "Write RP file");
        }
        if (triple[2] == 0) continue;
        p = whole_positions ? put_position(p, end, triple[0]) : put_number(p, end, triple[0]);
        *p++ = ' ';
        p = whole_positions ? put_position(p, end, triple[1]) : put_number(p, end, triple[1]);
        *p++ = ' ';
        p = put_number(p, end, triple[2]);
        *p++ = '\n';
        if (p >= limit) {
          out.write(begin, p - begin);
          p = begin;
        }
      }
    });
    if (p != begin) out.write(begin, p - begin);
    // One point makes the closing position and total both 0, which the meter draws as an
    // empty bar; the bar must end full.
    if (!silent) progressmeter(last == 0 ? 1 : last, last == 0 ? 1 : last, "Write RP file");

    return rp_output::finish_plot_file(file, out, filename, silent != 0, console);
  };
  try {
    return write();
  } catch (const std::bad_alloc&) {
    return rp_output::out_of_memory_for("the point list", filename, out, silent != 0, console);
  }
}
