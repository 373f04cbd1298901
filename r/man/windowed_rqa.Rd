\name{windowed_rqa}
\alias{windowed_rqa}
\title{RQA of windows sliding along the main diagonal}
\description{
  The RQA measures of windows along the main diagonal of one recurrence plot. The series is
  embedded once; window \code{k} (from 0) is the \code{window} x \code{window} sub-plot of the
  embedded vectors \code{k * step + 1} to \code{k * step + window}, and the last window ends at
  or before the last vector. Every measure is computed on each window with the same \code{m},
  \code{t}, \code{w}, \code{l_min}, \code{v_min}, \code{norm} and \code{kind}. The rows are those
  of the command line's \code{--window WINDOW --step STEP -o results.txt} (with \code{--rr} or
  \code{--thresholds} when \code{rr} or \code{thresholds} is given).
}
\usage{
windowed_rqa(x, window, step = window, y = NULL, kind = "rp", m = 1, t = 1, e = 1,
             w = 1, l_min = 2, v_min = 2, norm = "euclidean", rr = NULL,
             thresholds = NULL, threads = NULL, e_scale = NULL,
             cross_lines = "every", border = "none", skeleton = FALSE)
}
\arguments{
  \item{x}{the series, as for \code{\link{rqa}}.}
  \item{window}{embedded vectors per window, 1 to nvec (nvec = samples - (m - 1) * t).}
  \item{step}{embedded vectors from one window's start to the next (>= 1); by default
    \code{window} (windows side by side).}
  \item{rr}{each window gets its own threshold for this recurrence rate (see \code{\link{rqa}}).}
  \item{thresholds}{every window is analysed at each of these thresholds: window after window,
    the thresholds in their order within each.}
  \item{e_scale}{\code{e} and \code{thresholds} in units of the whole series (see
    \code{\link{rqa}}): one scale, of the whole plot, for every window.}
  \item{y, kind, m, t, e, w, l_min, v_min, norm, threads, cross_lines, border, skeleton}{as for \code{\link{rqa}}; \code{e} is
    ignored with \code{rr} or \code{thresholds}.}
}
\value{
  A data frame with one row per window (and threshold) and the columns
  \item{start, end}{the first and last embedded vector of the window (from 1, as the command
    line's sweep rows have them).}
  \item{e}{the threshold of the row in single precision (given, or chosen for \code{rr}; 0.001
    under order patterns; negative for a distance plot).}
  and the 19 measures under the names of \code{\link{rqa}}, \code{rr} to \code{f_min}, in the
  results file's column order. The attribute \code{"nvec"} holds the number of embedded
  vectors of the whole series.
}
\seealso{\code{\link{rqa}}}
\examples{
x <- sin(seq(0, 200, by = 0.1) * (1 + seq(0, 1, length.out = 2001)))
d <- windowed_rqa(x, window = 400, step = 200, m = 3, t = 4, rr = 0.05, threads = 1)
d[, c("start", "end", "e", "det", "lam")]
}
