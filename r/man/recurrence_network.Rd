\name{recurrence_network}
\alias{recurrence_network}
\title{The recurrence network of a plot and its measures}
\description{
  The embedded vectors are the nodes, the recurrences the edges (never a self-loop; the pairs
  of the Theiler window are no edges). \code{kind = "rp"} gives the recurrence network,
  \code{"jrp"} the joint recurrence network of \code{x} and \code{y};
  \code{inter_system = TRUE} (with \code{y}) the inter-system recurrence network of 2 nvec
  nodes: the vectors of \code{x}, then those of \code{y}, joined within each by its recurrence
  plot and across by the cross recurrence plot. A cross plot alone is no network (an error).
  The numbers are those of the command line's \code{--network FILE --network-nodes FILE
  [--inter-system]}.
}
\usage{
recurrence_network(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1,
                   norm = "euclidean", inter_system = FALSE, paths = TRUE,
                   edges = FALSE, max_matrix_bytes = NULL, threads = NULL)
}
\arguments{
  \item{x, y, kind, m, t, e, w, norm, threads}{as for \code{\link{rqa}}.}
  \item{inter_system}{\code{TRUE}: the inter-system network of \code{x} and \code{y}.}
  \item{paths}{\code{FALSE} leaves out the path measures (average path length, diameter,
    closeness, betweenness: a breadth-first search from every node, by far the slowest part),
    as \code{--network-paths no} does.}
  \item{edges}{\code{TRUE} adds the list of edges.}
  \item{max_matrix_bytes}{the largest adjacency (a bit matrix of nodes^2 bits, 1.25 GB at
    10^5 nodes) to build; \code{NULL}: as much as this process can take. Beyond it only the
    degree figures are taken, from the scan alone, with a warning.}
}
\value{
  A named list:
  \item{matrix}{\code{FALSE} when the adjacency was not built: only \code{degree},
    \code{nodes}, \code{n_edges}, \code{edge_density}, \code{mean_degree}, \code{max_degree},
    \code{assortativity} and \code{cross_edge_density} hold numbers, the others \code{NaN}.}
  \item{nvec}{embedded vectors of each series.}
  \item{nodes, n_edges}{nodes and edges.}
  \item{edge_density, mean_degree, max_degree, assortativity, global_clustering,
    transitivity, components, largest_component, average_path_length, diameter}{the columns of
    the \code{--network} file (the path figures \code{NaN} with \code{paths = FALSE}).}
  \item{cross_edge_density, cross_transitivity_xy, cross_transitivity_yx,
    cross_global_clustering_xy, cross_global_clustering_yx}{with \code{inter_system} only.}
  \item{degree, local_clustering, closeness, betweenness}{one value per node, the columns of
    the \code{--network-nodes} file (closeness and betweenness with \code{paths} only).}
  \item{e}{the threshold in single precision.}
  \item{edge_list}{with \code{edges = TRUE} and the matrix built: a data frame of the edges'
    ends \code{from < to}, 1-based node numbers, sorted.}
}
\seealso{\code{\link{recurrence_plot}}}
\examples{
x <- sin(seq(0, 30, by = 0.1))
net <- recurrence_network(x, m = 2, t = 5, e = 0.3, threads = 1)
c(net$transitivity, net$average_path_length)
}
