#!/usr/bin/python3
"""Draws a series and the local clustering coefficient of its recurrence network's nodes.

    plot_network.py series.txt nodes.txt picture.png [title]

nodes.txt is the --network-nodes file of one rp run (node k is embedded vector k, drawn at
sample k): its local_clustering column is drawn under the series.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def main():
    series, nodes, picture = sys.argv[1:4]
    title = sys.argv[4] if len(sys.argv) > 4 else ""
    x = np.loadtxt(series)
    with open(nodes) as f:
        head = f.readline().rstrip("\n").split("\t")
        rows = [line.rstrip("\n").split("\t") for line in f]
    node = np.array([int(r[head.index("node")]) for r in rows]) - 1
    local = np.array([float(r[head.index("local_clustering")]) for r in rows])
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 4.5), sharex=True)
    top.plot(np.arange(len(x)), x, ",", color="k")
    top.set_ylabel("x")
    if title:
        top.set_title(title, fontsize=9)
    bottom.plot(node, local, ".", markersize=1.5, color="tab:blue")
    bottom.set_ylabel("local clustering")
    bottom.set_xlabel("sample (node)")
    bottom.set_ylim(0, 1.05)
    fig.tight_layout()
    fig.savefig(picture, dpi=110)


if __name__ == "__main__":
    main()
