#!/usr/bin/python3
"""Draws measures over the windows of a windowed rp run, from its results file.

    plot_windows.py results.txt picture.png [title] [--measures DET,LAM,...] [--delimiter D]

The results file is the -o file of a run with --window, written with any -d delimiter (read
from its header): a header "#start<d>end<d>e<d>RR<d>DET..." and one row per window. Each
measure gets its own panel over the window's middle embedded vector. Uses rpqa.plot_windows:
the installed package rpqa (pip install 'rpqa[plot]'), or else the one in build/python.
"""
import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")

try:
    import rpqa
except ImportError:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                    "python"))
    import rpqa


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="results file of a windowed run (-o)")
    parser.add_argument("picture", help="picture to write (.png, .pdf, .svg)")
    parser.add_argument("title", nargs="?", default="", help="title above the top panel")
    parser.add_argument("--measures", default="DET,LAM",
                        help="comma-separated columns of the results file (default DET,LAM)")
    parser.add_argument("--delimiter", default=None,
                        help="the file's -d text, if its header does not tell it")
    args = parser.parse_args()
    axes = rpqa.plot_windows(args.results, measures=args.measures.split(","),
                             title=args.title or None, delimiter=args.delimiter)
    axes[0].figure.savefig(args.picture, dpi=100)


if __name__ == "__main__":
    main()
