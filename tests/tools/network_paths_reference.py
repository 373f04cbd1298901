#!/usr/bin/env python3
"""The path measures of a graph by networkx and igraph, for network_paths_test:
network_paths_reference.py EDGES. EDGES holds "n" on its first line, then one "i j" line per edge.

Prints "summary PAIRS LENGTH_SUM DIAMETER" (unordered connected pairs of distinct nodes), then per
node "node V NX_CLOSENESS NX_BETWEENNESS IG_CLOSENESS IG_BETWEENNESS" with the floats in hex:
networkx's closeness_centrality(G) and betweenness_centrality(G) with their defaults, igraph's
closeness() and betweenness(directed=False) ("nan" where igraph gives NaN).
"""
import sys

import igraph
import networkx as nx


def main():
    with open(sys.argv[1]) as f:
        n = int(f.readline())
        edges = [tuple(map(int, line.split())) for line in f if line.strip()]
    g = nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(edges)
    pairs = length = diameter = 0
    for s, lengths in nx.all_pairs_shortest_path_length(g):
        for t, d in lengths.items():
            if t > s:
                pairs += 1
                length += d
                diameter = max(diameter, d)
    print("summary %d %d %d" % (pairs, length, diameter))
    closeness = nx.closeness_centrality(g)
    betweenness = nx.betweenness_centrality(g)
    ig = igraph.Graph(n=n, edges=edges, directed=False)
    ig_closeness = ig.closeness()
    ig_betweenness = ig.betweenness(directed=False)
    for v in range(n):
        print("node %d %s %s %s %s" % (v, float(closeness[v]).hex(), float(betweenness[v]).hex(),
                                       float(ig_closeness[v]).hex(),
                                       float(ig_betweenness[v]).hex()))


if __name__ == "__main__":
    main()
