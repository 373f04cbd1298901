// A threshold in units of the data: e times the standard deviation of the series' values, or
// times the largest or the mean distance among the pairs the plot counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace engine {

/// Why a plot's threshold cannot be scaled, each driver wording it in its own terms:
/// a distance plot has no threshold; order patterns recur at a fixed one; the RR constant makes
/// every distance 0; correlation, cosine and Tanimoto values grow with similarity and do not
/// change with the units of the data; a fixed recurrence rate chooses the threshold itself; a
/// joint plot has one threshold for both series, which the standard deviation would scale each
/// by its own.
enum class scale_refusal {
  none,
  distance_plot,
  fixed_threshold,
  constant_distance,
  grows_with_similarity,
  chosen_by_rate,
  chosen_by_neighbours,
  joint_std,
  unknown_scale,
};

/// The refusal in words that name no option; empty for none.
std::string scale_refusal_text(scale_refusal r);

/// The refusal that applies to p (its e_scale, kind, norm, e, rate); none when p.e_scale is
/// none or the scale can be applied.
scale_refusal scale_refusal_of(const params& p);

/// What find_threshold_scale found.
struct scale_found {
  /// Why the data give no usable scale.
  enum class fault {
    none,
    std_not_finite,  ///< the values' standard deviation is infinite or not a number
    std_zero,        ///< the values are all equal
    no_pairs,        ///< the plot counts no pair with a finite distance
    distances_zero,  ///< every counted pair is at distance 0
    cancelled,       ///< p.cancel stopped the pass
  };
  fault what = fault::none;
  double factor = 0;    ///< the scale: e is multiplied by it
  int64_t pairs = 0;    ///< max and mean: the counted pairs with a finite distance
  int64_t values = 0;   ///< std: the values it is taken over
};

/// The fault in words that name no option ("the standard deviation of the series is 0, so every
/// threshold would be 0"); empty for none.
std::string scale_fault_text(scale_found::fault f);

/// The population standard deviation (divided by the count) of the n values of a and the m of
/// b (b may be null), NaN values left out when `skip_nan`: the mean and then the squares of the
/// deviations summed in double precision in the order of the values. `used` receives the count.
/// NaN for no value.
double values_std(const float* a, size_t n, const float* b, size_t m, bool skip_nan,
                  int64_t& used);

/// The scale p.e_scale asks for over the series x (nx values, p.ncols a sample) and y (ny
/// values; null for a plain plot; its own length is used), the plot as p describes it (kind,
/// norm, m, t, w, missing values, threads, kernel, cancel). A plain plot's std is taken over x,
/// a cross plot's over x and y together. Max and mean come from one pass over the counted
/// pairs, the values the scan compares with e (under JRP the larger of the two distances):
/// the largest, and the exact sum divided by their count; neither depends on the thread count.
/// False when scale_refusal_of(p) is not none or p.e_scale is none (out untouched). Throws
/// std::bad_alloc.
bool find_threshold_scale(const params& p, const float* x, size_t nx, const float* y, size_t ny,
                          scale_found& out);

/// e times the scale, in double precision, rounded to float once.
inline float scaled_threshold(float e, double factor) {
  return static_cast<float>(static_cast<double>(e) * factor);
}

/// p.e and every one of p.thresholds scaled by `factor`; p.e_scale set to none (the thresholds
/// are then the ones a scan applies).
void scale_thresholds(params& p, double factor);

/// scale_refusal_of, find_threshold_scale and scale_thresholds in one: `scaled` receives p with
/// its thresholds scaled (p itself when p.e_scale is none). Returns why that cannot be, as
/// scale_refusal_text or scale_fault_text words it, empty on success.
std::string apply_threshold_scale(const params& p, const float* x, size_t nx, const float* y,
                                  size_t ny, params& scaled);

/// The scale's name as the command line and the Python module take it: "std", "max", "mean"
/// ("none" for none).
const char* threshold_scale_name(threshold_scale s);

/// The scale of that name; false for any other word.
bool threshold_scale_of(const std::string& word, threshold_scale& out);

}  // namespace engine
