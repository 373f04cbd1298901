// Small helpers shared by the file writers: opening with the common message and telling
// the user when the bytes did not reach the disk.
#pragma once

#include <fstream>
#include <string>

namespace rp_output {

/// Opens `name` for writing (truncating); on failure prints "ERROR: could not open <name>"
/// on stderr and returns false.
bool open_output(std::ofstream& out, const std::string& name, bool binary);

/// Closes `out`; returns false when any write or the close failed. Prints nothing.
bool close_output(std::ofstream& out);

/// Prints "ERROR: could not write <name>" on stderr and flushes it.
void report_write_error(const std::string& name);

/// Closes a plot file whose writer drew the progress meter: unless `silent`, the line feed
/// that ends the meter's line goes to stdout first, so an error stands on a line of its own.
/// Returns false after reporting the write error.
bool finish_plot_file(std::ofstream& out, const std::string& name, bool silent);

}  // namespace rp_output
