#!/usr/bin/python3
"""Draws lacunarity curves from rp --lacunarity files, one line per file, on log-log axes.

    plot_lacunarity.py picture.png "label=file" ["label=file" ...]

Each file is the output of a run without --window: a header "#s<TAB>boxes<TAB>..." and one
row per box size, the lacunarity in the last column.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    fig, ax = plt.subplots(figsize=(6.4, 4.2), dpi=100)
    for item in sys.argv[2:]:
        label, path = item.rsplit("=", 1)
        rows = np.loadtxt(path, comments="#", ndmin=2)
        ax.loglog(rows[:, 0], rows[:, -1], marker="o", label=label)
    ax.set_xlabel("box side s (embedded vectors)")
    ax.set_ylabel("lacunarity  <M²> / <M>²")
    ax.set_title("Recurrence lacunarity, m = 3, t = 2, RR = 5 %")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(sys.argv[1])


if __name__ == "__main__":
    main()
