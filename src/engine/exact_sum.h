// The exact sum of many non-negative doubles: per binary exponent of the terms, the sum of
// their 53-bit significands in 128 bits, rounded to a double once at the end. Plain data and
// functions compiled once, without instruction-set flags, so that every kernel may call them.
#pragma once

#include <cstdint>

namespace engine {

__extension__ typedef unsigned __int128 exact_word;

/// A sum in progress; value-initialise it (exact_sum s{}) to start from 0. Holds at least
/// 2^70 terms of weight 2 whatever their values.
struct exact_sum {
  exact_word bins[2048];  ///< by the exponent field of the terms (a subnormal one in bin 1)
};

/// Adds `weight` (0 ... 2^16) times v, a finite double >= 0 (anything else is not added).
void exact_add(exact_sum& s, double v, int64_t weight);

/// Adds the terms of `from` to `into`.
void exact_merge(exact_sum& into, const exact_sum& from);

/// The sum rounded to the nearest double (ties to the even one); infinity past the range.
double exact_value(const exact_sum& s);

}  // namespace engine
