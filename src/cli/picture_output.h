// The recurrence plot as a picture: size checks made before the scan, and the PNG file.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "rp/rp.h"

/// Refuses, before the scan, a picture the format cannot hold: -f TIF beyond 65535 vectors,
/// -f PNG beyond 65535 without --max-side, a --range past the plot's end or above 65535
/// vectors. Empty when fine (or no picture is asked for), else
/// the text after "ERROR: ".
std::string check_picture_size(const run_settings& s, int64_t nvec);

/// True when the -r file is a PNG picture drawn reduced (a plot of more than --max-side
/// vectors a side, and no --range).
bool reduced_picture(const run_settings& s, int64_t nvec);

/// True when the -r file is a PNG picture drawn from points scanned again after the measures
/// (a reduced picture or a --range), so that the point list need not be kept.
bool picture_streams_points(const run_settings& s, int64_t nvec);

/// Writes the -r file as a PNG picture styled by the picture options, and unless silent says
/// so on stdout. False after an ERROR has been reported.
bool write_plot_png(const rp& plot, const run_settings& s);
