#!/usr/bin/env python3
"""Recurrence plot and RQA of the Lorenz x component from Python, pictures with matplotlib.

    python3 examples/python_example.py [output folder]        (rpqa installed with pip)
    PYTHONPATH=build/python python3 examples/python_example.py [output folder]

Writes lorenz_rp.png (the recurrence plot beside the series), lorenz_distance.png (the
distance plot, in the series' time units) and lorenz_hist_l.png (the diagonal line lengths)
into the output folder (default: the current one) and prints the RQA measures.
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import rpqa

here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1] if len(sys.argv) > 1 else "."

# 3000 samples of the x component of the Lorenz system, one per line.
x = np.loadtxt(os.path.join(here, "lorenz_x.txt"))
params = dict(m=3, t=5, e=1.5)  # embedding dimension, delay (samples), threshold

# The 19 RQA measures and the line-length histograms (the CLI's -o, -p and -q files).
r = rpqa.rqa(x, **params)
for name, value in r.as_dict().items():
    print("%-8s %.6g" % (name, value))

# The recurrence points: row and column of each, counted from 0.
rows, cols = rpqa.recurrence_plot(x, **params)

# The first 600 vectors drawn, one pixel per pair, the series beside the plot.
n = 600
first = x[:n + (params["m"] - 1) * params["t"]]
ax = rpqa.plot(first, **params, series=True, title="Lorenz x")
ax.figure.savefig(os.path.join(out, "lorenz_rp.png"), dpi=80)

# The distances themselves (a negative e), the axes in the system's time: a sample every 0.05.
ax = rpqa.plot(first, m=3, t=5, e=-1, time=0.05, title="Lorenz x")
ax.figure.savefig(os.path.join(out, "lorenz_distance.png"), dpi=80)

# hist_l[l] counts the diagonal lines of length l (each off-diagonal line twice).
lengths = np.arange(1, r.l_max + 1)
fig, ax = plt.subplots(figsize=(6, 3))
ax.bar(lengths, r.hist_l[1:r.l_max + 1], width=1.0, color="tab:blue")
ax.set_yscale("log")
ax.set_xlabel("diagonal line length (samples)")
ax.set_ylabel("number of lines")
ax.set_title("Diagonal lines: L = %.2f, L_max = %d" % (r.l, r.l_max))
fig.tight_layout()
fig.savefig(os.path.join(out, "lorenz_hist_l.png"), dpi=80)
print("wrote lorenz_rp.png, lorenz_distance.png and lorenz_hist_l.png into", os.path.abspath(out))
