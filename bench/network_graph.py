#!/usr/bin/env python3
"""A recurrence network for the path-measure benchmark: network_graph.py N RR SEED > edges.

The x component of the Roessler system (a = b = 0.25, c = 4, sampled every 0.05, RK4 with ten
inner steps, the first 1000 samples dropped), embedded with m = 3, tau = 6; two vectors are
linked when their Euclidean distance is below the RR quantile of the distances (estimated from a
sample of pairs), self-pairs excluded. Writes "N" on the first line, then one "i j" line (i < j)
per edge.
"""
import sys

import numpy as np


def roessler_x(n, seed):
    rng = np.random.default_rng(seed)
    s = np.array([1.0, 1.0, 1.0]) + rng.uniform(-0.5, 0.5, 3)
    a = b = 0.25
    c = 4.0
    h = 0.005

    def f(s):
        x, y, z = s
        return np.array([-y - z, x + a * y, b + z * (x - c)])

    out = np.empty(n)
    for i in range(1000 + n):
        for _ in range(10):
            k1 = f(s)
            k2 = f(s + h / 2 * k1)
            k3 = f(s + h / 2 * k2)
            k4 = f(s + h * k3)
            s = s + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
        if i >= 1000:
            out[i - 1000] = s[0]
    return out


def main():
    n, rr, seed = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    m, tau = 3, 6
    x = roessler_x(n + (m - 1) * tau, seed)
    v = np.stack([x[k * tau:k * tau + n] for k in range(m)], axis=1)
    rng = np.random.default_rng(seed + 1)
    i = rng.integers(0, n, 200000)
    j = rng.integers(0, n, 200000)
    keep = i != j
    e = np.quantile(np.linalg.norm(v[i[keep]] - v[j[keep]], axis=1), rr)
    out = sys.stdout
    out.write("%d\n" % n)
    block = 1000
    for start in range(0, n, block):
        rows = v[start:start + block]
        d = np.sqrt(((rows[:, None, :] - v[None, :, :]) ** 2).sum(axis=2))
        ii, jj = np.nonzero(d < e)
        ii = ii + start
        sel = ii < jj
        np.savetxt(out, np.stack([ii[sel], jj[sel]], axis=1), fmt="%d")


if __name__ == "__main__":
    main()
