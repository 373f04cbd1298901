#!/usr/bin/python3
"""Every recurrence network measure of `rp --network --network-nodes` in python-igraph, for the
side-by-side benchmark: network_igraph_all.py EDGES.npy N [paths|nopaths].

EDGES.npy holds the edges as an int array of shape (edges, 2) (bench/network_side_by_side.sh
writes it with rpqa.network(...).edges()). Loading it and building the graph are part of the
time. Prints the time of each step, the figures (to compare with rp's row) and the peak RSS.
"""
import resource
import sys
import time

import numpy as np
import igraph


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    paths = len(sys.argv) < 4 or sys.argv[3] == "paths"
    t0 = time.perf_counter()
    edges = np.load(path)
    g = igraph.Graph(n=n, edges=edges, directed=False)
    steps = [("build", time.perf_counter())]
    degree = g.degree()
    local = g.transitivity_local_undirected(mode="zero")
    figures = {
        "edges": g.ecount(),
        "max_degree": max(degree),
        "global_clustering": sum(local) / n,
        "transitivity": g.transitivity_undirected(),
        "assortativity": g.assortativity_degree(directed=False),
    }
    parts = g.connected_components()
    figures["components"] = len(parts)
    figures["largest_component"] = max(parts.sizes())
    steps.append(("degrees, clustering, transitivity, assortativity, components",
                  time.perf_counter()))
    if paths:
        figures["average_path_length"] = g.average_path_length(directed=False, unconn=True)
        figures["diameter"] = g.diameter(directed=False, unconn=True)
        g.closeness()
        g.betweenness(directed=False)
        steps.append(("path length, diameter, closeness, betweenness", time.perf_counter()))
    last = t0
    for name, at in steps:
        print("%s: %.2f s" % (name, at - last))
        last = at
    print("total %.2f s, peak RSS %.0f MB" % (last - t0,
          resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
    for k, v in figures.items():
        print("%s\t%r" % (k, v))


if __name__ == "__main__":
    main()
