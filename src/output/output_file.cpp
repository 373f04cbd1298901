/*
 * Opens and closes the writers' output files and passes their messages to the console's two
 * callbacks. Both message routes drop the text when the console or the callback is null, so the
 * callers here pass the pointer on unchecked.
 */
#include "output/output_file.h"

#include "rp/rp.h"

namespace rp_output {

bool open_output(std::ofstream& out, const std::string& name, bool binary,
                 const rp_console* console) {
  std::ios::openmode mode = std::ios::out | std::ios::trunc;
  if (binary) mode |= std::ios::binary;
  out.open(name, mode);
  if (out.is_open()) return true;
  report_error("could not open " + name, console);
  return false;
}

bool close_output(std::ofstream& out) {
  // A full disk only shows when the last buffered block is flushed, so the close counts.
  out.close();
  // The stream's failure bits stay set once raised, so this single test also covers writes that
  // failed earlier.
  return !out.fail();
}

void report_error(const std::string& text, const rp_console* console) {
  if (console != nullptr && console->error != nullptr) console->error(text.c_str());
}

void report_write_error(const std::string& name, const rp_console* console) {
  report_error("could not write " + name, console);
}

void show_text(const char* text, const rp_console* console) {
  if (console != nullptr && console->text != nullptr) console->text(text);
}

bool finish_plot_file(std::ofstream& out, const std::string& name, bool silent,
                      const rp_console* console) {
  // The result is kept until the line feed is out, because the error report must come after it.
  const bool written = close_output(out);
  if (!silent) show_text("\n", console);
  if (!written) report_write_error(name, console);
  return written;
}

}  // namespace rp_output
