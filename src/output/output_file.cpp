#include "output/output_file.h"

#include <iostream>

namespace rp_output {

bool open_output(std::ofstream& out, const std::string& name, bool binary) {
  std::ios::openmode mode = std::ios::out | std::ios::trunc;
  if (binary) mode |= std::ios::binary;
  out.open(name, mode);
  if (out.is_open()) return true;
  std::cerr << "ERROR: could not open " << name << std::endl;
  return false;
}

bool close_output(std::ofstream& out) {
  // A full disk only shows when the last buffered block is flushed, so the close counts.
  out.close();
  return !out.fail();
}

void report_write_error(const std::string& name) {
  std::cerr << "ERROR: could not write " << name << std::endl;
}

bool finish_plot_file(std::ofstream& out, const std::string& name, bool silent) {
  const bool written = close_output(out);
  if (!silent) std::cout << '\n';
  if (!written) {
    std::cout.flush();
    report_write_error(name);
  }
  return written;
}

}  // namespace rp_output
