// What the tests that run the program under limits share: the names a folder holds, and whether
// this build runs under AddressSanitizer (whose shadow memory does not fit an address-space
// limit).
#pragma once

#include <dirent.h>

#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define RP_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RP_UNDER_ASAN 1
#endif
#endif

/// The names in `dir` (without "." and ".."); empty when it cannot be read.
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}
