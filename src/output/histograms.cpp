// The seven count arrays of a scan, each as a file ("index count" lines) and as a
// console listing ("index:<tab>count" lines, as text to the object's console).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "rp/rp.h"

namespace {

// Entries 1 ... up to the end mark -1; a distance plot has no lines worth counting, so
// its file is created empty. The size check guards arrays of a scan that never ran.
bool write_histogram_file(const std::vector<int64_t>& hist, bool distplot,
                          const std::string& filename, const rp_console* console) {
  std::string text;
  char number[24];  // any 64-bit integer fits
  for (size_t i = 1; i < hist.size() && !distplot && hist[i] >= 0; ++i) {
    text.append(number, std::to_chars(number, number + sizeof number, i).ptr);
    text += ' ';
    text.append(number, std::to_chars(number, number + sizeof number, hist[i]).ptr);
    text += '\n';
  }
  rp_output::output_file file;
  std::ofstream out;
  if (!rp_output::open_output(file, out, filename, false, console)) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return rp_output::finish_output(file, out, filename, console);
}

// A lack of memory ends this file alone; the previous one stays as it was.
bool write_histogram(const std::vector<int64_t>& hist, bool distplot, const std::string& filename,
                     const rp_console* console) {
  try {
    return write_histogram_file(hist, distplot, filename, console);
  } catch (const std::bad_alloc&) {
    rp_output::report_error("out of memory for the histogram " + filename, console);
    return false;
  }
}

// Console listing from index `first` in steps of `stride`; a stride of 2 can step over
// the end mark, so the last entry of the plot (index nvec + 1) bounds the walk as well.
void print_histogram(const std::vector<int64_t>& hist, bool distplot, int64_t nvec, size_t first,
                     size_t stride, const rp_console* console) {
  if (console == nullptr || console->text == nullptr) return;
  const size_t end = std::min(hist.size(), static_cast<size_t>(std::max<int64_t>(0, nvec + 2)));
  char line[64];  // two 64-bit integers, a colon, a tab and the line end
  for (size_t i = first; i < end && !distplot && hist[i] >= 0; i += stride) {
    char* p = std::to_chars(line, line + 24, i).ptr;
    *p++ = ':';
    *p++ = '\t';
    p = std::to_chars(p, p + 24, hist[i]).ptr;
    *p++ = '\n';
    *p = '\0';
    console->text(line);
  }
}

}  // namespace

bool rp::showHistL(std::string filename) const {
  return write_histogram(histL, distplot, filename, console);
}
bool rp::showHistV(std::string filename) const {
  return write_histogram(histV, distplot, filename, console);
}
bool rp::showHistW(std::string filename) const {
  return write_histogram(histW, distplot, filename, console);
}
bool rp::showHistT1(std::string filename) const {
  return write_histogram(histT1, distplot, filename, console);
}
bool rp::showHistT2(std::string filename) const {
  return write_histogram(histT2, distplot, filename, console);
}
bool rp::showCumhistL(std::string filename) const {
  return write_histogram(cumhistL, distplot, filename, console);
}
bool rp::showCumhistV(std::string filename) const {
  return write_histogram(cumhistV, distplot, filename, console);
}

void rp::showHistL() const { print_histogram(histL, distplot, nvec, 1, 1, console); }
void rp::showHistV() const { print_histogram(histV, distplot, nvec, 1, 1, console); }
void rp::showHistW() const { print_histogram(histW, distplot, nvec, 1, 1, console); }
void rp::showHistT1() const { print_histogram(histT1, distplot, nvec, 1, 1, console); }
void rp::showHistT2() const { print_histogram(histT2, distplot, nvec, 1, 1, console); }
// The cumulative listings show every second length from 3.
void rp::showCumhistL() const { print_histogram(cumhistL, distplot, nvec, 3, 2, console); }
void rp::showCumhistV() const { print_histogram(cumhistV, distplot, nvec, 3, 2, console); }
