// Fuzz target for the data reader. The first byte is the -D delimiter, the rest is the file.
// Besides the sanitizers it checks what callers rely on: reading the file gives what reading
// the same bytes in memory gives, every value is finite, and a stop points into the text.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/reader.h"

namespace {

std::string g_path;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "reader invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/rp_fuzz_reader_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) std::abort();
  ::close(fd);
  g_path = tmpl;
  std::atexit([] { ::unlink(g_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const int columns = countColumns(text, delimiter);
  check(columns >= 0 && static_cast<size_t>(columns) <= text.size(), "column count in range");
  std::vector<float> values;
  read_stop stop;
  const size_t n = readValues(text, delimiter, values, stop);
  check(n == values.size(), "count matches the values appended");
  for (const float v : values) check(std::isfinite(v), "finite values only");
  std::string warning;
  if (stop.stopped) {
    check(stop.offset < text.size(), "stop offset inside the text");
    warning = stop_warning(g_path, text, stop, n, delimiter);
    check(!warning.empty() && warning.find('\n') == std::string::npos, "one-line warning");
  }

  std::FILE* f = std::fopen(g_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  data_file file;
  std::string error;
  check(read_data_file(g_path, delimiter, file, error), "a readable file is read");
  check(file.columns == columns, "same column count from the file");
  check(file.values.size() == values.size() &&
            (values.empty() ||
             std::memcmp(file.values.data(), values.data(), values.size() * sizeof(float)) == 0),
        "same values from the file");
  check(file.warning == warning, "same warning from the file");

  // The line-by-line reading: whole rows only, finite values, a one-line warning.
  read_options strict;
  strict.strict = true;
  read_options loose;
  loose.comments = true;
  loose.whitespace = true;
  loose.skip = 1;
  loose.columns = {2, 1};
  for (const read_options& how : {strict, loose}) {
    data_file rows;
    std::string row_error;
    const bool ok = read_data_file(g_path, delimiter, how, rows, row_error);
    check(ok || !row_error.empty(), "a refusal says why");
    if (!ok) continue;
    check(rows.columns >= 0, "column count not negative");
    check(rows.columns == 0 ? rows.values.empty() : rows.values.size() % rows.columns == 0,
          "whole rows only");
    for (const float v : rows.values) check(std::isfinite(v), "finite row values only");
    check(rows.warning.find('\n') == std::string::npos, "one-line row warning");
    check(rows.stop.empty() == rows.warning.empty(), "a stop comes with its warning");
  }
  return 0;
}
