// The kernels a property test can compare, and a test that names those it cannot, so that a
// passing log says which kernels were not checked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"

/// The kernels this build has and this CPU runs: the baseline and the others up to
/// best_scan_isa().
inline std::vector<kernel::scan_isa> available_isas() {
  std::vector<kernel::scan_isa> isas{kernel::scan_isa::baseline};
  const kernel::scan_isa best = kernel::best_scan_isa();
  for (kernel::scan_isa isa :
       {kernel::scan_isa::avx2, kernel::scan_isa::avx512, kernel::scan_isa::avx512vbmi2})
    if (static_cast<int>(isa) <= static_cast<int>(best)) isas.push_back(isa);
  return isas;
}

inline const char* isa_name(kernel::scan_isa isa) {
  static const char* const names[] = {"baseline", "avx2", "avx512", "avx512vbmi2"};
  return names[static_cast<int>(isa)];
}

/// Prints the kernels this build and CPU run; skips the calling test naming the others.
inline void name_the_kernels_checked() {
  std::string run, skipped;
  const std::vector<kernel::scan_isa> isas = available_isas();
  for (kernel::scan_isa isa : {kernel::scan_isa::baseline, kernel::scan_isa::avx2,
                               kernel::scan_isa::avx512, kernel::scan_isa::avx512vbmi2}) {
    std::string& list = std::find(isas.begin(), isas.end(), isa) != isas.end() ? run : skipped;
    list += std::string(list.empty() ? "" : ", ") + isa_name(isa);
  }
  std::printf("kernels checked: %s\n", run.c_str());
  if (!skipped.empty())
    GTEST_SKIP() << "kernels not checked (not built, or this CPU lacks them): " << skipped;
}
