// Surrogate generators: the random streams, the Fourier methods and the twins.
#include "rqa/surrogates.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>

#include "output/point_stream.h"
#include "kernel/scan_kernel.h"

#ifdef RP_HAVE_KISSFFT
#include <kiss_fft.h>
#endif

namespace surrogate {

namespace {

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr double kTwoPi = 6.283185307179586476925286766559;

}  // namespace

const char* method_name(method how) {
  switch (how) {
    case method::shuffle:
      return "shuffle";
    case method::ft:
      return "ft";
    case method::aaft:
      return "aaft";
    case method::iaaft:
      return "iaaft";
    case method::twin:
      return "twin";
  }
  return "";
}

bool method_from_name(const std::string& word, method& how) {
  for (method m : {method::shuffle, method::ft, method::aaft, method::iaaft, method::twin}) {
    if (word == method_name(m)) {
      how = m;
      return true;
    }
  }
  return false;
}

bool have_fft() {
#ifdef RP_HAVE_KISSFFT
  return true;
#else
  return false;
#endif
}

random_stream::random_stream(uint64_t seed, uint64_t index) {
  // Two rounds of splitmix64 separate the streams of neighbouring seeds and indices; the
  // state then comes from splitmix64 as the generator's authors advise.
  uint64_t a = seed;
  uint64_t mixed = splitmix64(a) ^ index;
  uint64_t b = mixed;
  uint64_t state = splitmix64(b);
  for (uint64_t& word : s_) word = splitmix64(state);
}

uint64_t random_stream::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

uint64_t random_stream::below(uint64_t n) {
  if (n <= 1) return 0;
  // The largest multiple of n that fits: draws at or above it are thrown away.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t v;
  do {
    v = next();
  } while (v >= limit);
  return v % n;
}

double random_stream::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double random_stream::normal() {
  if (spare_ready_) {
    spare_ready_ = false;
    return spare_;
  }
  double u = 0;
  do {
    u = uniform();
  } while (u <= 0);  // log(0) is no number
  const double v = uniform();
  const double r = std::sqrt(-2.0 * std::log(u));
  spare_ = r * std::sin(kTwoPi * v);
  spare_ready_ = true;
  return r * std::cos(kTwoPi * v);
}

std::vector<int64_t> random_permutation(int64_t n, random_stream& random) {
  std::vector<int64_t> p(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (int64_t i = 0; i < n; ++i) p[static_cast<size_t>(i)] = i;
  for (int64_t i = n - 1; i > 0; --i) {
    const int64_t j = static_cast<int64_t>(random.below(static_cast<uint64_t>(i) + 1));
    std::swap(p[static_cast<size_t>(i)], p[static_cast<size_t>(j)]);
  }
  return p;
}

std::vector<int64_t> sort_order(const float* v, int64_t n, int64_t stride) {
  const size_t count = static_cast<size_t>(std::max<int64_t>(n, 0));
  // An LSD radix sort of keys that order as the floats do (-0 before +0, NaN last), eight bits
  // a pass: stable, so ties keep their positions, and several times faster than a comparison
  // sort at the lengths of a series (IAAFT sorts once a round).
  std::vector<uint32_t> key(count), key_tmp(count);
  std::vector<int64_t> order(count), order_tmp(count);
  for (size_t i = 0; i < count; ++i) {
    const float x = v[static_cast<int64_t>(i) * stride];
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    key[i] = std::isnan(x) ? UINT32_MAX : (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    order[i] = static_cast<int64_t>(i);
  }
  for (int shift = 0; shift < 32; shift += 8) {
    size_t start[257] = {0};
    for (size_t i = 0; i < count; ++i) ++start[((key[i] >> shift) & 0xffu) + 1];
    // (a byte that all keys share leaves the order as it is)
    if (count == 0 || start[((key[0] >> shift) & 0xffu) + 1] == count) continue;
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (size_t i = 0; i < count; ++i) {
      const size_t at = start[(key[i] >> shift) & 0xffu]++;
      key_tmp[at] = key[i];
      order_tmp[at] = order[i];
    }
    key.swap(key_tmp);
    order.swap(order_tmp);
  }
  return order;
}

namespace {

#ifdef RP_HAVE_KISSFFT
// One transform size in one direction, planned once per surrogate.
class fft_plan {
 public:
  fft_plan(int64_t n, bool inverse)
      : n_(n), cfg_(kiss_fft_alloc(static_cast<int>(n), inverse ? 1 : 0, nullptr, nullptr)) {
    if (cfg_ == nullptr) throw std::bad_alloc();
  }
  ~fft_plan() { kiss_fft_free(cfg_); }
  fft_plan(const fft_plan&) = delete;
  fft_plan& operator=(const fft_plan&) = delete;
  void run(const std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out) const {
    out.resize(static_cast<size_t>(n_));
    kiss_fft(cfg_, in.data(), out.data());
  }

 private:
  int64_t n_;
  kiss_fft_cfg cfg_;
};

// The Fourier work of one column of n samples.
struct fourier {
  explicit fourier(int64_t n) : n(n), forward(n, false), inverse(n, true) {}
  int64_t n;
  fft_plan forward, inverse;
  std::vector<kiss_fft_cpx> a, b;

  void transform(const std::vector<float>& x) {
    a.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) a[static_cast<size_t>(i)] = {x[static_cast<size_t>(i)], 0.0f};
    forward.run(a, b);  // spectrum in b
  }
  // The real part of the inverse transform of b, scaled by 1 / n.
  void back(std::vector<float>& x) {
    inverse.run(b, a);
    x.resize(static_cast<size_t>(n));
    const float scale = 1.0f / static_cast<float>(n);
    for (int64_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = a[static_cast<size_t>(i)].r * scale;
  }
};

// Rotates the phases of b's frequencies 1 ... (n - 1) / 2 by uniform angles and makes their
// mirror images the conjugates, so the inverse is real and every amplitude stays.
void randomise_phases(fourier& f, random_stream& random) {
  const int64_t n = f.n;
  for (int64_t k = 1; 2 * k < n; ++k) {
    const double phi = kTwoPi * random.uniform();
    const std::complex<double> z(f.b[static_cast<size_t>(k)].r, f.b[static_cast<size_t>(k)].i);
    const std::complex<double> r = z * std::complex<double>(std::cos(phi), std::sin(phi));
    f.b[static_cast<size_t>(k)] = {static_cast<float>(r.real()), static_cast<float>(r.imag())};
    f.b[static_cast<size_t>(n - k)] = {static_cast<float>(r.real()), static_cast<float>(-r.imag())};
  }
}

// out[order_of_target[r]] = sorted[r]: the values `sorted` (ascending) in the ranks of target.
void rank_order(const std::vector<float>& target, const std::vector<float>& sorted,
                std::vector<float>& out, std::vector<int64_t>& order) {
  const int64_t n = static_cast<int64_t>(target.size());
  order = sort_order(target.data(), n, 1);
  out.resize(target.size());
  for (int64_t r = 0; r < n; ++r)
    out[static_cast<size_t>(order[static_cast<size_t>(r)])] = sorted[static_cast<size_t>(r)];
}

void ft_column(const std::vector<float>& x, random_stream& random, std::vector<float>& out) {
  fourier f(static_cast<int64_t>(x.size()));
  f.transform(x);
  randomise_phases(f, random);
  f.back(out);
}

void aaft_column(const std::vector<float>& x, random_stream& random, std::vector<float>& out) {
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<float> sorted(x);
  std::sort(sorted.begin(), sorted.end());
  // Gaussian numbers in the ranks of x, their phases randomised, and x in the ranks of that.
  std::vector<float> gauss(static_cast<size_t>(n));
  for (float& g : gauss) g = static_cast<float>(random.normal());
  std::sort(gauss.begin(), gauss.end());
  std::vector<float> shaped, randomised;
  std::vector<int64_t> order;
  rank_order(x, gauss, shaped, order);
  ft_column(shaped, random, randomised);
  rank_order(randomised, sorted, out, order);
}

int iaaft_column(const std::vector<float>& x, random_stream& random, std::vector<float>& out) {
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<float> sorted(x);
  std::sort(sorted.begin(), sorted.end());
  fourier f(n);
  f.transform(x);
  std::vector<float> amplitude(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k)
    amplitude[static_cast<size_t>(k)] = std::hypot(f.b[static_cast<size_t>(k)].r, f.b[static_cast<size_t>(k)].i);
  // Start from a random shuffle; then alternately impose the amplitudes and the values until
  // the ranks of one round are those of the round before.
  const std::vector<int64_t> p = random_permutation(n, random);
  out.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = x[static_cast<size_t>(p[static_cast<size_t>(i)])];
  std::vector<int64_t> order, previous = sort_order(out.data(), n, 1);
  std::vector<float> filtered;
  for (int iteration = 1; iteration <= kIaaftMaxIterations; ++iteration) {
    f.transform(out);
    for (int64_t k = 0; k < n; ++k) {
      kiss_fft_cpx& z = f.b[static_cast<size_t>(k)];
      const float mag = std::hypot(z.r, z.i);
      const float a = amplitude[static_cast<size_t>(k)];
      if (mag > 0) {
        z = {z.r * (a / mag), z.i * (a / mag)};
      } else {
        z = {a, 0.0f};
      }
    }
    f.back(filtered);
    rank_order(filtered, sorted, out, order);
    if (order == previous) return iteration;
    previous.swap(order);
  }
  return -1;
}
#endif

}  // namespace

bool make_surrogate(method how, const float* x, int64_t n, int ncols, random_stream& random,
                    std::vector<float>& out, fourier_note& note, std::string& why) {
  const size_t nc = static_cast<size_t>(std::max(ncols, 1));
  out.assign(static_cast<size_t>(std::max<int64_t>(n, 0)) * nc, 0.0f);
  note = fourier_note{};
  if (how == method::twin) {
    why = "twin surrogates are walks on the recurrence plot (twin_walk)";
    return false;
  }
  if (how == method::shuffle) {
    const std::vector<int64_t> p = random_permutation(n, random);
    for (int64_t i = 0; i < n; ++i)
      std::memcpy(&out[static_cast<size_t>(i) * nc], x + static_cast<size_t>(p[static_cast<size_t>(i)]) * nc,
                  nc * sizeof(float));
    return true;
  }
#ifdef RP_HAVE_KISSFFT
  std::vector<float> column(static_cast<size_t>(std::max<int64_t>(n, 0))), made;
  for (size_t c = 0; c < nc; ++c) {
    for (int64_t i = 0; i < n; ++i) column[static_cast<size_t>(i)] = x[static_cast<size_t>(i) * nc + c];
    if (how == method::ft) {
      ft_column(column, random, made);
    } else if (how == method::aaft) {
      aaft_column(column, random, made);
    } else {
      const int iterations = iaaft_column(column, random, made);
      note.iterations = std::max(note.iterations, iterations < 0 ? kIaaftMaxIterations : iterations);
      if (iterations < 0) note.converged = false;
    }
    for (int64_t i = 0; i < n; ++i) out[static_cast<size_t>(i) * nc + c] = made[static_cast<size_t>(i)];
  }
  return true;
#else
  why = std::string("--surrogate-method ") + method_name(how) +
        " needs the FFT library KissFFT, which this build lacks; install libkissfft-dev and "
        "build again, or use shuffle or twin";
  return false;
#endif
}

bool find_twins(const float* series, size_t nvalues, int ncols, int64_t m, int64_t t, float e,
                int norm, int threads, twin_classes& twins, std::string& why) {
  if (norm < 0 || norm > 2) {
    why = "twin surrogates need the Euclidean, maximum or minimum norm";
    return false;
  }
  if (ncols < 1 || m < 1 || t < 1) {
    why = "twin surrogates need m, t and the column count of 1 or more";
    return false;
  }
  const int64_t ndata = static_cast<int64_t>(nvalues) / ncols;
  const int64_t nvec = ndata - (m - 1) * t;
  if (nvec < 1) {
    why = "the series leaves no embedded vector";
    return false;
  }
  if (nvec > (int64_t{1} << 24)) {
    why = "twin surrogates allow at most 16777216 embedded vectors";
    return false;
  }
  if (!(e >= 0)) {
    why = "twin surrogates need a recurrence plot (a threshold of 0 or more)";
    return false;
  }
  const size_t nv = static_cast<size_t>(nvec);
  // A random 64-bit word per row, summed over the rows of each column: equal columns have
  // equal sums, whatever order the scan gives their points in.
  std::vector<uint64_t> hash(nv, 0);
  std::vector<int64_t> count(nv, 0);
  kernel::scan_input in;
  in.x = series;
  in.y = series;
  in.ncols = ncols;
  in.m = m;
  in.t = t;
  in.nvec = nvec;
  in.w = 0;
  in.e = e;
  in.plottype = 0;
  in.normtype = norm;
  in.threads = threads;
  const int64_t width = std::max<int64_t>(64, (int64_t{1} << 22) / nvec);
  rp_output::scan_point_blocks(in, width, [&](const float* triples, int64_t n) {
    for (int64_t p = 0; p < n; ++p) {
      const size_t column = static_cast<size_t>(triples[3 * p]) - 1;
      uint64_t row = static_cast<uint64_t>(triples[3 * p + 1]);
      if (column >= nv) continue;
      hash[column] += splitmix64(row);
      ++count[column];
    }
  });
  std::vector<int64_t> order(nv);
  for (size_t i = 0; i < nv; ++i) order[i] = static_cast<int64_t>(i);
  std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    const size_t ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    if (count[ua] != count[ub]) return count[ua] < count[ub];
    if (hash[ua] != hash[ub]) return hash[ua] < hash[ub];
    return a < b;
  });
  const auto recurs = [&](int64_t row, int64_t column) {
    return kernel::pair_distance(norm, m, t, ncols, series + row * ncols,
                                 series + column * ncols) < e;
  };
  const auto same_column = [&](int64_t a, int64_t b) {
    for (int64_t r = 0; r < nvec; ++r)
      if (recurs(r, a) != recurs(r, b)) return false;
    return true;
  };
  twins.class_of.assign(nv, -1);
  std::vector<std::vector<int64_t>> classes;
  for (size_t g0 = 0; g0 < nv;) {
    size_t g1 = g0 + 1;
    const size_t first = static_cast<size_t>(order[g0]);
    while (g1 < nv && count[static_cast<size_t>(order[g1])] == count[first] &&
           hash[static_cast<size_t>(order[g1])] == hash[first])
      ++g1;
    // Within a group of one hash, each column joins the first class it equals: a hash
    // collision makes a class of its own, and only collisions cost extra comparisons.
    const size_t group_start = classes.size();
    for (size_t k = g0; k < g1; ++k) {
      const int64_t v = order[k];
      size_t c = group_start;
      while (c < classes.size() && !same_column(classes[c].front(), v)) ++c;
      if (c == classes.size()) classes.emplace_back();
      classes[c].push_back(v);
    }
    g0 = g1;
  }
  // Classes numbered by their smallest member, members ascending: the result does not depend
  // on the hashes.
  for (auto& c : classes) std::sort(c.begin(), c.end());
  std::sort(classes.begin(), classes.end(),
            [](const std::vector<int64_t>& a, const std::vector<int64_t>& b) { return a[0] < b[0]; });
  twins.start.assign(1, 0);
  twins.members.clear();
  twins.members.reserve(nv);
  twins.twins = 0;
  for (size_t c = 0; c < classes.size(); ++c) {
    for (int64_t v : classes[c]) {
      twins.class_of[static_cast<size_t>(v)] = static_cast<int64_t>(c);
      twins.members.push_back(v);
    }
    if (classes[c].size() > 1) twins.twins += static_cast<int64_t>(classes[c].size());
    twins.start.push_back(static_cast<int64_t>(twins.members.size()));
  }
  return true;
}

std::vector<int64_t> twin_walk(const twin_classes& twins, random_stream& random,
                               int64_t& restarts) {
  const int64_t nvec = static_cast<int64_t>(twins.class_of.size());
  restarts = 0;
  std::vector<int64_t> walk;
  if (nvec < 1) return walk;
  walk.reserve(static_cast<size_t>(nvec));
  int64_t i = static_cast<int64_t>(random.below(static_cast<uint64_t>(nvec)));
  walk.push_back(i);
  while (static_cast<int64_t>(walk.size()) < nvec) {
    const int64_t c = twins.class_of[static_cast<size_t>(i)];
    const int64_t* begin = twins.members.data() + twins.start[static_cast<size_t>(c)];
    int64_t size = twins.start[static_cast<size_t>(c) + 1] - twins.start[static_cast<size_t>(c)];
    // Members ascend, so only the last can lack a successor.
    if (begin[size - 1] == nvec - 1) --size;
    if (size == 0) {
      ++restarts;
      i = static_cast<int64_t>(random.below(static_cast<uint64_t>(nvec)));
    } else {
      i = begin[random.below(static_cast<uint64_t>(size))] + 1;
    }
    walk.push_back(i);
  }
  return walk;
}

}  // namespace surrogate
