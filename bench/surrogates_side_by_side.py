#!/usr/bin/env python3
"""Surrogate generation of rp's module beside pyunicorn's, whole-process figures.

Run each part as its own process and alternate them (the machine may be shared):

    OMP_NUM_THREADS=2 PYTHONPATH=build/python python3 bench/surrogates_side_by_side.py rp iaaft
    OMP_NUM_THREADS=2 /tmp/pyu/bin/python bench/surrogates_side_by_side.py pyunicorn iaaft

The series is an AR(2) process of N = 10^4 samples (seed 3); 99 surrogates. pyunicorn's
refined AAFT runs a fixed number of rounds: it is given the most rounds rp's IAAFT took for
this series (printed by the rp part), so both do about the same work. Twin surrogates are
timed on N = 2000 (pyunicorn builds the full recurrence matrix).
"""
import sys
import time

import numpy as np


def series(n):
    rng = np.random.default_rng(3)
    x = np.zeros(n)
    e = rng.standard_normal(n)
    for i in range(2, n):
        x[i] = 1.6 * x[i - 1] - 0.8 * x[i - 2] + e[i]
    return x


def main():
    who, method = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 77
    n = 10000 if method != "twin" else 2000
    x = series(n)
    start = time.perf_counter()
    if who == "rp":
        import rp
        if method == "twin":
            s = rp.surrogates(x, method="twin", n=99, m=3, t=2, e=1.5, threads=2)
        else:
            r = rp._rp.surrogate_series(x.astype(np.float32), 1, 0, 1, 1, 1.0, 2,
                                        {"iaaft": 3, "aaft": 2, "ft": 1}[method], 99, 1)
            s = r["series"]
            print("iaaft rounds (most):", r["iaaft_iterations"])
    else:
        from pyunicorn.timeseries import Surrogates
        data = np.tile(x, (99, 1))
        sur = Surrogates(data, silence_level=3)
        if method == "iaaft":
            s = sur.refined_AAFT_surrogates(rounds)
        elif method == "aaft":
            s = sur.AAFT_surrogates()
        elif method == "ft":
            s = sur.correlated_noise_surrogates()
        else:
            from pyunicorn.timeseries import Surrogates as S
            s = S(x.reshape(1, -1), silence_level=3)
            s = [s.twin_surrogates(3, 2, 1.5, min_dist=0) for _ in range(99)]
    print("%s %s: %.3f s, %s" % (who, method, time.perf_counter() - start, np.shape(s)))


if __name__ == "__main__":
    main()
