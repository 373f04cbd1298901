#include "cli/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include <sys/stat.h>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// A byte that can be part of no number and no separator: value reading stops at or before it.
bool ends_data(char c, char delimiter) {
  return !is_space(c) && !is_digit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E' &&
         c != delimiter;
}

bool is_n(char c) { return c == 'n' || c == 'N'; }
bool is_a(char c) { return c == 'a' || c == 'A'; }

// Length of the word nan (any case, optionally signed) at p, or 0.
std::size_t nan_length(const char* p, const char* end) {
  const char* q = p;
  if (q != end && (*q == '+' || *q == '-')) ++q;
  if (end - q < 3 || !is_n(q[0]) || !is_a(q[1]) || !is_n(q[2])) return 0;
  return static_cast<std::size_t>(q + 3 - p);
}

// A delimiter that could begin a number would cut signs and fractions off, so it only
// separates fields on the first line and is ignored between values.
bool delimiter_separates(char d) {
  return !is_space(d) && !is_digit(d) && d != '+' && d != '-' && d != '.';
}

// Length of the number at p (0 when none), by the grammar the classic stream extraction
// accepts: a run it accepts but that strtof would not take whole ("1e", "-", ".") is no number.
std::size_t number_length(const char* p, const char* end) {
  const char* q = p;
  if (q != end && (*q == '+' || *q == '-')) ++q;
  bool mantissa = false, point = false;
  for (; q != end; ++q) {
    if (is_digit(*q)) {
      mantissa = true;
    } else if (*q == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!mantissa) return 0;
  if (q != end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q != end && (*q == '+' || *q == '-')) ++q;
    const char* digits = q;
    while (q != end && is_digit(*q)) ++q;
    if (q == digits) return 0;
  }
  return static_cast<std::size_t>(q - p);
}

// Converts a token number_length accepted. False on overflow, which the stream extraction
// reports as a failure; underflow keeps the value strtof rounds to, as the stream does.
bool convert(const char* p, std::size_t len, float& value) {
  const char* first = p;
  if (*first == '+') ++first;  // from_chars takes no plus sign
  const auto r = std::from_chars(first, p + len, value);
  if (r.ec == std::errc() && r.ptr == p + len) return true;
  // Rare path (out of range): let strtof tell overflow from underflow.
  const std::string token(p, len);
  const float v = std::strtof(token.c_str(), nullptr);
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

std::string shown_text(std::string_view text, std::size_t offset, char delimiter) {
  constexpr std::size_t kMaxShown = 24;
  const bool delim_sep = delimiter_separates(delimiter);
  std::string shown;
  std::size_t i = offset;
  for (; i < text.size() && shown.size() < kMaxShown; ++i) {
    const char c = text[i];
    if (is_space(c) || (delim_sep && c == delimiter)) break;
    const unsigned char u = static_cast<unsigned char>(c);
    shown += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  if (i < text.size() && shown.size() == kMaxShown && !is_space(text[i]) &&
      !(delim_sep && text[i] == delimiter)) {
    shown += "...";
  }
  return shown;
}

}  // namespace

int countColumns(std::string_view text, char delimiter) {
  int count = 0;
  char prev = delimiter;  // the start of the line counts as a separator
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      if (prev != delimiter) ++count;
      return count;
    }
    if (c == delimiter && prev != delimiter) ++count;
    prev = c;
  }
  // No line end at all: the field still open at the end of the text counts too.
  if (prev != delimiter) ++count;
  return count;
}

std::size_t nan_word(std::string_view field) {
  const std::size_t len = nan_length(field.data(), field.data() + field.size());
  return len == field.size() ? len : 0;
}

std::size_t readValues(std::string_view text, char delimiter, std::vector<float>& values,
                       read_stop& stop) {
  return readValues(text, delimiter, values, stop, false);
}

std::size_t readValues(std::string_view text, char delimiter, std::vector<float>& values,
                       read_stop& stop, bool nan_values) {
  stop = read_stop{};
  const bool delim_sep = delimiter_separates(delimiter);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  std::size_t n = 0;
  for (;;) {
    while (p != end && (is_space(*p) || (delim_sep && *p == delimiter))) ++p;
    if (p == end) break;
    const std::size_t len = number_length(p, end);
    if (len == 0 && nan_values) {
      const std::size_t word = nan_length(p, end);
      const char* after = p + word;
      if (word > 0 && (after == end || is_space(*after) || (delim_sep && *after == delimiter))) {
        values.push_back(std::numeric_limits<float>::quiet_NaN());
        ++n;
        p = after;
        continue;
      }
    }
    float v = 0;
    if (len == 0 || !convert(p, len, v)) {
      stop.stopped = true;
      stop.offset = static_cast<std::size_t>(p - begin);
      stop.out_of_range = len != 0;
      break;
    }
    values.push_back(v);
    ++n;
    p += len;
  }
  return n;
}

std::string stop_warning(const std::string& name, std::string_view text, const read_stop& stop,
                         std::size_t nread, char delimiter) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < stop.offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  std::string msg = name + ", line " + std::to_string(line) + ": reading stopped at \"" +
                    shown_text(text, stop.offset, delimiter) + "\", which is " +
                    (stop.out_of_range ? "out of the single-precision range" : "not a number") +
                    "; ";
  msg += nread == 1 ? "the 1 value before it is used"
                    : "the " + std::to_string(nread) + " values before it are used";
  if (!stop.out_of_range && stop.offset < text.size()) msg += read_past_hint(line, text.substr(stop.offset), delimiter);
  return msg;
}

bool parse_value(std::string_view field, float& value, bool& out_of_range) {
  const char* p = field.data();
  const std::size_t len = number_length(p, p + field.size());
  out_of_range = false;
  if (len == 0 || len != field.size()) return false;
  if (!convert(p, len, value)) {
    out_of_range = true;
    return false;
  }
  return true;
}

bool read_data_file(const std::string& path, char delimiter, const read_options& how,
                    data_file& out, std::string& error) {
  if (!how.by_lines()) return read_data_file(path, delimiter, out, error, how.missing);
  out = data_file{};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    error = "could not open file " + path;
    return false;
  }
  return read_rows(f.get(), path, delimiter, how, out, error);
}

bool read_data_file(const std::string& path, char delimiter, data_file& out, std::string& error,
                    bool nan_values) {
  out = data_file{};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    error = "could not open file " + path;
    return false;
  }
  // Reading ends at the first byte that no number and no separator can hold; past it only the
  // rest of the first line (for the column count) and a few bytes (for the warning) matter.
  // Stopping there keeps an endless or huge non-text input (/dev/zero, a binary) from filling
  // memory; kLongestFirstLine bounds the wait for a first line end that never comes.
  constexpr std::size_t kLongestFirstLine = std::size_t{1} << 24;
  std::string text;
  // A regular file's size: read into one piece of memory instead of a growing, copied one.
  // Only up to 64 MiB: the size says nothing of how much is text (a sparse file of NUL bytes
  // is read only up to its first), and beyond that the string grows with what is read.
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size, off_t{1} << 26)) + 1);
  char buf[1 << 16];
  std::size_t got;
  std::size_t data_end = std::string::npos;
  bool line_ended = false;
  while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    const std::size_t before = text.size();
    text.append(buf, got);
    if (!line_ended) line_ended = std::find_if(buf, buf + got, is_line_end) != buf + got;
    if (data_end == std::string::npos) {
      const char* bad = std::find_if(buf, buf + got, [delimiter, nan_values](char c) {
        return ends_data(c, delimiter) && !(nan_values && (is_n(c) || is_a(c)));
      });
      if (bad != buf + got) data_end = before + static_cast<std::size_t>(bad - buf);
    } else if (text.size() - data_end > sizeof buf &&
               (line_ended || text.size() - data_end > kLongestFirstLine)) {
      break;
    }
  }
  if (std::ferror(f.get())) {
    error = "could not read file " + path;
    return false;
  }
  out.columns = countColumns(text, delimiter);
  out.values.reserve(text.size() / 2 + 1);  // at most one value every two bytes
  read_stop stop;
  const std::size_t n = readValues(text, delimiter, out.values, stop, nan_values);
  if (stop.stopped) out.warning = stop_warning(path, text, stop, n, delimiter);
  out.hint = delimiter_hint(path, text, delimiter, out.columns);
  return true;
}
