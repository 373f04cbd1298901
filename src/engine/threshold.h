// The threshold that gives a plot a fixed recurrence rate.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/scan_kernel.h"

/// What threshold_for_rate found.
struct rate_threshold {
  float e = 0;    ///< the threshold: the float just above the k-th smallest counted value
  int64_t k = 0;  ///< ceil(rate * nvec^2), the points asked for (see threshold_for_rate)
  /// Pairs that can recur at all (Theiler window out, NaN and inf out): exact when fewer than
  /// k; otherwise a count of at least k (the search may stop counting once it knows that).
  int64_t counted = 0;
  float kth = 0;  ///< the k-th smallest counted value (the largest when counted < k)
};

/// A recurrence rate that can choose a threshold: a number in (0, 1), both ends excluded.
inline bool is_rate(double rate) { return rate > 0.0 && rate < 1.0; }

/// What a norm makes of a threshold chosen by its recurrence rate: `chosen` under the Euclidean,
/// maximum and minimum (city-block) norms; under the others it means nothing, for the reason
/// named (order patterns recur at a fixed threshold; the RR constant makes every distance 0;
/// correlation, cosine and Tanimoto values grow with similarity, and a pair recurs when its
/// value is below the threshold); `no_norm` for a number that names none (the parameter checks
/// report that). Each driver words the reason in its own terms.
enum class rate_norm { chosen, fixed_threshold, constant_distance, grows_with_similarity, no_norm };
rate_norm rate_norm_of(int normtype);

/// The note when a chosen rate asks for more points than can recur: "only <counted> pairs can
/// recur, fewer than the <k> that <asked> asks for: all of them recur", `asked` naming the rate
/// as the driver's caller gave it ("--rr 0.5", "rr = 0.5").
std::string short_rate_warning(const rate_threshold& r, const std::string& asked);

/// True when a recurrence rate can be asked of the scan `in`: a recurrence plot, cross or joint
/// recurrence plot under a norm whose rate_norm_of is `chosen`, not a distance plot.
bool rate_threshold_defined(const kernel::scan_input& in);

/// Chooses the threshold of `in` (its e is not read) so that the recurrence rate is the
/// smallest one >= rate that the data allow, rate in (0, 1): with k = ceil(rate * nvec^2)
/// (the product taken with a relative tolerance of 1e-12, so that 0.07 of 10^4 is 700), e
/// is the float just above the k-th smallest value among the pairs the scan counts, the value
/// being the one the scan compares with e. When fewer than k pairs are counted, e lies just
/// above the largest (all of them recur); with none, e is 0. Exact and deterministic whatever
/// the thread count: two passes over the pairs, memory independent of nvec^2. False (and `out`
/// untouched) when rate_threshold_defined is false or rate is not is_rate. When
/// `in.cancel` is set during the search, it stops early and `out` means nothing.
bool threshold_for_rate(const kernel::scan_input& in, double rate, rate_threshold& out);
