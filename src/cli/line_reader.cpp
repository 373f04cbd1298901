// The data file read line by line, as the long reading options ask: a row per line, fields
// split by the delimiter (or by runs of blanks), header and comment lines skipped, columns
// picked, and a row of another width treated as the end of the data.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cli/reader.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A field as a message shows it: control bytes as '?', cut after 24 characters.
std::string shown(std::string_view field) {
  constexpr std::size_t kMaxShown = 24;
  std::string text;
  for (std::size_t i = 0; i < field.size() && i < kMaxShown; ++i) {
    const unsigned char u = static_cast<unsigned char>(field[i]);
    text += (u < 0x20 || u == 0x7f) ? '?' : field[i];
  }
  if (field.size() > kMaxShown) text += "...";
  return text;
}

// Longest line taken: past it the input is no table of numbers (an endless stream, a binary).
constexpr std::size_t kLongestLine = std::size_t{1} << 24;

class row_reader {
 public:
  row_reader(const std::string& name, char delimiter, const read_options& how, data_file& out)
      : name_(name), delimiter_(delimiter), how_(how), out_(out) {
    // A delimiter that could begin a number cannot split fields without cutting numbers.
    // A blank as delimiter means any run of blanks, as the plain reading takes it.
    by_blanks_ = how.whitespace || delimiter == ' ' || is_digit(delimiter) || delimiter == '+' ||
                 delimiter == '-' || delimiter == '.';
  }

  // One line without its end. False when reading ends here (a stop or an error).
  bool take(std::string_view line, std::string& error) {
    ++line_;
    if (line_ <= static_cast<std::size_t>(how_.skip)) return true;
    const std::string_view content = trimmed(line);
    if (content.empty()) return true;  // blank lines hold no value in either reading
    if (how_.comments && content.front() == '#') return true;
    split(line);
    if (file_columns_ < 0) {
      file_columns_ = static_cast<int>(fields_.size());
      for (int c : how_.columns) {
        if (c > file_columns_) {
          error = "option --columns: column " + std::to_string(c) + " asked for, but line " +
                  std::to_string(line_) + " of " + name_ + " holds " +
                  std::to_string(file_columns_) + " column" + (file_columns_ == 1 ? "" : "s");
          return false;
        }
      }
      out_.columns = how_.columns.empty() ? file_columns_ : static_cast<int>(how_.columns.size());
    } else if (static_cast<int>(fields_.size()) != file_columns_) {
      stop_at(std::to_string(fields_.size()) + " column" + (fields_.size() == 1 ? "" : "s") +
              " where the first row holds " + std::to_string(file_columns_));
      return false;
    }
    ++rows_;
    row_.clear();
    const std::size_t picked = how_.columns.empty() ? fields_.size() : how_.columns.size();
    for (std::size_t k = 0; k < picked; ++k) {
      const std::string_view field =
          fields_[how_.columns.empty() ? k : static_cast<std::size_t>(how_.columns[k] - 1)];
      float v = 0;
      bool out_of_range = false;
      if (how_.missing && nan_word(field) > 0) {
        v = std::numeric_limits<float>::quiet_NaN();
      } else if (!parse_value(field, v, out_of_range)) {
        std::string why = "reading stopped at \"" + shown(field) + "\", which is " +
                          (out_of_range ? "out of the single-precision range" : "not a number");
        if (!out_of_range && rows_ == 1) why += read_past_hint(line_, field, delimiter_);
        stop_at(why);
        return false;
      }
      row_.push_back(v);
    }
    out_.values.insert(out_.values.end(), row_.begin(), row_.end());
    return true;
  }

  // A line longer than kLongestLine.
  void too_long() {
    ++line_;
    stop_at("the line is longer than " + std::to_string(kLongestLine >> 20) + " MiB");
  }

 private:
  void split(std::string_view line) {
    fields_.clear();
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = at;
      if (by_blanks_) {
        while (end < line.size() && !is_blank(line[end])) ++end;
      } else {
        while (end < line.size() && line[end] != delimiter_) ++end;
      }
      const std::string_view field = trimmed(line.substr(at, end - at));
      if (!field.empty()) fields_.push_back(field);  // empty fields count as none, as on line 1
      at = end + 1;
    }
  }

  void stop_at(const std::string& why) {
    out_.stop = name_ + ", line " + std::to_string(line_) + ": " + why;
    const std::size_t n = out_.values.size();
    out_.warning = out_.stop + "; " +
                   (n == 1 ? "the 1 value before it is used"
                           : "the " + std::to_string(n) + " values before it are used");
  }

  const std::string& name_;
  char delimiter_;
  const read_options& how_;
  data_file& out_;
  bool by_blanks_ = false;
  std::size_t line_ = 0;
  std::size_t rows_ = 0;
  int file_columns_ = -1;
  std::vector<std::string_view> fields_;
  std::vector<float> row_;
};

}  // namespace

bool read_rows(std::FILE* file, const std::string& name, char delimiter, const read_options& how,
               data_file& out, std::string& error) {
  out = data_file{};
  row_reader rows(name, delimiter, how, out);
  std::string pending;  // the line read so far
  char buf[1 << 16];
  bool going = true;
  bool after_cr = false;  // the last line ended with a CR: a LF right after it ends nothing
  while (going) {
    const std::size_t got = std::fread(buf, 1, sizeof buf, file);
    if (got == 0) break;
    for (std::size_t i = 0; i < got && going; ++i) {
      const char c = buf[i];
      if (c == '\n' || c == '\r') {
        if (!(c == '\n' && after_cr)) going = rows.take(pending, error);
        pending.clear();
        after_cr = c == '\r';
        continue;
      }
      after_cr = false;
      pending += c;
      if (pending.size() > kLongestLine) {
        rows.too_long();
        going = false;
      }
    }
  }
  if (!error.empty()) return false;
  if (std::ferror(file)) {
    error = "could not read file " + name;
    return false;
  }
  if (going && !pending.empty() && !rows.take(pending, error) && !error.empty()) return false;
  return true;
}

std::string read_past_hint(std::size_t line, std::string_view text, char delimiter) {
  if (line > 2 || text.empty()) return "";
  const unsigned char u = static_cast<unsigned char>(text.front());
  if (u < 0x20 || u == 0x7f) return "";
  // inf and nan are values that cannot be used, not a header: no option reads them.
  std::string word;
  for (char c : text.substr(text.front() == '+' || text.front() == '-' ? 1 : 0, 8)) {
    if (is_blank(c) || c == delimiter || c == '\n' || c == '\r') break;
    word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (word == "inf" || word == "infinity" || word == "nan") return "";
  return " (to read past it: --skip " + std::to_string(line) +
         " skips a header, --comments skips '#' lines" +
         (delimiter == ',' ? "" : ", -D , reads commas between numbers") + ")";
}

std::string delimiter_hint(const std::string& name, std::string_view text, char delimiter,
                           int columns) {
  if (columns != 1) return "";
  // The first lines only: a whole file is not looked through for a hint.
  constexpr int kLinesLooked = 20;
  std::size_t at = 0;
  for (int line = 1; line <= kLinesLooked && at < text.size(); ++line) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view s = text.substr(at, end - at);
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      const char c = s[i];
      if ((c != ',' && !is_blank(c)) || c == delimiter || !is_digit(s[i - 1])) continue;
      std::size_t j = i;
      while (j < s.size() && (s[j] == ',' || is_blank(s[j]))) ++j;
      if (j == s.size() || !(is_digit(s[j]) || s[j] == '-' || s[j] == '+' || s[j] == '.')) continue;
      const bool comma = s.substr(i, j - i).find(',') != std::string_view::npos;
      if (comma && delimiter == ',') continue;
      return name + ", line " + std::to_string(line) + ": numbers separated by " +
             (comma ? "commas" : "blanks") +
             ", but the first line holds one column by the -D delimiter; " +
             (comma ? "give -D , to read the columns"
                    : "the numbers are read as one series, value after value; give -D ' ' or "
                      "--whitespace to read them as columns");
    }
    at = end;
    while (at < text.size() && (text[at] == '\n' || text[at] == '\r')) ++at;
  }
  return "";
}
