#!/usr/bin/env python3
"""The path measures of a graph in python-igraph, for the side-by-side benchmark:
network_igraph.py EDGES [betweenness|closeness|paths|all]. EDGES is network_graph.py's output.
Reading the file and building the graph are part of the time, as they are for the other side.
"""
import sys
import time

import igraph


def main():
    what = sys.argv[2] if len(sys.argv) > 2 else "all"
    t0 = time.perf_counter()
    with open(sys.argv[1]) as f:
        n = int(f.readline())
        edges = [tuple(map(int, line.split())) for line in f]
    g = igraph.Graph(n=n, edges=edges, directed=False)
    t1 = time.perf_counter()
    print("build %.3f s (%d nodes, %d edges)" % (t1 - t0, g.vcount(), g.ecount()), flush=True)
    if what in ("betweenness", "all"):
        b = g.betweenness(directed=False)
        t2 = time.perf_counter()
        print("betweenness %.3f s (sum %.6g)" % (t2 - t1, sum(b)), flush=True)
        t1 = t2
    if what in ("closeness", "all"):
        c = g.closeness()
        t2 = time.perf_counter()
        print("closeness %.3f s" % (t2 - t1), flush=True)
        t1 = t2
    if what in ("paths", "all"):
        apl = g.average_path_length(directed=False, unconn=True)
        t2 = time.perf_counter()
        d = g.diameter(directed=False, unconn=True)
        t3 = time.perf_counter()
        print("average path length %.3f s (%.10f), diameter %.3f s (%d)"
              % (t2 - t1, apl, t3 - t2, d), flush=True)
    print("total %.3f s" % (time.perf_counter() - t0))


if __name__ == "__main__":
    main()
