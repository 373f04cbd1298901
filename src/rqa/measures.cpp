// RQA measures derived from the line-length histograms of the last scan.
//
// The single-precision arithmetic below is part of the output: counts are summed exactly in
// 64-bit integers, and a ratio converts numerator and denominator to float on their own
// before dividing in float. Widening any of these steps to double changes printed digits.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "rp/rp.h"

namespace {

/// Highest histogram index a measure may read: nvec, but never the end mark or beyond, so a
/// hand-filled or truncated histogram cannot lead a measure outside its array.
int64_t last_index(const std::vector<int64_t>& h, int64_t nvec) {
  return std::min<int64_t>(nvec, static_cast<int64_t>(h.size()) - 2);
}

/// Negative minimal lengths cannot come from the command line in a sensible run, but the
/// measures must still stay inside the array: lengths below 0 do not exist.
int64_t first_index(long k0) { return k0 < 0 ? 0 : k0; }

float ratio(int64_t num, int64_t den) {
  if (den == 0) return 0.0f;
  return static_cast<float>(num) / static_cast<float>(den);
}

/// Sum over k = from ... nvec of k * h[k] (weighted) or of h[k].
int64_t sum(const std::vector<int64_t>& h, int64_t nvec, bool distplot, long from,
            bool weighted) {
  int64_t s = 0;
  if (distplot) return s;  // histograms of a distance plot carry no meaning
  const int64_t last = last_index(h, nvec);
  for (int64_t k = first_index(from); k <= last; ++k) s += weighted ? k * h[k] : h[k];
  return s;
}

/// Share of the points on lines of at least `from` among all points on lines (DET, LAM).
float share(const std::vector<int64_t>& h, int64_t nvec, bool distplot, long from) {
  if (nvec < 0) return 0.0f;
  return ratio(sum(h, nvec, distplot, from, true), sum(h, nvec, distplot, 0, true));
}

/// Mean length of the lines of at least `from` points (L, TT, W_mean).
float mean(const std::vector<int64_t>& h, int64_t nvec, bool distplot, long from) {
  if (nvec < 0) return 0.0f;
  return ratio(sum(h, nvec, distplot, from, true), sum(h, nvec, distplot, from, false));
}

/// Shannon entropy (natural log) of the lengths from k0 upward. Each term p ln p and its
/// addition are done in double but the accumulator is rounded to float after every step;
/// the sign flip at the end turns an empty accumulator into -0, which the reports show.
float entropy(const std::vector<int64_t>& h, int64_t nvec, bool distplot, long k0) {
  if (nvec < 0 || nvec < k0) return -0.0f;
  const float total = static_cast<float>(sum(h, nvec, distplot, k0, false));
  float a = 0.0f;
  if (!distplot) {
    const int64_t last = last_index(h, nvec);
    for (int64_t k = first_index(k0); k <= last; ++k) {
      if (h[k] == 0) continue;
      const float p = static_cast<float>(h[k]) / total;
      const double pd = p;
      a = static_cast<float>(static_cast<double>(a) + pd * std::log(pd));
    }
  }
  return -a;
}

}  // namespace

namespace engine {

float det(const std::vector<int64_t>& histL, int64_t nvec, bool distplot, long l_min) {
  return share(histL, nvec, distplot, l_min);
}
float lam(const std::vector<int64_t>& histV, int64_t nvec, bool distplot, long v_min) {
  return share(histV, nvec, distplot, v_min);
}
float l_mean(const std::vector<int64_t>& histL, int64_t nvec, bool distplot, long l_min) {
  return mean(histL, nvec, distplot, l_min);
}
float tt(const std::vector<int64_t>& histV, int64_t nvec, bool distplot, long v_min) {
  return mean(histV, nvec, distplot, v_min);
}
float w_mean(const std::vector<int64_t>& histW, int64_t nvec, bool distplot, long w_min) {
  return mean(histW, nvec, distplot, w_min);
}
float l_entr(const std::vector<int64_t>& histL, int64_t nvec, bool distplot, long l_min) {
  return entropy(histL, nvec, distplot, l_min);
}
float v_entr(const std::vector<int64_t>& histV, int64_t nvec, bool distplot, long v_min) {
  return entropy(histV, nvec, distplot, v_min);
}
float w_entr(const std::vector<int64_t>& histW, int64_t nvec, bool distplot, long w_min) {
  return entropy(histW, nvec, distplot, w_min);
}

}  // namespace engine

float rp::det(long l_min) const { return engine::det(histL, nvec, distplot, l_min); }

float rp::lam(long v_min) const { return engine::lam(histV, nvec, distplot, v_min); }

float rp::l_mean(long l_min) const { return engine::l_mean(histL, nvec, distplot, l_min); }

float rp::tt(long v_min) const { return engine::tt(histV, nvec, distplot, v_min); }

float rp::w_mean(long w_min) const { return engine::w_mean(histW, nvec, distplot, w_min); }

float rp::l_entr(long l_min) const { return engine::l_entr(histL, nvec, distplot, l_min); }

float rp::v_entr(long v_min) const { return engine::v_entr(histV, nvec, distplot, v_min); }

float rp::w_entr(long w_min) const { return engine::w_entr(histW, nvec, distplot, w_min); }
