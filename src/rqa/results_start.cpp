/*
 * Tells from the first bytes of a results file what kind of rows it holds, and whether a run with
 * a given header may use it. The start functions report the kind and whether the header matches
 * exactly; results_refusal turns both into an error text, or an empty string if nothing stands
 * against the file. A separate check judges whether a line could be a row that was cut short.
 */
#include "rqa/results_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const std::string kSweepMark = "#start";
const std::string kSurrogateMark = "#surrogate";

bool begins_with(const std::string& text, const std::string& mark) {
  return text.compare(0, mark.size(), mark) == 0;
}

}  // namespace

bool is_sweep_header(const std::string& header) { return begins_with(header, kSweepMark); }

bool is_surrogate_header(const std::string& header) {
  return begins_with(header, kSurrogateMark);
}

results_start results_fd_start(int fd, const std::string& header, bool& matches) {
  matches = false;
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return results_start::absent;
  // At least the ten characters of the longer mark are read, so the kind is recognised even when
  // the header is empty or short.
  const size_t want = header.size() > kSurrogateMark.size() ? header.size() : kSurrogateMark.size();
  std::string head(want, '\0');
  size_t got = 0;
  while (got < want) {
    // pread may return fewer bytes than asked for, hence the loop, and it leaves the offset of the
    // caller's descriptor where it was.
    const ssize_t n = ::pread(fd, &head[got], want - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && got == 0) return results_start::absent;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  if (got == 0) return results_start::empty;
  matches = !header.empty() && head == header;
  if (is_surrogate_header(head)) return results_start::surrogates;
  return is_sweep_header(head) ? results_start::sweep : results_start::other;
}

results_start results_file_start(const std::string& rqa_file, const std::string& header,
                                 bool& matches) {
  matches = false;
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait; with it the open returns and
  // the regular-file test reports absent.
  const int fd = ::open(rqa_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return results_start::absent;
  const results_start found = results_fd_start(fd, header, matches);
  ::close(fd);
  return found;
}

std::string results_refusal(const std::string& rqa_file, const std::string& header,
                            results_start found, bool matches) {
  // An absent or empty file holds no header to conflict with. Sweeps and surrogate tests need an
  // exact match, while plain runs are refused only over the two marked kinds.
  const bool written = found != results_start::absent && found != results_start::empty;
  if (is_sweep_header(header)) {
    if (written && !matches) {
      return "the results file " + rqa_file +
             " does not begin with the header this sweep writes (#start, end, e, RR, ... "
             "separated by the -d delimiter); give another -o file";
    }
    return "";
  }
  if (is_surrogate_header(header)) {
    if (written && !matches) {
      return "the results file " + rqa_file +
             " does not begin with the header a surrogate test writes (#surrogate, RR, "
             "DET, ... separated by the -d delimiter); give another -o file";
    }
    return "";
  }
  if (found == results_start::sweep) {
    return "the results file " + rqa_file +
           " holds the rows of a sweep (its first line begins with #start); give the rows of "
           "plain runs another -o file";
  }
  if (found == results_start::surrogates) {
    return "the results file " + rqa_file +
           " holds the rows of a surrogate test (its first line begins with #surrogate); "
           "give the rows of plain runs another -o file";
  }
  return "";
}

// A cut row has at most the header's fields, and only characters found in numbers, "nan" or "inf".
// With header "RR;DET;L" and delimiter ";", the line "0.5;1e-" passes with two fields of three;
// "0.5;x" fails at the x. A complete row passes too.
bool looks_like_cut_row(const std::string& line, const std::string& header,
                        const std::string& delimiter) {
  if (line.empty() || delimiter.empty()) return false;
  size_t header_fields = 1;
  for (size_t at = header.find(delimiter); at != std::string::npos;
       at = header.find(delimiter, at + delimiter.size())) {
    ++header_fields;
  }
  size_t fields = 1;
  for (size_t at = 0; at < line.size();) {
    if (line.compare(at, delimiter.size(), delimiter) == 0) {
      ++fields;
      at += delimiter.size();
      continue;
    }
    // strchr also finds the terminating null of its string, so a null byte in the line would pass
    // without its own test.
    if (line[at] == '\0' || std::strchr("0123456789+-.eENainf", line[at]) == nullptr) return false;
    ++at;
  }
  return fields <= header_fields;
}
