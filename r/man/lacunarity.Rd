\name{lacunarity}
\alias{lacunarity}
\title{Gliding-box lacunarity of a recurrence plot}
\description{
  How unevenly the recurrences fill the plot, box size by box size: a box of \code{s} x
  \code{s} pairs takes every one of the \eqn{(n - s + 1)^2} positions on a plot of \eqn{n}
  embedded vectors, \eqn{M} counts the recurrences in it (the pairs of the Theiler window are
  none), and the lacunarity is \eqn{\Lambda(s) = \langle M^2 \rangle / \langle M \rangle^2}
  (the gliding box of Allain and Cloitre, 1991). The rows are those of the command line's
  \code{--lacunarity FILE --box-sizes LIST}, with \code{window} and \code{step} those of
  \code{--window} and \code{--step}. The plot is never held: memory grows with \eqn{n}.
}
\usage{
lacunarity(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1, norm = "euclidean",
           box_sizes = NULL, window = NULL, step = NULL, rr = NULL, threads = NULL)
}
\arguments{
  \item{x, y, kind, m, t, w, norm, threads}{as for \code{\link{rqa}}.}
  \item{e}{threshold (>= 0; a distance plot has no recurrences to count).}
  \item{box_sizes}{box sides, whole numbers from 1 to \eqn{n}; \code{NULL}: 2, 4, 8, \dots up to
    a tenth of \eqn{n} (an error below 20 vectors).}
  \item{window, step}{one curve per window of \code{window} embedded vectors along the main
    diagonal, \code{step} apart (default: \code{window}); \code{NULL}: the whole plot.}
  \item{rr}{a fixed recurrence rate: the threshold chosen as \code{\link{rqa}} chooses it (not
    with \code{window}).}
}
\value{
  A data frame with one row per box size (per window, in turn, with \code{window}):
  \item{start, end}{(with \code{window} only) the window's first and last embedded vector,
    1-based.}
  \item{s}{the box side.}
  \item{boxes}{the box positions, \eqn{(n - s + 1)^2}.}
  \item{sum_m, sum_m2}{the exact sums of \eqn{M} and \eqn{M^2} over all positions, as character
    strings of decimal digits (they pass the 53 bits of a double).}
  \item{mean_m}{\eqn{\langle M \rangle}, \code{sum_m / boxes}.}
  \item{lacunarity}{\eqn{\Lambda(s)} = \code{boxes * sum_m2 / sum_m^2}; \code{NaN} for a plot
    without recurrences.}
}
\seealso{\code{\link{rqa}}, \code{\link{k2_d2}}}
\examples{
x <- sin(seq(0, 60, by = 0.1))
lacunarity(x, m = 3, t = 5, e = 0.2, threads = 1)[, c("s", "lacunarity")]
}
