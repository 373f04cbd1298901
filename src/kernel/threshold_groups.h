// How many thresholds the threshold pass takes at once and what memory it may use for them:
// the limits the kernel's pass, its dispatch and the sweeps' plan share.
#pragma once

#include <cstdint>

namespace kernel {

/// Thresholds of one pass at most: a pair's level among them fits a byte, and a word's levels
/// are made for all of them with the word's keys in registers. A sweep's unit of work holds at
/// most this many thresholds of one window.
constexpr int kMaxThresholdGroup = 64;

/// Working memory the threshold pass may take for one group of thresholds on all its workers;
/// more thresholds than fit are scanned in several groups, each computing the distances again.
constexpr double kThresholdMemory = 256.0 * (1 << 20);

/// The pass's working memory per worker and threshold for a plot of nvec vectors: a diagonal
/// block (13 bytes a vector), the levels of the columns made at once, and short histograms
/// (about 64 KB): 14 bytes a vector and 64 KB.
inline double threshold_pass_bytes(int64_t nvec) {
  return static_cast<double>(nvec < 0 ? 0 : nvec) * 14.0 + 64.0 * 1024.0;
}

}  // namespace kernel
