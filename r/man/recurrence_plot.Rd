\name{recurrence_plot}
\alias{recurrence_plot}
\title{The points of a recurrence plot}
\description{
  The recurrence points of a recurrence, cross or joint recurrence plot as a data frame of row
  and column numbers. Column \code{k} stands for embedded vector \code{k} of \code{x}; row
  \code{i} for vector \code{i} of \code{x} (\code{kind = "rp"}), of \code{y} (\code{"crp"}), or
  of both (\code{"jrp"}). Points inside the Theiler window are left out. The points are those of
  the command line's ASCII file \code{-r}, in its order: column by column, by increasing row
  within a column.
}
\usage{
recurrence_plot(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1,
                norm = "euclidean", threads = NULL, max_points = 1e8)
}
\arguments{
  \item{x, y, kind, m, t, e, w, norm, threads}{as for \code{\link{rqa}}. A negative \code{e}
    asks for a distance plot: every pair outside the Theiler window with its distance.}
  \item{max_points}{the most points collected: a plot estimated to hold more is refused with
    an error naming the points and their memory, before anything is allocated (the command
    line's \code{--max-points}, the Python module's \code{max_points=}).}
}
\value{
  A data frame with the columns \code{row} and \code{col} (numbered from 1), and for a distance
  plot \code{value}, the distance in single precision. (The \code{-r} file leaves out the pairs
  at distance 0; this data frame keeps them.) The attribute \code{"nvec"} holds the side of the
  plot. The memory taken is about 40 bytes per point while they are collected: for long series
  with many points use \code{\link{rqa}}.
}
\seealso{\code{\link{rqa}}}
\examples{
x <- sin(seq(0, 30, by = 0.1))
p <- recurrence_plot(x, m = 2, t = 5, e = 0.1, threads = 1)
head(p)
plot(p$col, p$row, pch = ".", asp = 1, xlab = "vector", ylab = "vector")
}
