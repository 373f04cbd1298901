#!/usr/bin/python3
"""Draws the two curves of an embedding estimate from the file of --estimate-embedding.

    plot_embedding.py estimate.txt picture.png [title]

The file holds two tab-separated tables with header rows, parted by an empty line: delays
(column, t, MI, ACF) and dimensions (column, t, m, FNN, E1, E2). The left panel shows the
mutual information and the autocorrelation over the delay, with the chosen delay marked; the
right one the false nearest neighbours, E1 and E2 over the dimension. Only the first column of
the data is drawn. Needs matplotlib (Debian: python3-matplotlib).
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_tables(path):
    with open(path) as f:
        blocks = f.read().strip("\n").split("\n\n")
    tables = []
    for block in blocks:
        lines = block.split("\n")
        header = lines[0].split("\t")
        rows = [dict(zip(header, line.split("\t"))) for line in lines[1:]]
        tables.append([r for r in rows if r["column"] == "1"])
    return tables


def main():
    delays, dims = read_tables(sys.argv[1])
    title = sys.argv[3] if len(sys.argv) > 3 else ""
    t = [int(r["t"]) for r in delays]
    chosen = int(dims[0]["t"])
    m = [int(r["m"]) for r in dims]
    fig, (left, right) = plt.subplots(1, 2, figsize=(9, 3.4), dpi=100)
    left.plot(t, [float(r["MI"]) for r in delays], label="mutual information (nats)", lw=1.2)
    left.plot(t, [float(r["ACF"]) for r in delays], label="autocorrelation", lw=1.2)
    left.axvline(chosen, color="grey", ls=":", lw=1)
    left.axhline(0, color="black", lw=0.5)
    left.set_xlabel("delay t (samples); dotted: the chosen t = %d" % chosen)
    left.legend(loc="upper right", fontsize=8)
    right.plot(m, [float(r["FNN"]) for r in dims], "o-", label="false nearest neighbours",
               lw=1.2, ms=3)
    right.plot(m, [float(r["E1"]) for r in dims], "s-", label="Cao's E1", lw=1.2, ms=3)
    right.plot(m, [float(r["E2"]) for r in dims], "^-", label="Cao's E2", lw=1.2, ms=3)
    right.axhline(0.01, color="grey", ls=":", lw=1)
    right.set_xlabel("dimension m (at t = %d); dotted: 1 %%" % chosen)
    right.set_xticks(m)
    right.legend(loc="center right", fontsize=8)
    if title:
        fig.suptitle(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(sys.argv[2])


if __name__ == "__main__":
    main()
