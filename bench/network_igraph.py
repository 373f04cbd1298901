#!/usr/bin/env python3
"""The path measures of a graph in python-igraph, for the side-by-side benchmark:
network_igraph.py EDGES [betweenness|closeness|paths|all]. EDGES is network_graph.py's output.
Reading the file and building the graph are part of the time, as they are for the other side.
Each phase prints its wall and CPU seconds.
"""
import sys
import time

import igraph


class phases:
    def __init__(self):
        self.wall, self.cpu = time.perf_counter(), time.process_time()

    def lap(self):
        wall, cpu = time.perf_counter(), time.process_time()
        text = "%.3f s wall, %.3f s CPU" % (wall - self.wall, cpu - self.cpu)
        self.wall, self.cpu = wall, cpu
        return text


def main():
    what = sys.argv[2] if len(sys.argv) > 2 else "all"
    t = phases()
    with open(sys.argv[1]) as f:
        n = int(f.readline())
        edges = [tuple(map(int, line.split())) for line in f]
    g = igraph.Graph(n=n, edges=edges, directed=False)
    print("build: %s (%d nodes, %d edges)" % (t.lap(), g.vcount(), g.ecount()), flush=True)
    if what in ("betweenness", "all"):
        b = g.betweenness(directed=False)
        print("betweenness: %s (sum %.6g)" % (t.lap(), sum(b)), flush=True)
    if what in ("closeness", "all"):
        g.closeness()
        print("closeness: %s" % t.lap(), flush=True)
    if what in ("paths", "all"):
        apl = g.average_path_length(directed=False, unconn=True)
        print("average path length: %s (%.10f)" % (t.lap(), apl), flush=True)
        d = g.diameter(directed=False, unconn=True)
        print("diameter: %s (%d)" % (t.lap(), d), flush=True)


if __name__ == "__main__":
    main()
