// The exact sum: the bins are shifted into one wide integer, which is rounded once.
#include "engine/exact_sum.h"

#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr int kBins = 2048;
// The sum as an integer in units of 2^-1074 (the least subnormal double): bin e holds
// significands of weight 2^(e - 1075) (bin 1 also the subnormals'), that is 2^(e - 1) units;
// 2047 + 128 bits and some room for the carries.
constexpr int kLimbs = 36;

}  // namespace

void exact_add(exact_sum& s, double v, int64_t weight) {
  if (!(v > 0.0) || !std::isfinite(v) || weight <= 0) return;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int e = static_cast<int>(bits >> 52);
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  if (e > 0) mant |= uint64_t{1} << 52;
  s.bins[e > 0 ? e : 1] += static_cast<exact_word>(mant) * static_cast<uint64_t>(weight);
}

void exact_merge(exact_sum& into, const exact_sum& from) {
  for (int e = 0; e < kBins; ++e) into.bins[e] += from.bins[e];
}

double exact_value(const exact_sum& s) {
  uint64_t limb[kLimbs] = {};
  for (int e = 1; e < kBins; ++e) {
    exact_word b = s.bins[e];
    if (b == 0) continue;
    // b << (e - 1) added into the limbs, with the carry run to its end.
    const int shift = e - 1, at = shift / 64, off = shift % 64;
    uint64_t parts[3] = {static_cast<uint64_t>(b), static_cast<uint64_t>(b >> 64), 0};
    if (off > 0) {
      parts[2] = parts[1] >> (64 - off);
      parts[1] = parts[1] << off | parts[0] >> (64 - off);
      parts[0] <<= off;
    }
    unsigned carry = 0;
    for (int i = at; i < kLimbs; ++i) {
      const uint64_t add = i - at < 3 ? parts[i - at] : 0;
      if (i - at >= 3 && carry == 0) break;
      const uint64_t before = limb[i];
      uint64_t sum = before + add;
      unsigned c = sum < before;
      const uint64_t with = sum + carry;
      c += with < sum;
      limb[i] = with;
      carry = c;
    }
  }
  int top = kLimbs - 1;
  while (top >= 0 && limb[top] == 0) --top;
  if (top < 0) return 0.0;
  const int high = top * 64 + (63 - __builtin_clzll(limb[top]));  // the leading bit's place
  const auto bit = [&limb](int i) { return (limb[i / 64] >> (i % 64)) & 1; };
  if (high < 53) {  // exact: fewer than 53 bits
    const uint64_t m = limb[0];
    return std::ldexp(static_cast<double>(m), -1074);
  }
  // The 53 leading bits, the next one, and whether any bit below it is set.
  const int low = high - 52;
  uint64_t m = 0;
  for (int i = high; i >= low; --i) m = m << 1 | bit(i);
  const bool half = bit(low - 1) != 0;
  bool below = false;
  for (int i = 0; i < low - 1 && !below; ++i) {
    if (i % 64 == 0 && i + 64 <= low - 1) {
      below = limb[i / 64] != 0;
      i += 63;
      continue;
    }
    below = bit(i) != 0;
  }
  if (half && (below || (m & 1) != 0)) ++m;  // to nearest, ties to even
  return std::ldexp(static_cast<double>(m), low - 1074);  // m up to 2^53: still exact
}

}  // namespace engine
