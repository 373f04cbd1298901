#!/usr/bin/python3
"""Draws DET and LAM over the windows of a windowed rp run from its results file.

    plot_windows.py results.txt picture.png [title]

The results file is the -o file of a run with --window: a header "#start end e RR DET ..."
and one row per window. The x axis is the window's middle embedded vector. Needs matplotlib
(Debian: python3-matplotlib).
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").lstrip("#").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]
    return rows


def main():
    rows = read_rows(sys.argv[1])
    title = sys.argv[3] if len(sys.argv) > 3 else ""
    mid = [(int(r["start"]) + int(r["end"])) / 2 for r in rows]
    fig, ax = plt.subplots(figsize=(8, 3.2), dpi=100)
    ax.plot(mid, [float(r["DET"]) for r in rows], label="DET", lw=1.2)
    ax.plot(mid, [float(r["LAM"]) for r in rows], label="LAM", lw=1.2)
    ax.set_xlabel("embedded vector (middle of the window)")
    ax.set_ylim(0, 1.02)
    ax.legend(loc="lower right")
    if title:
        ax.set_title(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(sys.argv[2])


if __name__ == "__main__":
    main()
