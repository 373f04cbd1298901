#!/usr/bin/env python3
"""Writes the example series of this folder. Standard library only; run once from anywhere:

    python3 examples/make_examples.py

Every series is deterministic, so running it again gives the same files byte for byte.
"""

import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, values):
    # 10 significant digits: more than a float needs to come back unchanged.
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        for v in values:
            f.write("%.10g\n" % v)


def lorenz(n, dt=0.01, every=5, transient=2000):
    """Lorenz system (sigma 10, rho 28, beta 8/3) by classic Runge-Kutta, sampled every
    `every` steps after `transient` steps; returns the x and y components."""
    sigma, rho, beta = 10.0, 28.0, 8.0 / 3.0

    def f(s):
        x, y, z = s
        return (sigma * (y - x), x * (rho - z) - y, x * y - beta * z)

    def step(s):
        k1 = f(s)
        k2 = f([s[i] + 0.5 * dt * k1[i] for i in range(3)])
        k3 = f([s[i] + 0.5 * dt * k2[i] for i in range(3)])
        k4 = f([s[i] + dt * k3[i] for i in range(3)])
        return [s[i] + dt / 6.0 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) for i in range(3)]

    s = [1.0, 1.0, 1.0]
    for _ in range(transient):
        s = step(s)
    xs, ys = [], []
    for _ in range(n):
        for _ in range(every):
            s = step(s)
        xs.append(s[0])
        ys.append(s[1])
    return xs, ys


def logistic(n, r=4.0, x=0.4, transient=100):
    out = []
    for i in range(transient + n):
        x = r * x * (1.0 - x)
        if i >= transient:
            out.append(x)
    return out


def main():
    xs, ys = lorenz(3000)
    write("lorenz_x.txt", xs)
    write("lorenz_y.txt", ys)
    write("logistic.txt", logistic(1000))
    write("sine.txt", [math.sin(2.0 * math.pi * i / 50.0) for i in range(1000)])
    rng = random.Random(20060309)
    write("noise.txt", [rng.gauss(0.0, 1.0) for _ in range(1000)])


if __name__ == "__main__":
    main()
