// The pieces of the list options' values (--thresholds, --box-sizes).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace list_text {

/// The text as a whole number of the 64-bit range, written in full; false otherwise.
inline bool whole_number(const std::string& text, int64_t& v) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long x = std::strtoll(p, &end, 10);
  if (end == p || *end != '\0' || errno == ERANGE) return false;
  v = x;
  return true;
}

/// The parts of `text` between the separators (one part for a text without one).
inline std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(sep, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

}  // namespace list_text
