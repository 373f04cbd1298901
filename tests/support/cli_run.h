// Test helpers: run a built binary and capture what it prints; temporary folders;
// golden files that RP_UPDATE_GOLDEN=1 rewrites instead of comparing.
#pragma once

#include <string>
#include <vector>

struct cli_result {
  std::string out;   ///< everything written to stdout
  std::string err;   ///< everything written to stderr
  int status = -1;   ///< exit status, or 128 + signal number when killed by a signal
};

/// Runs `binary args...` with `dir` as working directory (empty: the current one),
/// stdin from /dev/null and the extra environment entries "NAME=value" added.
cli_result run_binary(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& dir = "", const std::vector<std::string>& env = {});

/// Runs the built rp (with the extra environment entries `env`, as run_binary).
cli_result run_rp(const std::vector<std::string>& args, const std::string& dir = "",
                  const std::vector<std::string>& env = {});

/// A fresh empty folder under the system's temporary folder, removed by the destructor.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

/// The console text with the seconds of its "Computation time" line as "<time>" (they differ
/// from run to run).
std::string without_time(std::string out);

/// The lines of `text` without their line ends; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);

/// Whole file as bytes; empty string when the file cannot be read.
std::string read_file(const std::string& path);
/// Writes bytes to a file, replacing it.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

/// Compares `actual` with the golden file at `path` (relative paths start at tests/golden).
/// With RP_UPDATE_GOLDEN=1 in the environment the golden file is rewritten instead.
/// Returns an empty string on a match, else a description of the first difference.
std::string golden_mismatch(const std::string& path, const std::string& actual);
