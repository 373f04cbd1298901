// The results file of a sweep, beside the plain one whose rows and lock it reuses.
#include "rqa/sweep_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "rqa/rqa_report.h"

std::string exact_float_text(float e) {
  char buf[64];
  // %g drops trailing zeros, so 0.1f gives "0.1" at 6 digits. 16777216 fails at 6 and 7 digits
  // (read back as 16777200 and 16777220) and stops at 8.
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(e));
    if (std::strtof(buf, nullptr) == e) break;  // a NaN never matches and ends at 9 digits
  }
  return buf;
}

std::string sweep_header_row(const std::string& delimiter) {
  // The plain header's leading "#" moves to the first of the new columns.
  return "#start" + delimiter + "end" + delimiter + "e" + delimiter +
         rqa_header_row(delimiter).substr(1);
}

// The three leading fields must keep the order of sweep_header_row; the line end comes from
// rqa_value_row.
std::string sweep_value_row(int64_t start, int64_t end, float e, const rp& plot,
                            const std::string& delimiter, long l_min, long v_min) {
  return std::to_string(start) + delimiter + std::to_string(end) + delimiter + exact_float_text(e) +
         delimiter + rqa_value_row(plot, delimiter, l_min, v_min);
}

results_start results_file_start(const std::string& rqa_file, const std::string& header,
                                 bool& matches) {
  matches = false;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then turns
  // it away as absent.
  const int fd = ::open(rqa_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return results_start::absent;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return results_start::absent;
  }
  const std::string mark = "#start", surrogate_mark = "#surrogate";
  // Reads at least the longer mark's length, so the kind of file is still recognised when `header`
  // is short or empty.
  const size_t want = header.size() > surrogate_mark.size() ? header.size() : surrogate_mark.size();
  std::string head(want, '\0');
  size_t got = 0;
  // One read may return fewer bytes than asked for, so it repeats until `want` bytes, end of file
  // or an error.
  while (got < want) {
    const ssize_t n = ::read(fd, &head[got], want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  if (got == 0) return results_start::empty;
  matches = !header.empty() && head == header;
  // A file cut off inside a mark, such as "#sta", equals neither mark and counts as other.
  if (head.compare(0, surrogate_mark.size(), surrogate_mark) == 0) return results_start::surrogates;
  return head.compare(0, mark.size(), mark) == 0 ? results_start::sweep : results_start::other;
}

bool write_sweep_file(const std::string& rqa_file, const std::string& delimiter,
                      const std::string& rows, bool silent, const rp_console* console) {
  // "none" counts as success, so false is left to mean a failed append.
  if (rqa_file == "none") return true;
  return append_rqa_rows(rqa_file, sweep_header_row(delimiter), rows, silent, console);
}
