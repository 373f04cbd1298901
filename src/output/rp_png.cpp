/*
 * Encodes a square 8-bit grey picture with libpng and puts it in place only once it is complete.
 * write_png checks the resolution and the picture, opens an output_file, writes through a C stream
 * to that object's path, and commits after encoding, flushing and closing have all succeeded.
 * Built without RP_HAVE_PNG, the same two functions remain, and write_png only sets an error text.
 */
#include "output/rp_png.h"

#include <cmath>
#include <cstdio>

#include "output/output_file.h"

#ifdef RP_HAVE_PNG
#include <png.h>
#endif

namespace rp_output {

#ifdef RP_HAVE_PNG

namespace {

// libpng reports through these: no message on the console, a jump back to encode().
[[noreturn]] void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_warning(png_structp, png_const_charp) {}

// Everything between setjmp and the last libpng call lives here, with no object that has a
// destructor: a longjmp out of libpng would skip it.
bool encode(png_structp png, png_infop info, std::FILE* file, const unsigned char* pixels,
            png_uint_32 side, const char* description, png_uint_32 pixels_per_metre) {
  // Returns 0 when first called; after on_png_error jumps back here it is nonzero, so a libpng
  // failure anywhere below comes out as false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  // The casts only satisfy libpng's non-const fields: png_set_text copies both strings and does
  // not write to them.
  text.key = const_cast<char*>("Description");
  text.text = const_cast<char*>(description);
  png_set_text(png, info, &text, 1);
  if (pixels_per_metre > 0) {
    png_set_pHYs(png, info, pixels_per_metre, pixels_per_metre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (png_uint_32 row = 0; row < side; ++row) {
    // Rows are packed one byte per pixel without padding: with side 100, row 3 starts at byte 300.
    png_write_row(png, pixels + static_cast<std::size_t>(row) * side);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool png_available() { return true; }

bool write_png(const std::string& name, const grey_picture& picture,
               const std::string& description, int dpi, std::string& error) {
  if (dpi < 0 || dpi > 1000000) {
    error = "no resolution of " + std::to_string(dpi) + " dots per inch for " + name;
    return false;
  }
  if (picture.side < 1 || picture.side > 65535 ||
      picture.pixels.size() != static_cast<std::size_t>(picture.side * picture.side)) {
    error = "no picture to write to " + name + " (side " + std::to_string(picture.side) + ")";
    return false;
  }
  output_file output;
  if (!output.open(name, error)) return false;
  std::FILE* file = std::fopen(output.path().c_str(), "wb");
  if (file == nullptr) {
    error = "could not open " + name;
    return false;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // An inch is 0.0254 m, so 300 dpi gives 11811 pixels per metre; 0 dpi gives 0, for which encode
  // leaves the resolution chunk out.
  const png_uint_32 pixels_per_metre =
      static_cast<png_uint_32>(std::lround(static_cast<double>(dpi) / 0.0254));
  bool ok = info != nullptr && encode(png, info, file, picture.pixels.data(),
                                      static_cast<png_uint_32>(picture.side), description.c_str(),
                                      pixels_per_metre);
  png_destroy_write_struct(&png, &info);
  // The call stands left of && in these three steps so that it runs even after a failure; the
  // stream is closed either way.
  ok = std::fflush(file) == 0 && ok;
  ok = std::ferror(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    error = "could not write " + name;
    return false;
  }
  return output.commit(error);
}

#else

bool png_available() { return false; }

bool write_png(const std::string& name, const grey_picture&, const std::string&, int,
               std::string& error) {
  error = "this rp was built without libpng and cannot write " + name +
          "; rebuild with Debian's libpng-dev installed";
  return false;
}

#endif

}  // namespace rp_output
