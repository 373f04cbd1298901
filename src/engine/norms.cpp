// Distance of two embedded vectors under the eight norms.
//
// The single-precision arithmetic is part of the results: sums run in the order
// component d outer, column c inner, and the fast kernels repeat exactly these steps.
#include <cmath>
#include <vector>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

// Both pointers name the first value of a vector laid out in its series: component d of column c
// lies d * t * ncols + c floats further on. With m = 3, t = 2 and ncols = 2 the stride is 4 and
// offsets 0, 1, 4, 5, 8 and 9 are read, so for the norms that loop, (m - 1) * t * ncols + ncols
// floats must be readable from each pointer.
float kernel::pair_distance(int normtype, int64_t m, int64_t t, int ncols, const float* a,
                            const float* b) {
  const int64_t stride = t * ncols;
  switch (normtype) {
    case EUCLIDEAN: {
      float s = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float diff = a[d * stride + c] - b[d * stride + c];
          // A NaN in either vector makes the sum NaN, and a test of the form e > distance is then
          // false.
          s += diff * diff;
        }
      return std::sqrt(s);
    }
    case MAX: {
      float mx = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float diff = std::fabs(a[d * stride + c] - b[d * stride + c]);
          if (diff > mx) mx = diff;  // a NaN difference never replaces the maximum
        }
      return mx;
    }
    // Despite its name this is the sum of the absolute differences, not a minimum.
    case MIN: {
      float s = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) s += std::fabs(a[d * stride + c] - b[d * stride + c]);
      return s;
    }
    // Only the first value of each vector counts: to_order_patterns writes the pattern number
    // there, so equal patterns are at distance 0.
    case OP:
      return std::fabs(a[0] - b[0]);
    case COR: {
      float n = 0.0f, sa = 0.0f, sb = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          n += 1.0f;
          sa += a[d * stride + c];
          sb += b[d * stride + c];
        }
      // The deviations need the finished means, hence the second pass over the same values.
      const float mean_a = sa / n, mean_b = sb / n;
      float va = 0.0f, vb = 0.0f, s = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float da = a[d * stride + c] - mean_a;
          const float db = b[d * stride + c] - mean_b;
          va += da * da;
          vb += db * db;
          s += da * db;
        }
      va = va / n;
      vb = vb / n;
      const float vv = va * vb;
      const float nn = n * n;
      return static_cast<float>(static_cast<double>(s) /
                                (static_cast<double>(nn) * std::sqrt(static_cast<double>(vv))));
    }
    case COS: {
      float ab = 0.0f, aa = 0.0f, bb = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float va = a[d * stride + c], vb = b[d * stride + c];
          ab += va * vb;
          aa += va * va;
          bb += vb * vb;
        }
      // If either vector is all zeros this is 0 / 0, a NaN, which no threshold test of the form e
      // > value accepts.
      return static_cast<float>(static_cast<double>(ab) /
                                (std::sqrt(static_cast<double>(aa)) *
                                 std::sqrt(static_cast<double>(bb))));
    }
    case TAN: {
      float ab = 0.0f, aa = 0.0f, bb = 0.0f;
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c) {
          const float va = a[d * stride + c], vb = b[d * stride + c];
          ab += va * vb;
          aa += va * va;
          bb += vb * vb;
        }
      // This sum is rounded to single precision before the rest widens to double; adding in double
      // could change the last bits of the result.
      const float sum = aa + bb;
      return static_cast<float>(static_cast<double>(ab) /
                                (static_cast<double>(sum) -
                                 std::sqrt(static_cast<double>(aa)) *
                                     std::sqrt(static_cast<double>(bb))));
    }
    default:  // RR: every pair is at distance 0
      return 0.0f;
  }
}

// Both iterators are dereferenced to get plain pointers, so neither may be the end of its vector,
// even for a norm that reads no values.
float rp::distance(std::vector<float>::const_iterator a,
                   std::vector<float>::const_iterator b) const {
  return kernel::pair_distance(normtype, m, t, ncols, &*a, &*b);
}

namespace {

// The sums of pair_distance, many vectors at once: term q = d * ncols + c of vector i is
// terms[q][i * step]. Each pair takes the same steps in the same order (component d outer,
// column c inner), so each value is the one pair_distance gives.
void many_distances(int normtype, int64_t m, int64_t t, int ncols, const float* a,
                    const float* const* terms, int64_t step, int64_t count, float* out) {
  const int64_t stride = t * ncols;
  // The output array is itself the accumulator, for the sums and the maximum alike, so it must not
  // overlap the input values.
  for (int64_t i = 0; i < count; ++i) out[i] = 0.0f;
  for (int64_t d = 0; d < m; ++d)
    for (int c = 0; c < ncols; ++c) {
      const float av = a[d * stride + c];
      const float* bp = terms[d * ncols + c];
      if (normtype == EUCLIDEAN) {
        for (int64_t i = 0; i < count; ++i) {
          const float diff = av - bp[i * step];
          out[i] += diff * diff;
        }
      } else if (normtype == MAX) {
        for (int64_t i = 0; i < count; ++i) {
          const float diff = std::fabs(av - bp[i * step]);
          // The order of the comparison matters: a NaN difference compares false and keeps the old
          // maximum, as in pair_distance.
          out[i] = diff > out[i] ? diff : out[i];
        }
      } else {
        // Any norm other than the two above lands here, so callers must check summed_norm first.
        for (int64_t i = 0; i < count; ++i) out[i] += std::fabs(av - bp[i * step]);
      }
    }
  // The root has to wait until every term has been added.
  if (normtype == EUCLIDEAN)
    for (int64_t i = 0; i < count; ++i) out[i] = std::sqrt(out[i]);
}

// These three norms need just one running value per vector, which is what many_distances keeps;
// the others go through pair_distance one vector at a time.
bool summed_norm(int normtype) {
  return normtype == EUCLIDEAN || normtype == MAX || normtype == MIN;
}

}  // namespace

// Compares one vector with `count` consecutive ones, vector i starting at b + i * ncols.
void kernel::column_distances(int normtype, int64_t m, int64_t t, int ncols, const float* a,
                              const float* b, int64_t count, float* out) {
  if (!summed_norm(normtype)) {
    for (int64_t i = 0; i < count; ++i)
      out[i] = pair_distance(normtype, m, t, ncols, a, b + i * ncols);
    return;
  }
  std::vector<const float*> terms(static_cast<size_t>(m * ncols));
  // Each pointer is a term's place in vector 0, and a step of ncols moves it to the next vector.
  // With t = 3 and ncols = 2, term d = 1, c = 1 starts at b + 7, and vector i reads b + 7 + 2 * i.
  for (int64_t d = 0; d < m; ++d)
    for (int c = 0; c < ncols; ++c)
      terms[static_cast<size_t>(d * ncols + c)] = b + d * t * ncols + c;
  many_distances(normtype, m, t, ncols, a, terms.data(), ncols, count, out);
}

// Here each term has an array of its own, indexed by vector, while the single vector `a` keeps the
// spaced series layout.
void kernel::term_distances(int normtype, int64_t m, int64_t t, int ncols, const float* a,
                            const float* const* terms, int64_t count, float* out) {
  if (!summed_norm(normtype)) {
    // One vector is rebuilt in the series layout that pair_distance expects. With m = 3, t = 2 and
    // ncols = 1 it has 5 slots: 0, 2 and 4 are refilled for each vector, and the gaps are never
    // read.
    std::vector<float> v(static_cast<size_t>((m - 1) * t * ncols + ncols));
    for (int64_t i = 0; i < count; ++i) {
      for (int64_t d = 0; d < m; ++d)
        for (int c = 0; c < ncols; ++c)
          v[static_cast<size_t>(d * t * ncols + c)] = terms[d * ncols + c][i];
      out[i] = pair_distance(normtype, m, t, ncols, a, v.data());
    }
    return;
  }
  many_distances(normtype, m, t, ncols, a, terms, 1, count, out);
}
