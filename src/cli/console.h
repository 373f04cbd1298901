// The command line's console: what the engine reports, on the standard streams.
#pragma once

#include <cstddef>
#include <string>

#include "rp/rp.h"

/// The command line's console: frames on stderr, the line end on stdout, "WARNING: " and
/// "ERROR: " lines on stderr, tables on stdout, byte for byte as rp has always written them.
/// The engine's own defaults are a null console (nothing shown): every caller in the command
/// line and the MPI driver passes this one.
const rp_console* standard_console();

/// Prints rqa_report_text on stdout and leaves stdout at precision 4 (not for a negative e).
/// Prints nothing when `silent` or when `rqa_file` names a file (anything but "none").
void print_rqa_report(const rp& plot, long l_min, long v_min, float e,
                      const std::string& rqa_file, bool silent);

/// The progress frame "\r<label> |***...| nn% " of `done` of `total` (30 marks), cut to fit
/// `size` bytes with its terminating zero (size >= 1).
void progress_frame_text(char* buf, size_t size, long done, long total, const char* label);

/// Draws one progress frame (see progress_frame_text, 512 bytes) on stderr; returns 0.
int progress_frame(long done, long total, const char* label);
