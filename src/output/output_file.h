// Small helpers shared by the file writers: opening with the common message and telling
// the user when the bytes did not reach the disk.
#pragma once

#include <fstream>
#include <string>

struct rp_console;

namespace rp_output {

/// Opens `name` for writing (truncating); on failure reports "could not open <name>" to the
/// console's errors and returns false.
bool open_output(std::ofstream& out, const std::string& name, bool binary,
                 const rp_console* console);

/// Closes `out`; returns false when any write or the close failed. Reports nothing.
bool close_output(std::ofstream& out);

/// Reports "could not write <name>" to the console's errors.
void report_write_error(const std::string& name, const rp_console* console);

/// Reports `text` to the console's errors (nothing for a null console or member).
void report_error(const std::string& text, const rp_console* console);

/// Sends `text` to the console's text (nothing for a null console or member).
void show_text(const char* text, const rp_console* console);

/// Closes a plot file whose writer drew the progress meter: unless `silent`, the line feed
/// that ends the meter's line goes to the console's text first, so an error stands on a line of
/// its own. Returns false after reporting the write error.
bool finish_plot_file(std::ofstream& out, const std::string& name, bool silent,
                      const rp_console* console);

}  // namespace rp_output
