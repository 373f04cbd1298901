// Small helpers shared by the unit tests: fixture series, hand-made histograms, and capturing
// what a writer prints while it runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

/// Every number of tests/data/<name>, read as floats.
inline std::vector<float> load_series(const std::string& name) {
  std::ifstream in(std::string(RP_TEST_DATA) + "/" + name);
  std::vector<float> values;
  float v;
  while (in >> v) values.push_back(v);
  return values;
}

/// Counts by length (or time).
using counts = std::map<int64_t, int64_t>;

/// nvec + 2 entries: the given counts, zeros elsewhere, the end mark -1 at nvec + 1.
inline std::vector<int64_t> hist(int64_t nvec, const counts& c) {
  std::vector<int64_t> h(nvec + 2, 0);
  for (const auto& [len, n] : c) h[len] = n;
  h[nvec + 1] = -1;
  return h;
}

/// What a call returned and printed on stdout and stderr.
struct captured {
  bool ok = false;
  std::string out, err;
};

template <class F>
captured capture(F&& f) {
  captured c;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  c.ok = f();
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}
