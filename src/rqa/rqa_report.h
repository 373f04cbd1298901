// The RQA console report and the RQA results file of one run.
#pragma once

#include <string>
#include <vector>

#include "rp/rp.h"

/// The block of RQA measures of the console report (precision 4), ended by an empty line; for
/// a negative e the two-line "not available for distance plot!" text instead.
std::string rqa_report_text(const rp& plot, long l_min, long v_min, float e);

/// Existence probe of the results file: true when it can be opened for reading.
bool rqa_file_exists(const std::string& rqa_file);

/// Appends the value row to the results file, fields separated by `delimiter`, precision 6.
/// When `write_header` (the probe found no file) the header row goes first: a file that is
/// still missing is created with header and row at once (through a temporary file in the same
/// folder), so that no other run ever sees it without its header; a file that appeared since
/// gets the header only when it is still empty under the append lock. Under the lock the file
/// is looked at again: one that holds a sweep's rows is refused (the ERROR of a plain run into a
/// sweep's file, nothing appended); a last line without its line end gets one before the row
/// (a file that cannot be read gets it anyway), with a WARNING naming the line when it is a row
/// cut short under this header; an append that fails part way is cut back to the file's length
/// before it, so the file only ever gains whole rows. SIGINT, SIGTERM and SIGHUP wait while the
/// lock is held (see output/temp_files.h).
/// Unless `silent` announces the file ("Write RQA results to file: <name>" and a line end, as
/// text to `console`). Nothing happens for "none". Returns false after reporting the error
/// "could not open <name>" or "could not write <name>" (or the refusal) to `console` when the
/// file cannot be opened or written. A null console hears nothing.
bool write_rqa_file(const rp& plot, const std::string& rqa_file, const std::string& delimiter,
                    long l_min, long v_min, bool write_header, bool silent,
                    const rp_console* console = nullptr);

/// The header row of the results file ("#RR", "DET", ...), fields separated by `delimiter`,
/// ended by a line end.
std::string rqa_header_row(const std::string& delimiter);

/// Names of the measures of the results row, in its column order ("RR", "DET", ...).
std::vector<std::string> rqa_measure_names();

/// The measures of the results row of `plot` as numbers, in its column order; the ratios the
/// row gives as NaN are NaN.
std::vector<double> rqa_measure_values(const rp& plot, long l_min, long v_min);

/// The value row of `plot` as write_rqa_file writes it, ended by a line end.
std::string rqa_value_row(const rp& plot, const std::string& delimiter, long l_min, long v_min);

/// What write_rqa_file does with its rows: one locked append of `rows` (any number of lines
/// under `header`, this kind of file's header row: a plain run's, a sweep's or a surrogate
/// test's, fields separated by `delimiter`), preceded by the header when `write_header` and the
/// file is still empty under the lock, a missing file created whole with both; the same checks
/// under the lock (a sweep's or a surrogate test's rows go only into a file that begins with
/// their header), the same line end before the rows
/// and the same cut back after a failed append; the announcement unless `silent`; the same
/// errors and result.
bool append_rqa_rows(const std::string& rqa_file, const std::string& header,
                     const std::string& delimiter, bool write_header, const std::string& rows,
                     bool silent, const rp_console* console = nullptr);
