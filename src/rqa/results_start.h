// What a results file begins with, and which rows it takes: a plain run's rows never go into a
// sweep's or a surrogate test's file, and a sweep's or a surrogate test's rows only into an
// empty file or one that begins with its own header.
// Looked at before a run starts and again under the append lock, just before the rows go in.
#pragma once

#include <string>

/// What an existing results file starts with, looked at before a run writes to it.
enum class results_start {
  absent,  ///< no such file, or not a regular file (a pipe, a device): nothing to check
  empty,   ///< a regular file without a byte
  sweep,   ///< its first line begins with "#start"
  surrogates,  ///< its first line begins with "#surrogate" (the rows of a surrogate test)
  other,   ///< anything else
};

/// Reads at most the first line's beginning of the file; never blocks on a named pipe.
/// With a non-empty `header`, `matches` tells whether the file begins with exactly it.
results_start results_file_start(const std::string& rqa_file, const std::string& header,
                                 bool& matches);

/// The same for the open file `fd` (read from its first byte, the offset left alone); a file
/// that cannot be read counts as absent.
results_start results_fd_start(int fd, const std::string& header, bool& matches);

/// True when `header` is a sweep's header (it begins with "#start").
bool is_sweep_header(const std::string& header);

/// True when `header` is a surrogate test's header (it begins with "#surrogate").
bool is_surrogate_header(const std::string& header);

/// Why a file that begins as `found` says (with `matches`, see results_file_start) may not take
/// the rows that follow `header` (the header row of a plain run, a sweep or a surrogate test): the text of the ERROR,
/// or empty when the rows may go in.
std::string results_refusal(const std::string& rqa_file, const std::string& header,
                            results_start found, bool matches);

/// True when `line` (without its line end) can be the beginning of a row under `header` with
/// fields separated by `delimiter`: no more fields than the header, each made of the characters
/// of a number or NaN only. A row cut short by a run that was stopped while writing it looks so.
bool looks_like_cut_row(const std::string& line, const std::string& header,
                        const std::string& delimiter);
