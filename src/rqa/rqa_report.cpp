// The RQA console report and the RQA results file of one run.

#include "rqa/rqa_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output/temp_files.h"
#include "output/text_style.h"
#include "rqa/results_start.h"
#include "rqa/rqa_values.h"

namespace {

/// A float widened to double in general notation, as a default-formatted stream prints it
/// at this precision; -0 stays "-0".
std::string num(float v, int precision) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
  return buf;
}

}  // namespace

std::string rqa_report_text(const rp& plot, long l_min, long v_min, float e) {
  if (e < 0) {
    return "Recurrence quantification analysis:\n"
           "      not available for distance plot!\n";
  }
  const rqa_values v = rqa_measure(plot, l_min, v_min);
  const auto f = [](float x) { return num(x, 4); };

  std::string s = "Recurrence quantification analysis:\n";
  s += "      RR:     " + f(v.RR) + "\n";
  s += "      DET:    " + f(v.DET) + "       \tLAM:     " + f(v.LAM) + "\n";
  s += "      DET/RR: " + (v.det_rr_defined ? f(v.det_rr) : std::string("NaN"));
  s += v.lam_det_defined ? "      \tLAM/DET: " + f(v.lam_det) : "      \tLAM/DET: NaN";
  s += "      \tW_prob: " + std::to_string(v.W_prob) + "\n";
  s += "      L_max:  " + std::to_string(v.L_max) + "           \tV_max:   " +
       std::to_string(v.V_max) + "      \tW_max:  " + std::to_string(v.W_max) + "\n";
  s += "      L_mean: " + f(v.L) + "        \tTT:      " + f(v.TT) + "        \tW_mean: " +
       f(v.W_mean) + "\n";
  s += "      L_entr: " + f(v.L_entr) + "        \tV_entr:  " + f(v.V_entr) +
       "        \tW_entr: " + f(v.W_entr) + "\n";
  s += "      DIV:    " + (v.div_defined ? f(v.DIV) : std::string("NaN"));
  s += "        \tT1:      " + f(v.T1) + "        \tF_min:  " + f(v.F_min) + "\n";
  s += "                         \tT2:      " + f(v.T2) + "\n";
  s += "\n";
  return s;
}

bool rqa_file_exists(const std::string& rqa_file) {
  // Non-blocking, so that a named pipe as the results file is probed without waiting for a
  // writer: the only writer would be this run, after the probe. Regular files do not notice.
  const int fd = ::open(rqa_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

/// One column of the results row: its name and where rqa_values keeps it (a float or an
/// integer; a ratio with the flag that says whether it is defined).
struct column {
  const char* name;
  float rqa_values::*real;
  int64_t rqa_values::*integer;
  bool rqa_values::*defined;
};

const column kColumns[] = {
    {"RR", &rqa_values::RR, nullptr, nullptr},
    {"DET", &rqa_values::DET, nullptr, nullptr},
    {"DET/RR", &rqa_values::det_rr, nullptr, &rqa_values::det_rr_defined},
    {"LAM", &rqa_values::LAM, nullptr, nullptr},
    {"LAM/DET", &rqa_values::lam_det, nullptr, &rqa_values::lam_det_defined},
    {"L_max", nullptr, &rqa_values::L_max, nullptr},
    {"L", &rqa_values::L, nullptr, nullptr},
    {"L_entr", &rqa_values::L_entr, nullptr, nullptr},
    {"DIV", &rqa_values::DIV, nullptr, &rqa_values::div_defined},
    {"V_max", nullptr, &rqa_values::V_max, nullptr},
    {"TT", &rqa_values::TT, nullptr, nullptr},
    {"V_entr", &rqa_values::V_entr, nullptr, nullptr},
    {"T1", &rqa_values::T1, nullptr, nullptr},
    {"T2", &rqa_values::T2, nullptr, nullptr},
    {"W_max", nullptr, &rqa_values::W_max, nullptr},
    {"W_mean", &rqa_values::W_mean, nullptr, nullptr},
    {"W_entr", &rqa_values::W_entr, nullptr, nullptr},
    {"W_prob", nullptr, &rqa_values::W_prob, nullptr},
    {"F_min", &rqa_values::F_min, nullptr, nullptr}};

std::string header_row(const std::string& d) {
  std::string s = "#";
  for (const column& c : kColumns) {
    if (s.size() > 1) s += d;
    s += c.name;
  }
  return s + "\n";
}

std::string value_row(const rp& plot, const std::string& d, long l_min, long v_min) {
  const rqa_values v = rqa_measure(plot, l_min, v_min);
  std::string s;
  for (const column& c : kColumns) {
    if (&c != kColumns) s += d;
    if (c.integer != nullptr) {
      s += std::to_string(v.*c.integer);
    } else if (c.defined != nullptr && !(v.*c.defined)) {
      s += "NaN";
    } else {
      s += num(v.*c.real, 6);
    }
  }
  return s + "\n";
}

}  // namespace

std::vector<std::string> rqa_measure_names() {
  std::vector<std::string> names;
  for (const column& c : kColumns) names.push_back(c.name);
  return names;
}

std::vector<double> rqa_measure_values(const rp& plot, long l_min, long v_min) {
  const rqa_values v = rqa_measure(plot, l_min, v_min);
  std::vector<double> values;
  for (const column& c : kColumns) {
    if (c.integer != nullptr) {
      values.push_back(static_cast<double>(v.*c.integer));
    } else if (c.defined != nullptr && !(v.*c.defined)) {
      values.push_back(std::nan(""));
    } else {
      values.push_back(v.*c.real);
    }
  }
  return values;
}

namespace {

/// Writes all of `text` at the end of the file; false on any write error. A regular file takes
/// it in one write(2); the loop only matters for short writes to devices and full disks.
bool append_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

/// Holds an exclusive advisory lock on the file while in scope. Runs started together with the
/// same -o name (from a shell loop or a job runner) take turns through it; a file system
/// without locks leaves it unlocked, and the run still writes as a single run would.
class file_lock {
 public:
  explicit file_lock(int fd) : fd_(fd) {
    int r;
    do {
      r = ::flock(fd_, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    locked_ = r == 0;
  }
  ~file_lock() {
    if (locked_) ::flock(fd_, LOCK_UN);
  }
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

/// Size of the open file when it is a regular file (the length to cut a failed append back
/// to), else -1: pipes and devices keep what they were given.
off_t regular_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

/// A second descriptor, for reading, of the file open write-only as `fd` (checked to be the
/// same file: the name may have been given to another since), or -1.
int reader_of(int fd, const std::string& name) {
  const int rd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (rd < 0) return -1;
  struct stat a, b;
  if (::fstat(fd, &a) == 0 && ::fstat(rd, &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return rd;
  }
  ::close(rd);
  return -1;
}

/// The last line of the file read through `rd` (of `size` > 0 bytes) when it has no line end,
/// with its line number; `found` false when the file ends its last line. Only the line's last
/// 64 KB are kept, more than any row.
struct open_line {
  bool found = false;
  std::string text;
  int64_t number = 0;
};

open_line last_open_line(int rd, off_t size) {
  open_line last;
  char byte = '\n';
  if (::pread(rd, &byte, 1, size - 1) != 1 || byte == '\n') return last;
  last.found = true;
  std::vector<char> chunk(1 << 20);
  int64_t line_ends = 0;
  off_t after_last_end = 0;
  for (off_t at = 0; at < size;) {
    const ssize_t n = ::pread(rd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[static_cast<size_t>(i)] == '\n') {
        ++line_ends;
        after_last_end = at + i + 1;
      }
    }
    at += n;
  }
  last.number = line_ends + 1;
  const off_t from = std::max<off_t>(after_last_end, size - (off_t{1} << 16));
  last.text.resize(static_cast<size_t>(size - from));
  const ssize_t n = ::pread(rd, &last.text[0], last.text.size(), from);
  last.text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return last;
}

void say(const rp_console* console, const std::string& text) {
  if (console != nullptr && console->text != nullptr) console->text(text.c_str());
}

void fail(const rp_console* console, const std::string& text) {
  if (console != nullptr && console->error != nullptr) console->error(text.c_str());
}

void announce(const rp_console* console, const std::string& name) {
  say(console, std::string("Write RQA results to file: ") + rp_output::bold_on() + name +
                   rp_output::bold_off() + "\n");
}

/// What became of an attempt to create the results file whole.
enum class creation { done, failed, name_taken };

/// Creates the results file with `text` (header and row) in one step: the text goes to a
/// temporary file in the same folder, which link(2) then gives the name unless the name exists
/// by then. So a new results file is never seen without its header, and a run that finds it
/// (and writes no header) can never put its row first. name_taken also covers folders the
/// temporary file cannot be made in and file systems without hard links: the caller appends
/// instead, as a run into an existing file does, and reports any failure there. A signal
/// removes the temporary file (see temp_files.h).
creation create_whole(const std::string& name, const std::string& text, bool& announced,
                      bool silent, const rp_console* console) {
  std::string temp;
  const int fd = rp_output::create_temp_beside(name, temp);
  if (fd < 0) return creation::name_taken;
  if (!silent) {
    announce(console, name);
    announced = true;
  }
  const bool written = append_all(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    rp_output::remove_temp(temp);
    fail(console, "could not write " + name);
    return creation::failed;
  }
  bool linked;
  {
    const rp_output::signals_held hold;
    linked = ::link(temp.c_str(), name.c_str()) == 0;
    rp_output::remove_temp(temp);
  }
  return linked ? creation::done : creation::name_taken;
}

/// What the locked append puts before the rows, decided from the file as it is under the lock:
/// the header for a file still empty, a line end after a last line without one. False after the
/// ERROR for a file of the other kind (nothing is appended then).
bool text_to_append(int fd, const std::string& name, const std::string& header,
                    const std::string& delimiter, bool write_header, const std::string& rows,
                    std::string& text, const rp_console* console) {
  const off_t size = regular_size(fd);
  struct stat st;
  text.clear();
  if (write_header && (::fstat(fd, &st) != 0 || st.st_size == 0)) text = header;
  if (size <= 0) {
    text += rows;
    return true;
  }
  const int rd = reader_of(fd, name);
  if (rd < 0) {
    // Appended to but not read: whether its last line is ended cannot be told, and a row glued
    // to it would be lost. An empty line is the lesser harm.
    text = "\n" + rows;
    return true;
  }
  bool matches = false;
  const results_start found = results_fd_start(rd, header, matches);
  const std::string refusal = results_refusal(name, header, found, matches);
  const open_line last = refusal.empty() ? last_open_line(rd, size) : open_line();
  ::close(rd);
  if (!refusal.empty()) {
    fail(console, refusal);
    return false;
  }
  if (last.found) {
    if (matches && looks_like_cut_row(last.text, header, delimiter) &&
        console != nullptr && console->warning != nullptr) {
      const std::string warning = name + ", line " + std::to_string(last.number) +
                                  ": a row cut short, left by a run that was stopped while "
                                  "writing it; it is kept on a line of its own";
      console->warning(warning.c_str());
    }
    text = "\n";
  }
  text += rows;
  return true;
}

}  // namespace

std::string rqa_header_row(const std::string& delimiter) { return header_row(delimiter); }

std::string rqa_value_row(const rp& plot, const std::string& delimiter, long l_min, long v_min) {
  return value_row(plot, delimiter, l_min, v_min);
}

bool write_rqa_file(const rp& plot, const std::string& rqa_file, const std::string& delimiter,
                    long l_min, long v_min, bool write_header, bool silent,
                    const rp_console* console) {
  if (rqa_file == "none") return true;
  return append_rqa_rows(rqa_file, header_row(delimiter), delimiter, write_header,
                         value_row(plot, delimiter, l_min, v_min), silent, console);
}

bool append_rqa_rows(const std::string& rqa_file, const std::string& header,
                     const std::string& delimiter, bool write_header, const std::string& rows,
                     bool silent, const rp_console* console) {
  bool announced = false;
  if (write_header) {
    switch (create_whole(rqa_file, header + rows, announced, silent, console)) {
      case creation::done:
        return true;
      case creation::failed:
        return false;
      case creation::name_taken:
        break;
    }
  }
  // Append only: the file collects the rows of many runs and must never be truncated.
  const int fd = ::open(rqa_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    fail(console, "could not open " + rqa_file);
    return false;
  }
  bool written = false, refused = false;
  {
    // Runs appending to the same file take turns, so the file read below is the one this run's
    // text is appended to. The lock is waited for with signals free; once it is held, SIGINT,
    // SIGTERM and SIGHUP wait until the rows are in whole or taken back.
    const file_lock lock(fd);
    const rp_output::signals_held hold;
    if (!silent && !announced) announce(console, rqa_file);
    const off_t size = regular_size(fd);
    // Decided under the lock, and everything leaves in one write, so that runs appending to
    // the same file at once give one header and whole rows, never interleaved, and rows of
    // one kind only.
    std::string text;
    refused = !text_to_append(fd, rqa_file, header, delimiter, write_header, rows, text, console);
    if (!refused) written = append_all(fd, text);
    // A full disk or the file-size limit can stop the text part way: the rows already in the
    // file must not be followed by a partial one, to which the next run's row would be glued.
    // Only a file that grew is cut: special files may show any size.
    if (!refused && !written && size >= 0 && regular_size(fd) > size) {
      while (::ftruncate(fd, size) != 0 && errno == EINTR) {
      }
    }
  }
  const bool closed = ::close(fd) == 0;
  if (refused) return false;
  if (!written || !closed) {
    fail(console, "could not write " + rqa_file);
    return false;
  }
  return true;
}
