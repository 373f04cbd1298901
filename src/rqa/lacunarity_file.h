// The lacunarity file: tab-separated, a header row, then one row per box size.
#pragma once

#include <cstdint>
#include <string>

#include "rqa/lacunarity.h"

struct rp_console;

/// "#s\tboxes\tsum_M\tsum_M2\tmean_M\tlacunarity\n"; with `windowed`, "#start\tend\t" first and
/// "s" without its "#".
std::string lacunarity_header(bool windowed);

/// The rows of one curve: s, boxes, the exact sums, <M> and the lacunarity in %.9g ("nan" for a
/// plot without recurrences); with start > 0, led by start and end (vectors counted from 1).
std::string lacunarity_rows(const engine::lacunarity_result& curve, int64_t start = 0,
                            int64_t end = 0);

/// Replaces `name` with `text` through a temporary file; false after an error reported to
/// `console` ("could not open ...", "could not write ...").
bool write_lacunarity_file(const std::string& name, const std::string& text,
                           const rp_console* console);
