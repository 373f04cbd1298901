// The results file of a sweep: one row per window and threshold, with the window's first and
// last vector and the threshold before the measures.
#pragma once

#include <cstdint>
#include <string>

#include "rp/rp.h"
#include "rqa/results_start.h"

/// "#start", "end", "e", then the names of the measures as the plain header has them
/// ("RR", "DET", ...), separated by `delimiter`, ended by a line end.
std::string sweep_header_row(const std::string& delimiter);

/// start and end (1-based embedded-vector numbers), e in the fewest digits that read back as
/// the same float, then the measures of `plot` as the plain row has them; ended by a line end.
std::string sweep_value_row(int64_t start, int64_t end, float e, const rp& plot,
                            const std::string& delimiter, long l_min, long v_min);

/// e in the fewest significant digits (6 to 9) that read back as the same float.
std::string exact_float_text(float e);

/// Appends all `rows` (whole lines) in one locked append, after the sweep header when the file
/// is empty under the lock; announces the file unless `silent`. False after an error reported
/// to `console` (see write_rqa_file). Nothing happens for "none".
bool write_sweep_file(const std::string& rqa_file, const std::string& delimiter,
                      const std::string& rows, bool silent,
                      const rp_console* console = nullptr);
