// How every file output of the engine is written, and the messages its writers share.
//
// A file output is never written in place. output_file gives the writer a temporary file in
// the folder of the output (through symbolic links, the folder of the file they lead to), and
// only a clean close renames it over the name: until then the previous file stays exactly as it
// was, and a failure (a full disk, the file-size limit, a lack of memory, an exception) or a
// signal (SIGINT, SIGTERM, SIGHUP: see temp_files.h) removes the temporary file. A file that
// existed keeps its permission bits; one that may not be written is refused as before. A name
// that is not a regular file (a device, a named pipe) or that leads to an open descriptor
// (/dev/stdout, /dev/fd/N) is written directly, as is an output in a folder that takes no new
// file. Every writer goes through it, and so must new ones, whatever file they write.
#pragma once

#include <fstream>
#include <string>

struct rp_console;

namespace rp_output {

/// The path a file output finally lands in: `name` with its symbolic links followed, also a
/// link whose target does not exist yet (its folder and last name part). `name` itself when it
/// is not a link or a link cannot be read. With `descriptor`, tells whether the chain passes
/// through /proc or /dev/fd (as /dev/stdout does): the file of an open descriptor.
std::string output_target(const std::string& name, bool* descriptor = nullptr);

/// One file output being written. The destructor removes what is unfinished.
class output_file {
 public:
  output_file() = default;
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  /// Prepares the output `name`: makes the temporary file (or, for a device, a pipe or a folder
  /// without room for a new file, takes `name` itself). False, with `error` set to
  /// "could not open <name>", when the output cannot be written.
  bool open(const std::string& name, std::string& error);

  /// Where the writer writes its bytes (with truncation): the temporary file, or the name.
  const std::string& path() const { return path_; }

  /// After the writer has closed the file at path() without an error: renames the temporary
  /// file over the name, signals held. False, with `error` set to "could not write <name>",
  /// when it cannot; the previous file is then as it was.
  bool commit(std::string& error);

 private:
  std::string name_, target_, path_;
  bool temporary_ = false;
};

/// Opens the output `name` through `file` as the stream `out` (truncating the temporary file);
/// on failure reports "could not open <name>" to the console's errors and returns false.
bool open_output(output_file& file, std::ofstream& out, const std::string& name, bool binary,
                 const rp_console* console);

/// Closes `out`; returns false when any write or the close failed. Reports nothing.
bool close_output(std::ofstream& out);

/// Closes `out` and commits `file`; false after reporting "could not write <name>".
bool finish_output(output_file& file, std::ofstream& out, const std::string& name,
                   const rp_console* console);

/// Reports "could not write <name>" to the console's errors.
void report_write_error(const std::string& name, const rp_console* console);

/// Reports `text` to the console's errors (nothing for a null console or member).
void report_error(const std::string& text, const rp_console* console);

/// Sends `text` to the console's text (nothing for a null console or member).
void show_text(const char* text, const rp_console* console);

/// Closes a plot file whose writer drew the progress meter and commits it: unless `silent`, the
/// line feed that ends the meter's line goes to the console's text first, so an error stands on
/// a line of its own. Returns false after reporting the write error.
bool finish_plot_file(output_file& file, std::ofstream& out, const std::string& name,
                      bool silent, const rp_console* console);

/// A plot writer that ran out of memory: ends the meter's line when `out` is open (unless
/// `silent`), closes it, reports "out of memory for <what> <name>" and returns false. The
/// writer's output_file then removes what it wrote.
bool out_of_memory_for(const char* what, const std::string& name, std::ofstream& out, bool silent,
                       const rp_console* console);

}  // namespace rp_output
