// The field's standard benchmark series: the x component of the Roessler system
//   dx/dt = -y - z,  dy/dt = x + a y,  dz/dt = b + z (x - c),  a = b = 0.25, c = 4,
// sampled every dt = 0.05 and integrated by a fixed-step classical Runge-Kutta scheme with
// ten inner steps per sample (h = 0.005), from a start drawn at random from the seed; the
// first 1000 samples are dropped.
//
//   roessler N [SEED] > file      (one value per line, %.6f)
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

struct state {
  double x, y, z;
};

state derivative(const state& s) {
  const double a = 0.25, b = 0.25, c = 4.0;
  return {-s.y - s.z, s.x + a * s.y, b + s.z * (s.x - c)};
}

state add(const state& s, const state& d, double h) {
  return {s.x + h * d.x, s.y + h * d.y, s.z + h * d.z};
}

state rk4(const state& s, double h) {
  const state k1 = derivative(s);
  const state k2 = derivative(add(s, k1, h / 2));
  const state k3 = derivative(add(s, k2, h / 2));
  const state k4 = derivative(add(s, k3, h));
  return {s.x + h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x),
          s.y + h / 6 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y),
          s.z + h / 6 * (k1.z + 2 * k2.z + 2 * k3.z + k4.z)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: roessler N [SEED]\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u;
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> start(-1.0, 1.0);
  state s{start(gen), start(gen), start(gen)};
  const int inner = 10;
  const double h = 0.05 / inner;
  for (long i = 0; i < 1000 + n; ++i) {
    for (int k = 0; k < inner; ++k) s = rk4(s, h);
    if (i >= 1000) std::printf("%.6f\n", s.x);
  }
  return 0;
}
