// Surrogate series for tests of significance: random shuffles, Fourier phase randomisation,
// amplitude-adjusted (AAFT) and iterated amplitude-adjusted (IAAFT) Fourier surrogates, and
// twin surrogates. Every surrogate is drawn from a random stream of its own, derived from a
// seed and the surrogate's number with a generator defined here, so the same seed gives the
// same surrogates on every machine with this build and at every thread count. Prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace surrogate {

/// How the surrogates are made.
enum class method { shuffle, ft, aaft, iaaft, twin };

/// "shuffle", "ft", "aaft", "iaaft", "twin".
const char* method_name(method how);

/// The method named by `word` (as method_name gives it); false when there is none.
bool method_from_name(const std::string& word, method& how);

/// Whether this build has the FFT that ft, aaft and iaaft need (KissFFT).
bool have_fft();

/// Most iterations of one IAAFT surrogate; it stops earlier when the ranks no longer change.
constexpr int kIaaftMaxIterations = 1000;

/// The random stream of surrogate `index` under `seed`: xoshiro256** seeded through
/// splitmix64 from (seed, index). Its output is the same on every platform.
class random_stream {
 public:
  random_stream(uint64_t seed, uint64_t index);
  uint64_t next();
  /// Uniform on [0, n) for n >= 1 (rejection, no modulo bias).
  uint64_t below(uint64_t n);
  /// Uniform on [0, 1) with 53 random bits.
  double uniform();
  /// Standard normal (Box-Muller on two uniforms, the second value of a pair kept for the next
  /// call).
  double normal();

 private:
  uint64_t s_[4];
  bool spare_ready_ = false;
  double spare_ = 0;
};

/// A uniform random permutation of 0 ... n - 1 (Fisher-Yates from the top).
std::vector<int64_t> random_permutation(int64_t n, random_stream& random);

/// Positions of the values in ascending order, ties by position (a stable argsort).
std::vector<int64_t> sort_order(const float* v, int64_t n, int64_t stride);

/// What one Fourier-based surrogate did: the IAAFT iterations it took and whether the ranks
/// settled before kIaaftMaxIterations.
struct fourier_note {
  int iterations = 0;
  bool converged = true;
};

/// Surrogate of one series of n samples of `ncols` values (row after row) into `out` (resized):
/// shuffle permutes the samples (all values of a sample move together); ft, aaft and iaaft
/// treat each column as a series of its own, one after the other from one stream. ft keeps the
/// amplitudes of the discrete Fourier transform and rotates the phases of the frequencies
/// 1 ... (n - 1) / 2 by uniform random angles (their mirror images conjugate, the mean and the
/// Nyquist term kept); aaft and iaaft keep the values themselves, in another order. False with
/// `why` when the method needs the FFT this build lacks or is twin (see twin_walk).
bool make_surrogate(method how, const float* x, int64_t n, int ncols, random_stream& random,
                    std::vector<float>& out, fourier_note& note, std::string& why);

/// The twins of a recurrence plot: vectors whose columns of the plot (Theiler window 0) are
/// identical. class_of[i] numbers the twin class of vector i; members lists each class's
/// vectors in ascending order, and start[c] ... start[c + 1] - 1 index class c in it.
struct twin_classes {
  std::vector<int64_t> class_of;
  std::vector<int64_t> start;
  std::vector<int64_t> members;
  int64_t twins = 0;  ///< vectors with at least one twin
};

/// Finds the twins of the recurrence plot of `series` (m, t, ncols, threshold e, norm
/// 0 = Euclidean, 1 = maximum, 2 = city block) without the matrix: block scans of the point
/// list give a hash of every column's rows, and columns of one hash are compared exactly,
/// row by row, by the scan's distance. False with `why` for another norm or a plot the scan
/// refuses.
bool find_twins(const float* series, size_t nvalues, int ncols, int64_t m, int64_t t, float e,
                engine::distance_norm norm, int threads, twin_classes& twins, std::string& why);

/// A twin surrogate (Thiel et al. 2006): nvec vector numbers, the first uniform; from vector i
/// the walk goes on to j + 1 for j drawn uniformly from i and its twins that have a successor.
/// When none has one (i is the last vector and has no twin) the walk starts again at a uniform
/// vector; `restarts` counts those.
std::vector<int64_t> twin_walk(const twin_classes& twins, random_stream& random,
                               int64_t& restarts);

}  // namespace surrogate
