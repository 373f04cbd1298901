#!/usr/bin/env python3
"""Test series for the benchmarks: gen_series.py KIND N [SEED] > file.

KIND is lorenz (x component, RK4, step 0.01, sampled every 5 steps after a transient),
logistic (r = 4), noise (uniform white noise) or noise2 (two columns of white noise).
"""
import random
import sys


def lorenz(n):
    s, r, b = 10.0, 28.0, 8.0 / 3.0
    x, y, z = 1.0, 1.0, 1.0
    h = 0.01

    def f(x, y, z):
        return s * (y - x), x * (r - z) - y, x * y - b * z

    out = []
    for i in range(1000 + 5 * n):
        k1 = f(x, y, z)
        k2 = f(x + h / 2 * k1[0], y + h / 2 * k1[1], z + h / 2 * k1[2])
        k3 = f(x + h / 2 * k2[0], y + h / 2 * k2[1], z + h / 2 * k2[2])
        k4 = f(x + h * k3[0], y + h * k3[1], z + h * k3[2])
        x += h / 6 * (k1[0] + 2 * k2[0] + 2 * k3[0] + k4[0])
        y += h / 6 * (k1[1] + 2 * k2[1] + 2 * k3[1] + k4[1])
        z += h / 6 * (k1[2] + 2 * k2[2] + 2 * k3[2] + k4[2])
        if i >= 1000 and (i - 1000) % 5 == 0:
            out.append("%.6f" % x)
    return out


def logistic(n):
    v, out = 0.3141, []
    for _ in range(100):
        v = 4.0 * v * (1.0 - v)
    for _ in range(n):
        v = 4.0 * v * (1.0 - v)
        out.append("%.6f" % v)
    return out


def main():
    kind, n = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    if kind == "lorenz":
        rows = lorenz(n)
    elif kind == "logistic":
        rows = logistic(n)
    elif kind == "noise":
        rows = ["%.6f" % rng.random() for _ in range(n)]
    elif kind == "noise2":
        rows = ["%.6f\t%.6f" % (rng.random(), rng.random()) for _ in range(n)]
    else:
        sys.exit("unknown kind " + kind)
    sys.stdout.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
