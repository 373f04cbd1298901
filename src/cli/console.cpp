// The console of the rp object as the command line shows it: what the engine reports, written
// to the standard streams byte for byte as the program has always written it.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/console.h"
#include "rp/rp.h"
#include "rqa/rqa_report.h"

namespace {

// Appends text within the space left, as snprintf does, so an over-long line is cut.
void append(char* buf, size_t size, size_t& used, const char* text) {
  if (used + 1 >= size) return;
  const size_t n = std::strlen(text);
  const size_t room = size - 1 - used;
  const size_t take = n < room ? n : room;
  std::memcpy(buf + used, text, take);
  used += take;
  buf[used] = '\0';
}

void draw_scan_frame(long done, long total) {
  progress_frame(done, total, "Calculate recurrence points");
}

// The progress bar ends without a line end on stderr; the line is closed on stdout.
void end_scan_line() { std::cout << '\n' << std::flush; }

void print_warning(const char* text) { std::cerr << "WARNING: " << text << std::endl; }

// Through std::cout, as the reports and dumps have always been written (a caller that
// redirects std::cout's buffer gets them).
void print_text(const char* text) { std::cout << text; }

void draw_meter(long done, long total, const char* label) { progress_frame(done, total, label); }

// An error stands after everything the run has shown on stdout so far.
void print_error(const char* text) {
  std::cout.flush();
  std::cerr << "ERROR: " << text << std::endl;
}

const rp_console kStandard = {draw_scan_frame, end_scan_line, print_warning,
                              print_text,      draw_meter,    print_error};

}  // namespace

const rp_console* standard_console() { return &kStandard; }

void progress_frame_text(char* buf, size_t size, long done, long total, const char* label) {
  long cur = done + 1;
  if (cur > total) cur = total;
  const float scale = total == 0 ? 1e-9f : static_cast<float>(total);
  const int stars = static_cast<int>(static_cast<float>(cur * 30) / scale + 0.5);
  const unsigned percent = static_cast<unsigned>(static_cast<float>(cur * 100) / scale + 0.5);

  size_t used = 0;
  buf[0] = '\0';
  int n = std::snprintf(buf, size, "\r%s |", label);
  used = n < 0 ? 0 : (static_cast<size_t>(n) < size ? n : size - 1);
  for (int i = 0; i < stars && used + 1 < size; ++i) append(buf, size, used, "*");
  for (int i = stars; i < 30 && used + 1 < size; ++i) append(buf, size, used, ".");
  char tail[32];
  std::snprintf(tail, sizeof tail, "| %3u%% ", percent);
  append(buf, size, used, tail);
}

int progress_frame(long done, long total, const char* label) {
  char buf[512];
  progress_frame_text(buf, sizeof buf, done, total, label);
  std::fputs(buf, stderr);
  return 0;
}

void print_rqa_report(const rp& plot, long l_min, long v_min, float e,
                      const std::string& rqa_file, bool silent) {
  if (silent || rqa_file != "none") return;
  // Callers that print on after the report have always seen stdout at this precision (the
  // distance plot's text leaves it as it was).
  if (e >= 0) std::cout.precision(4);
  std::cout << rqa_report_text(plot, l_min, v_min, e) << std::flush;
}
