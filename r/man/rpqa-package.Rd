\name{rpqa-package}
\alias{rpqa-package}
\alias{rpqa}
\docType{package}
\title{Recurrence plots and RQA with the engine of the rp program}
\description{
  \code{\link{rqa}} computes the 19 RQA measures and the line length histograms of a
  recurrence, cross or joint recurrence plot, \code{\link{windowed_rqa}} the measures of windows
  along its main diagonal, \code{\link{recurrence_plot}} its points,
  \code{\link{recurrence_network}} the recurrence network's measures, \code{\link{k2_d2}} the
  K2 and D2 estimates, \code{\link{lacunarity}} the gliding-box lacunarity and
  \code{\link{diagonal_profile}} the measures of each diagonal. They run the engine of the
  command line program \code{rp}, compiled into this package with its runtime choice of the
  widest SIMD kernel the processor runs, and give its numbers exactly, for any number of
  threads.
}
\details{
  The engine is licensed under the MIT licence, as the package's own code; the package links
  Rcpp (GPL-2 or later) at run time through R.
}
\keyword{package}
