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
  return 0;
}
