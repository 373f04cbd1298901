// PNG files of greyscale pictures, encoded by libpng.
#pragma once

#include <string>

#include "output/picture_reducer.h"

namespace rp_output {

/// True when this build can write PNG files (libpng was found).
bool png_available();

/// Writes `picture` as an 8-bit greyscale PNG with a Description text chunk and, for dpi > 0,
/// a pHYs chunk of round(dpi / 0.0254) pixels per metre both ways. Replaces the
/// file. False, with the text after "ERROR: " in `error`, when the file cannot be opened or
/// written, or when PNG is not available. Prints nothing.
bool write_png(const std::string& name, const grey_picture& picture,
               const std::string& description, int dpi, std::string& error);

}  // namespace rp_output
