// Data files: text of numbers, one row per sample, columns fixed by the first line.
#pragma once

#include <cstddef>
#include <cstdio>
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

/// The same; with `nan_values` the word nan (any case, optionally signed, ended by a separator
/// or the end of the text) is read as a missing value, a NaN, instead of stopping the reading.
std::size_t readValues(std::string_view text, char delimiter, std::vector<float>& values,
                       read_stop& stop, bool nan_values);

/// Length of the missing-value word nan (any case, optionally signed) that `field` is whole,
/// or 0 when it is something else.
std::size_t nan_word(std::string_view field);

/// How the data files are read (the long reading options). The plain value stream unless
/// by_lines() holds.
struct read_options {
  bool strict = false;       ///< --strict: an early stop is an ERROR, and rows are checked
  int skip = 0;              ///< --skip N: lines skipped at the start of each file
  bool comments = false;     ///< --comments: '#' lines and blank lines are skipped
  std::vector<int> columns;  ///< --columns LIST: 1-based columns in the order used; empty: all
  bool whitespace = false;   ///< --whitespace: runs of blanks and tabs separate columns
  bool missing = false;      ///< --missing skip: nan is a value (a missing one), no stop
  /// True when any option asks for the line-by-line reading instead of the plain value stream.
  bool by_lines() const { return strict || skip > 0 || comments || !columns.empty() || whitespace; }
};

/// One data file as read.
struct data_file {
  std::vector<float> values;
  int columns = 0;
  /// Text after "WARNING: " when reading stopped before the end of the file, else empty.
  std::string warning;
  /// Line-by-line reading only: where and why it stopped ("name, line L: ..."), without what
  /// follows from it; empty when the file was read to its end.
  std::string stop;
  /// Text after "WARNING: " when the columns look miscounted (see delimiter_hint), else empty.
  std::string hint;
};

/// Parses one whole field as a value by the grammar of readValues. False when it is not one
/// number; `out_of_range` then tells a number beyond the float range.
bool parse_value(std::string_view field, float& value, bool& out_of_range);

/// " (to read past it: --skip N ...)" for a stop on line 1 or 2 at `text` (the rest of the file
/// from the stop): the options that would read the file. Empty for a control byte and for
/// inf, infinity and nan, which are values no option reads.
std::string read_past_hint(std::size_t line, std::string_view text, char delimiter);

/// When the first line holds one column by `delimiter` but one of the first lines holds
/// numbers separated by commas or blanks, the warning that names -D; else empty.
std::string delimiter_hint(const std::string& name, std::string_view text, char delimiter,
                           int columns);

/// The line-by-line reading: rows of fields, --skip, --comments, --columns, --whitespace;
/// every row must hold as many fields as the first. Reads `file` up to the first stop.
/// False, with the text after "ERROR: " in `error`, on a read failure or a --columns entry
/// beyond the first row.
bool read_rows(std::FILE* file, const std::string& name, char delimiter, const read_options& how,
               data_file& out, std::string& error);

/// Reads the whole file `path`. False, with the text after "ERROR: " in `error`, when it
/// cannot be opened or read; a stop at a non-number is no failure (see data_file::warning).
bool read_data_file(const std::string& path, char delimiter, data_file& out, std::string& error,
                    bool nan_values = false);

/// The same with the reading options; the plain reading when none is set.
bool read_data_file(const std::string& path, char delimiter, const read_options& how,
                    data_file& out, std::string& error);

/// Warning text for a stop in `text` (the contents of file `name`) after `nread` values:
/// the file, the line (CR, LF and CRLF each end one) and the offending text, cut short.
std::string stop_warning(const std::string& name, std::string_view text, const read_stop& stop,
                         std::size_t nread, char delimiter);
