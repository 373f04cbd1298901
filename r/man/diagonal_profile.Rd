\name{diagonal_profile}
\alias{diagonal_profile}
\title{Recurrence rate, DET, L and L_max of each diagonal of a recurrence plot}
\description{
  The diagonal at lag \eqn{\tau} holds the pairs (vector \eqn{i} of \code{x}, vector
  \eqn{i + \tau} of \code{y}); for a recurrence plot (and a joint one) \eqn{\tau} and
  \eqn{-\tau} agree. The rows are those of the command line's \code{--profile FILE --lags W},
  one per lag \eqn{-W \dots W}; with \code{window} and \code{step} those of \code{--window} and
  \code{--step}. An anti-phase coupling shows as the profile of \code{x} against \code{-y}.
}
\usage{
diagonal_profile(x, y = NULL, kind = NULL, m = 1, t = 1, e = 1, w = 1, l_min = 2,
                 norm = "euclidean", lags = NULL, window = NULL, step = NULL, rr = NULL,
                 threads = NULL)
}
\arguments{
  \item{x, y, m, t, w, l_min, norm, threads}{as for \code{\link{rqa}}.}
  \item{kind}{\code{"rp"}, \code{"crp"} or \code{"jrp"}; \code{NULL}: \code{"crp"} when
    \code{y} is given, else \code{"rp"}.}
  \item{e}{threshold (>= 0; a distance plot has no recurrences to count).}
  \item{lags}{W, 0 to n - 1 (n: the embedded vectors of the plot or window); \code{NULL}:
    n / 10, at least 1.}
  \item{window, step}{one profile per window of \code{window} embedded vectors along the main
    diagonal, \code{step} apart (default: \code{window}); \code{NULL}: the whole plot.}
  \item{rr}{a fixed recurrence rate: the threshold chosen as \code{\link{rqa}} chooses it (not
    with \code{window}).}
}
\value{
  A data frame with one row per lag (per window, in turn, with \code{window}):
  \item{start, end}{(with \code{window} only) the window's first and last embedded vector,
    1-based.}
  \item{lag}{the lag \eqn{\tau}, row minus column.}
  \item{pairs}{the pairs on the diagonal that are counted (none in the Theiler window).}
  \item{rr}{recurrences / pairs; \code{NaN} without pairs.}
  \item{det}{the share of the recurrences on lines of at least \code{l_min}.}
  \item{l}{the mean length of those lines.}
  \item{l_max}{the longest line, of any length; 0 without recurrences.}
  The attribute \code{"lags"} holds W.
}
\seealso{\code{\link{rqa}}}
\examples{
x <- sin(seq(0, 60, by = 0.1))
d <- diagonal_profile(x, -x, m = 3, t = 5, e = 0.2, lags = 40, threads = 1)
d[which.max(d$rr), ]
}
