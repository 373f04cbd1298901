// Data files: text of numbers, one row per sample, columns fixed by the first line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Number of non-empty fields on the first line of `text`, fields separated by `delimiter`;
/// the line ends at its first CR or LF. Leading, trailing and repeated delimiters add nothing.
/// A text without any line end is one line whose last field counts. 0 for an empty first line.
int countColumns(std::string_view text, char delimiter);

/// Where value reading ended early.
struct read_stop {
  bool stopped = false;       ///< false: the text was read to its end
  std::size_t offset = 0;     ///< position of the text that is not a number
  bool out_of_range = false;  ///< that text is a number beyond the float range
};

/// Appends every value of `text` to `values` in order and returns how many were appended.
/// Values follow the classic C-locale stream extraction of a float: optional sign, digits with
/// at most one '.', optional exponent; correctly rounded to float; underflow gives the rounded
/// (possibly zero or subnormal) value, overflow is treated as not a number. White space
/// separates values, and so does `delimiter` unless it could begin a number (digit, sign, '.').
/// Reading stops at the first text that is not a number; `stop` tells where.
std::size_t readValues(std::string_view text, char delimiter, std::vector<float>& values,
                       read_stop& stop);

/// One data file as read.
struct data_file {
  std::vector<float> values;
  int columns = 0;
  /// Text after "WARNING: " when reading stopped before the end of the file, else empty.
  std::string warning;
};

/// Reads the whole file `path`. False, with the text after "ERROR: " in `error`, when it
/// cannot be opened or read; a stop at a non-number is no failure (see data_file::warning).
bool read_data_file(const std::string& path, char delimiter, data_file& out, std::string& error);

/// Warning text for a stop in `text` (the contents of file `name`) after `nread` values:
/// the file, the line (CR, LF and CRLF each end one) and the offending text, cut short.
std::string stop_warning(const std::string& name, std::string_view text, const read_stop& stop,
                         std::size_t nread, char delimiter);
