\name{rqa}
\alias{rqa}
\title{Recurrence quantification analysis of one recurrence plot}
\description{
  The 19 RQA measures and the line length histograms of a recurrence plot (\code{kind = "rp"}),
  a cross recurrence plot (\code{"crp"}: \code{x} against \code{y}) or a joint recurrence plot
  (\code{"jrp"}: recurrent in both) of delay-embedded series. The numbers are those of the
  command line \code{rp -i x.txt [-j y.txt [-J]] -m M -t T -e E -w W -l L_MIN -v V_MIN -n NORM
  -o results.txt -p histL.txt -q histV.txt} on the same values; with \code{rr} those of
  \code{--rr}, with \code{thresholds} the rows of \code{--thresholds}. The plot is scanned
  column by column: memory grows with the length of the series, not with its square.
}
\usage{
rqa(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1, l_min = 2, v_min = 2,
    norm = "euclidean", rr = NULL, thresholds = NULL, threads = NULL, e_scale = NULL,
    cross_lines = "every", fan = NULL, local_rr = NULL, border = "none",
    skeleton = FALSE, trend = FALSE, trend_border = 10, e2 = NULL, norm2 = NULL,
    m2 = NULL, t2 = NULL)
}
\arguments{
  \item{x}{the series: a numeric vector (one value per sample), or a matrix or data frame
    (samples in rows, columns as the columns of a data file). The values are converted to
    single precision, as the command line reads its data files. As there, the first value that
    is no finite number (\code{NA}, \code{NaN}, an infinity, or beyond the single-precision
    range) ends the series: a warning says where, and the samples before it are used.}
  \item{y}{the second series for \code{kind = "crp"} or \code{"jrp"}: as many columns and values
    as \code{x}.}
  \item{kind}{\code{"rp"}, \code{"crp"} or \code{"jrp"}.}
  \item{m}{embedding dimension (>= 1): samples per embedded vector.}
  \item{t}{embedding delay in samples (>= 1).}
  \item{e}{threshold in the units of the data: a pair recurs when its distance is below
    \code{e}. Negative: a distance plot, whose measures take their empty values.}
  \item{w}{Theiler window in samples (>= 0): pairs with \eqn{|i - j| < w} are left out; 1 leaves
    out the main diagonal, 0 nothing.}
  \item{l_min}{minimal diagonal line length (>= 0) for \code{det}, \code{l} and \code{l_entr}.}
  \item{v_min}{minimal vertical line length (>= 0) for \code{lam}, \code{tt} and \code{v_entr}.}
  \item{norm}{\code{"euclidean"}, \code{"max"} (maximum), \code{"min"} (sum of absolute
    differences), \code{"op"} (order patterns, \code{m} times the columns at most 10; the
    threshold becomes 0.001), \code{"cor"} (correlation), \code{"cos"} (cosine), \code{"tan"}
    (Tanimoto) or \code{"rr"} (RR constant).}
  \item{rr}{a fixed recurrence rate in (0, 1), usually 0.01 to 0.05: \code{e} is ignored and
    the threshold chosen so that the recurrence rate is the smallest one >= \code{rr} that the
    data allow (the float just above the K-th smallest distance among the pairs outside the
    Theiler window, K = ceiling(rr * nvec^2)). When fewer than K pairs can recur, all of them
    do and a warning says so. For the norms \code{"euclidean"}, \code{"max"} and \code{"min"},
    and not with a negative \code{e}.}
  \item{thresholds}{a numeric vector of thresholds (each >= 0): \code{e} is ignored and a data
    frame with one row per threshold is returned, as from \code{\link{windowed_rqa}}. Not with
    \code{rr}, nor with norm \code{"op"}.}
  \item{threads}{worker threads (1 to 256); \code{NULL} uses the cores the machine has free.
    The results do not depend on it.}
  \item{e_scale}{\code{"std"}, \code{"max"} or \code{"mean"}: \code{e} (and \code{thresholds})
    in units of the data, as the command line's \code{--e-scale}: the threshold is the single
    precision number nearest to e times the standard deviation of the series' values (\code{x},
    or \code{x} and \code{y} together for \code{"crp"}; not for \code{"jrp"}), or the largest or
    the mean distance among the pairs the plot counts (found exactly). The \code{e} of the
    result is the threshold used. For the norms \code{"euclidean"}, \code{"max"} and
    \code{"min"}, not with \code{rr} nor a negative \code{e}.}
  \item{cross_lines}{how the diagonal lines of kind \code{"crp"} are counted, as the command
    line's \code{--cross-lines}: \code{"every"} on every diagonal of the plot, each line once;
    \code{"mirrored"} on the main diagonal and above it only, each line twice (the whole main
    diagonal once), as the symmetric \code{"rp"} and \code{"jrp"} count theirs. The other
    kinds ignore it.}
  \item{fan}{a fixed amount of nearest neighbours K (>= 1), the command line's \code{--fan K}:
    \code{e} is ignored and each column gets a threshold of its own, the float just above the
    K-th smallest distance from its vector to the rows it counts (the Theiler window left out).
    Each column holds K recurrences, more where distances tie; a column that counts fewer than
    K pairs holds all of them (one warning). Under kind \code{"jrp"} a pair must be among the K
    nearest in both series. The plot is not symmetric: \code{hist_l} counts the lines of every
    diagonal once each. For the norms \code{"euclidean"}, \code{"max"} and \code{"min"}; not
    with \code{rr}, \code{thresholds}, a negative \code{e}, \code{border}, \code{skeleton} or
    \code{trend}.}
  \item{local_rr}{the same with K = ceiling(local_rr * nvec), 0 < local_rr <= 1
    (\code{--local-rr}).}
  \item{border}{the correction of the diagonal lines cut by the edge of the plot, as the
    command line's \code{--border}: \code{"discard"} leaves them all out of \code{hist_l} (and
    so of \code{det}, \code{l}, \code{l_max}, \code{l_entr}, \code{div}), \code{"longest"} all
    but the longest of them, \code{"censi"} those that run through their whole diagonal;
    \code{"none"} none. Not for a distance plot.}
  \item{skeleton}{\code{TRUE}: \code{hist_l} of the skeletonised plot, as \code{--skeleton}:
    each cluster of touching diagonal lines counts as its longest line (with \code{border},
    corrected after that).}
  \item{trend}{\code{TRUE}: also TREND (the result's \code{trend}), as \code{--trend}.}
  \item{trend_border}{the outermost diagonals left out of TREND (>= 0), as
    \code{--trend-border}.}
  \item{e2, norm2, m2, t2}{kind \code{"jrp"} only: the threshold, norm, embedding dimension and
    delay of \code{y}, as the command line's \code{--e2}, \code{--n2}, \code{--m2},
    \code{--t2} (\code{NULL}: those of \code{x}). A pair recurs when the vectors of \code{x}
    are within \code{e} under \code{norm} (\code{m}, \code{t}) and those of \code{y} within
    \code{e2} under \code{norm2} (\code{m2}, \code{t2}); with embeddings of their own the plot
    takes the first of the smaller number of vectors. Not with \code{rr}, \code{thresholds}
    or norm \code{"op"}.}
}
\value{
  Without \code{thresholds}, a named list:
  \item{rr}{recurrence rate (results file column RR): recurrence points / nvec^2.}
  \item{det}{determinism (DET): share of the points on diagonal lines of length >= \code{l_min}.}
  \item{det_rr}{DET/RR; \code{NaN} when \code{rr} is 0.}
  \item{lam}{laminarity (LAM): share of the points on vertical lines of length >= \code{v_min}.}
  \item{lam_det}{LAM/DET; \code{NaN} when no point lies on a diagonal line or \code{det} is 0.}
  \item{l_max}{longest diagonal line (L_max).}
  \item{l}{mean diagonal line length >= \code{l_min} (L).}
  \item{l_entr}{Shannon entropy (natural logarithm) of the diagonal line lengths >= \code{l_min}
    (L_entr).}
  \item{div}{divergence 1 / \code{l_max} (DIV); \code{NaN} when \code{l_max} is 0.}
  \item{v_max}{longest vertical line (V_max).}
  \item{tt}{trapping time, the mean vertical line length >= \code{v_min} (TT).}
  \item{v_entr}{entropy of the vertical line lengths >= \code{v_min} (V_entr).}
  \item{t1, t2}{mean recurrence times of the first and second kind, in samples (T1, T2).}
  \item{w_max}{longest white vertical line (W_max).}
  \item{w_mean}{mean white vertical line length (W_mean).}
  \item{w_entr}{entropy of the white vertical line lengths (W_entr).}
  \item{w_prob}{most frequent white vertical line length (W_prob).}
  \item{f_min}{1 / \code{w_max} (F_min); -1 without white vertical lines.}
  \item{e}{the threshold in single precision: the one given, or the one chosen for \code{rr};
    \code{NA} with \code{fan} or \code{local_rr}.}
  \item{nvec}{embedded vectors, samples - (m - 1) * t; the plot is nvec x nvec.}
  \item{npoints}{recurrence points outside the Theiler window.}
  \item{trend}{with \code{trend = TRUE}, TREND: the least-squares slope of RR_tau (recurrence
    points on diagonal tau / pairs on it) against tau, for tau = max(w, 0) ... nvec - 1 -
    trend_border, the diagonals above the main one; per unit of lag. \code{NaN} with fewer than
    two diagonals, without points on them, for a distance plot, or without \code{trend}.}
  \item{hist_l, hist_v, hist_w}{histograms of the diagonal, vertical and white vertical line
    lengths, \code{nvec} entries each: entry \code{l} counts the lines of length \code{l} (the
    lines of the histogram files \code{-p} and \code{-q}). Each diagonal line off the main
    diagonal is counted twice, once per triangle.}
  \item{hist_t1, hist_t2}{histograms of the recurrence times of the first and second kind.}
  \item{cumhist_l, cumhist_v}{the cumulative diagonal and vertical histograms: entry \code{i}
    is the sum over \code{l >= i} of \code{(l - i + 1) * hist[l]} (the files of \code{-c}).}
  The measures are single-precision values widened to double; the whole-number ones
  (\code{l_max}, \code{v_max}, \code{w_max}, \code{w_prob}) and the counts are doubles with
  whole values. In a distance plot the histograms are all zero.

  With \code{thresholds}, a data frame as \code{\link{windowed_rqa}} returns, one row per
  threshold, with \code{start} 1 and \code{end} nvec.
}
\details{
  Bad arguments, and series too short for \code{m} and \code{t}, are R errors; the engine's
  notes (a cut series, a rate that cannot be reached) are R warnings. An interrupt (Ctrl-C or
  Esc) stops the scan.
}
\seealso{\code{\link{windowed_rqa}}, \code{\link{recurrence_plot}},
  \code{\link{diagonal_profile}}}
\examples{
x <- sin(seq(0, 60, by = 0.1)) + 0.01 * cos(seq(0, 600, by = 1))
r <- rqa(x, m = 3, t = 5, e = 0.2, threads = 1)
c(RR = r$rr, DET = r$det, L_max = r$l_max)
head(r$hist_l)
rqa(x, m = 3, t = 5, rr = 0.05, threads = 1)$e
rqa(x, m = 3, t = 5, thresholds = c(0.1, 0.2, 0.4), threads = 1)[, c("e", "rr", "det")]
}
