// The words of a band: kBand rows of a column, 64 a word, as the band sweeps compute them.
//
// Part of one instruction set's kernel (kernel::RP_KERNEL_NS: see isa_namespace.h), compiled
// with its flags.
#pragma once

#include <cstdint>

#include "kernel/norm_keys.h"
#include "kernel/simd.h"

namespace kernel {
namespace RP_KERNEL_NS {
namespace {

constexpr int kBandWords = 16;
constexpr int64_t kBand = 64 * kBandWords;

// Ends a column's band words of rows r0 ... (hn words computed): rows past n - 1 cleared in the
// last word, the words past hn zero.
inline void end_band_words(uint64_t* wd, int64_t hn, int64_t r0, int64_t n) {
  wd[hn - 1] &= low_bits(n - (r0 + 64 * (hn - 1)));
  for (int64_t hh = hn; hh < kBandWords; ++hh) wd[hh] = 0;
}

/// Makes the band words of a plot's columns: rows r0 ... r0 + 64 hn - 1 of column j, none past
/// n - 1 (only the last word holds such rows), zero words up to kBandWords. The usual embedding
/// dimensions take the column's terms held in registers; with `tiles`, the tiles of 16 x 16
/// pairs proved empty or full by the boxes of their vectors (both series' under JRP) are left
/// out, for the columns whose terms are held (thr > 0 there).
template <int NORM, int PLOT>
class band_word_maker {
 public:
  band_word_maker(const scan_ctx& s, int64_t n, known_bits known, bool tiles)
      : s_(s), n_(n), known_(known),
        // (the terms held and the tiles take one count of terms for both series of a joint
        // plot: a second series of another dimension has its keys made one by one)
        qc_(known != known_bits::computed || !kHeld || s.p_y.q_count != s.p.q_count
                ? 0
                : s.p.q_count),
        tiled_(tiles && qc_ >= 1 && qc_ <= 4), limits_(tile_limits_of(s.p.thr)),
        limits_y_(tile_limits_of(s.p.thr2)) {
    if (!tiled_) return;
    build_boxes(*s.x, qc_, n, boxes_x_);
    if (PLOT == kJrp) build_boxes(*s.y, qc_, n, boxes_y_);
  }
  band_word_maker(const band_word_maker&) = delete;
  band_word_maker& operator=(const band_word_maker&) = delete;

  bool tiled() const { return tiled_; }
  int64_t plot_size() const { return n_; }

  /// The band words of column j, every row computed, to wd. (Kept out of line, one call a
  /// column: inlined into the band sweep's worker, the AVX2 band sweep took 6 % longer.)
  [[gnu::noinline]] void column(int64_t j, int64_t r0, int64_t hn, uint64_t* wd) const {
    switch (qc_) {
      case 1: column_bits_held<NORM, PLOT, 1>(s_, j, r0, hn, wd); break;
      case 2: column_bits_held<NORM, PLOT, 2>(s_, j, r0, hn, wd); break;
      case 3: column_bits_held<NORM, PLOT, 3>(s_, j, r0, hn, wd); break;
      case 4: column_bits_held<NORM, PLOT, 4>(s_, j, r0, hn, wd); break;
      default:
        // (known words in a loop of their own: with the test inside the loop, the RR norm's
        // constant plots on the maximum-norm sweeps ran 10 % slower)
        if (known_ != known_bits::computed) {
          const uint64_t word = known_word(known_);
          for (int64_t hh = 0; hh < hn; ++hh) wd[hh] = word;
        } else {
          for (int64_t hh = 0; hh < hn; ++hh)
            wd[hh] = rec_bits<NORM, PLOT, true>(s_, j, r0 + 64 * hh);
        }
    }
    end_band_words(wd, hn, r0, n_);
  }

  /// The tiles of column group cg (columns 16 cg ... 16 cg + 15) in the band words from row r0
  /// (hn words): bit g of far (near) for rows r0 + 16 g ... (none without tiles).
  void tiles(int64_t cg, int64_t r0, int64_t hn, uint64_t& far, uint64_t& near) const {
    far = 0;
    near = 0;
    if (!tiled_) return;
    auto one = [&](const vector_boxes& b, const tile_limits& lim, uint64_t& f, uint64_t& a,
                   bool nan_recurs) {
      classify_tiles_of<NORM>(qc_, b, b, cg, r0 / kBoxRows, 4 * hn, lim, f, a, nan_recurs);
    };
    one(boxes_x_, limits_, far, near, false);
    if (PLOT == kJrp) {  // a pair recurs when both do (a NaN second key does not stop it)
      uint64_t far_y, near_y;
      one(boxes_y_, limits_y_, far_y, near_y, true);
      far |= far_y;
      near &= near_y & ~far;
    }
  }

  /// The band words of the columns j ... jn - 1 of one column group whose tiles settled some
  /// rows (near: the full ones), to wd (kBandWords a column); open, nopen: the row groups left.
  void group(int64_t j, int64_t jn, int64_t r0, int64_t hn, uint64_t near, const uint8_t* open,
             int nopen, uint64_t* wd) const {
    const int nc = static_cast<int>(jn - j);
    constexpr int64_t kStride = kBandWords;  // words a column
    switch (qc_) {
      case 1:
        group_bits_tiled<NORM, PLOT, 1>(s_, j, nc, r0, hn, near, open, nopen, wd, kStride);
        break;
      case 2:
        group_bits_tiled<NORM, PLOT, 2>(s_, j, nc, r0, hn, near, open, nopen, wd, kStride);
        break;
      case 3:
        group_bits_tiled<NORM, PLOT, 3>(s_, j, nc, r0, hn, near, open, nopen, wd, kStride);
        break;
      default:
        group_bits_tiled<NORM, PLOT, 4>(s_, j, nc, r0, hn, near, open, nopen, wd, kStride);
    }
    for (int c = 0; c < nc; ++c) end_band_words(wd + c * kBandWords, hn, r0, n_);
  }

 private:
  static constexpr bool kHeld = NORM == kEuclid || NORM == kMax || NORM == kMin;
  const scan_ctx& s_;
  const int64_t n_;
  const known_bits known_;
  const int qc_;  // terms held per column, or 0
  const bool tiled_;
  const tile_limits limits_, limits_y_;  // (y's: the second series' of a joint plot)
  vector_boxes boxes_x_, boxes_y_;
};

}  // namespace
}  // namespace RP_KERNEL_NS
}  // namespace kernel
