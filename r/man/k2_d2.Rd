\name{k2_d2}
\alias{k2_d2}
\title{Correlation-sum slopes, K2 and D2 of a recurrence plot}
\description{
  The estimates of the second-order Renyi entropy K2 and the correlation dimension D2 from the
  plot's scans at a ladder of thresholds, with the text the command line's \code{--k2} prints
  after the RQA block (\code{rp -i x.txt -m M -t T -e E -w W --k2}): the same numbers.
}
\usage{
k2_d2(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1, norm = "euclidean",
      rr = NULL, threads = NULL)
}
\arguments{
  \item{x, y, kind, m, t, w, norm, rr, threads}{as for \code{\link{rqa}}.}
  \item{e}{threshold (>= 0): the top of the ladder of thresholds.}
}
\value{
  A named list:
  \item{text}{the lines \code{--k2} prints, each ended by a line end.}
  \item{thresholds}{the thresholds of the slopes.}
  \item{slopes}{the slope at each threshold.}
  \item{k2, d2}{the estimates.}
}
\seealso{\code{\link{rqa}}}
\examples{
x <- sin(seq(0, 60, by = 0.1)) + 0.01 * cos(seq(0, 600, by = 1))
r <- k2_d2(x, m = 3, t = 5, e = 0.5, threads = 1)
c(K2 = r$k2, D2 = r$d2)
}
