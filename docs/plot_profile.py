#!/usr/bin/python3
"""Draws a diagonal-wise recurrence profile from an rp --profile file: RR and DET against the lag.

    plot_profile.py picture.png profile.txt [title]

The file is the output of a run without --window: a header "#lag<TAB>pairs<TAB>RR<TAB>DET..."
and one row per lag.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rows = np.genfromtxt(sys.argv[2], comments="#", ndmin=2)  # ("nan" reads as NaN)
    lag, rr, det = rows[:, 0], rows[:, 2], rows[:, 3]
    best = lag[np.nanargmax(rr)]
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(6.4, 4.8), dpi=100)
    top.plot(lag, rr, marker="o", markersize=3)
    top.axvline(best, color="grey", linestyle=":", linewidth=1)
    top.annotate("largest RR at lag %+d" % best, (best, np.nanmax(rr)), xytext=(8, -4),
                 textcoords="offset points", va="top")
    top.set_ylabel("RR of the diagonal")
    bottom.plot(lag, det, marker="o", markersize=3, color="tab:orange")
    bottom.set_ylabel("DET of the diagonal")
    bottom.set_xlabel("lag τ (pairs: vector i of x, vector i + τ of y)")
    if len(sys.argv) > 3:
        top.set_title(sys.argv[3], fontsize=10)
    for ax in (top, bottom):
        ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(sys.argv[1])


if __name__ == "__main__":
    main()
