// The console of the rp object as the command line shows it: what the engine reports, written
// to the standard streams byte for byte as the program has always written it.
#include <cstdio>
#include <iostream>

#include "rp/kernel/scan_kernel.h"
#include "rp/rp.h"

namespace {

void draw_scan_frame(long done, long total) {
  progress_frame(done, total, "Calculate recurrence points");
}

// The progress bar ends without a line end on stderr; the line is closed on stdout.
void end_scan_line() { std::cout << '\n' << std::flush; }

void print_warning(const char* text) { std::cerr << "WARNING: " << text << std::endl; }

void print_text(const char* text) { std::fputs(text, stdout); }

const rp_console kStandard = {draw_scan_frame, end_scan_line, print_warning, print_text};

}  // namespace

const rp_console* standard_console() { return &kStandard; }
