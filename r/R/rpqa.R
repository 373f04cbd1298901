# Recurrence plots and RQA from R: the arguments checked and turned into the engine's codes,
# the results into lists and data frames. The compiled functions (.scan, .sweep) run the
# engine; every number comes from it unchanged.

.measure_names <- c("rr", "det", "det_rr", "lam", "lam_det", "l_max", "l", "l_entr", "div",
                    "v_max", "tt", "v_entr", "t1", "t2", "w_max", "w_mean", "w_entr",
                    "w_prob", "f_min")

.kinds <- c(rp = 0L, crp = 1L, jrp = 2L)

.norms <- c(euclidean = 0L, euc = 0L, max = 1L, maximum = 1L, min = 2L, minimum = 2L,
            op = 3L, order_patterns = 3L, cor = 4L, correlation = 4L, cos = 5L, cosine = 5L,
            tan = 6L, tanimoto = 6L, rr = 7L)

.stop <- function(...) stop(paste0(...), call. = FALSE)

# One whole number (integer or double without a fraction).
.whole <- function(name, value) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      (is.finite(value) && value != trunc(value))) {
    .stop(name, " must be one whole number")
  }
  as.double(value)
}

# One number.
.number <- function(name, value) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value))
    .stop(name, " must be one number")
  as.double(value)
}

# The flat values (row after row) and the column count of one series, cut at its first value
# that is no finite single-precision number.
.series <- function(name, data) {
  if (is.data.frame(data)) data <- as.matrix(data)
  if (!is.numeric(data)) .stop(name, " must hold real numbers, not ", typeof(data))
  if (is.matrix(data)) {
    ncols <- ncol(data)
    if (ncols == 0L) .stop(name, " has no column")
    flat <- as.double(t(data))
  } else if (is.null(dim(data)) || length(dim(data)) == 1L) {
    ncols <- 1L
    flat <- as.double(data)
  } else {
    .stop(name, " must be a vector (samples) or a matrix (samples x columns), not an array of ",
          length(dim(data)), " dimensions")
  }
  k <- .first_nonfinite(flat)
  if (k > 0) {
    where <- if (ncols == 1L) sprintf("value %.0f", k)
             else sprintf("row %.0f, column %.0f", (k - 1) %/% ncols + 1, (k - 1) %% ncols + 1)
    what <- if (is.finite(flat[k])) "out of the single-precision range" else "not a finite number"
    warning(sprintf("%s: stopped at %s (%s), which is %s; the %.0f values before it are used",
                    name, where, format(flat[k]), what, k - 1), call. = FALSE)
    flat <- flat[seq_len(k - 1)]
  }
  if (length(flat) == 0L) .stop(name, " holds no value")
  list(values = flat, ncols = as.integer(ncols))
}

# The series and the checked codes that the compiled functions take.
.inputs <- function(x, y, kind, norm, threads) {
  if (!is.character(kind) || length(kind) != 1L || !(tolower(kind) %in% names(.kinds)))
    .stop("kind must be one of \"rp\", \"crp\", \"jrp\"")
  kind <- tolower(kind)
  if (!is.character(norm) || length(norm) != 1L || !(tolower(norm) %in% names(.norms))) {
    .stop("norm must be one of \"euclidean\", \"max\", \"min\", \"op\", \"cor\", \"cos\", ",
          "\"tan\", \"rr\"")
  }
  xs <- .series("x", x)
  ys <- NULL
  if (kind == "rp") {
    if (!is.null(y)) .stop("y is given but kind is \"rp\"; use kind = \"crp\" or kind = \"jrp\"")
  } else {
    if (is.null(y)) .stop("kind = \"", kind, "\" needs a second series y")
    ys <- .series("y", y)
    if (ys$ncols != xs$ncols) .stop("x has ", xs$ncols, " columns but y has ", ys$ncols)
    if (length(ys$values) != length(xs$values)) {
      .stop("x holds ", length(xs$values), " values but y holds ", length(ys$values))
    }
  }
  nthreads <- 0L
  if (!is.null(threads)) {
    n <- .whole("threads", threads)
    if (n < 1) .stop("threads = ", format(n), " is below 1; give threads >= 1, or NULL for all cores")
    if (n > .thread_limit()) .stop("threads = ", format(n), " is too large (at most ", .thread_limit(), ")")
    nthreads <- as.integer(n)
  }
  list(x = xs$values, y = if (is.null(ys)) NULL else ys$values, ncols = xs$ncols,
       kind = .kinds[[kind]], norm = .norms[[tolower(norm)]], threads = nthreads)
}

# Raises an R error for a result that did not end well; warns with the engine's notes.
.checked <- function(r) {
  if (r$status != "ok") {
    message <- switch(r$status,
                      invalid = r$message,
                      out_of_memory = if (startsWith(r$message, "the plot holds about"))
                        paste0(r$message, "; these points would take about 40 bytes each while ",
                               "they are collected: raise max_points to go on, or use rqa()")
                      else "out of memory for the analysis",
                      paste0("the analysis failed: ", r$message))
    stop(message, call. = FALSE)
  }
  for (text in r$warnings) warning(text, call. = FALSE)
  r
}

# The code of cross_lines for the engine: 0 "every", 1 "mirrored".
.cross_lines <- function(value) {
  if (identical(value, "every")) return(0L)
  if (identical(value, "mirrored")) return(1L)
  .stop("cross_lines must be \"every\" or \"mirrored\"")
}

.scan <- function(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, points = FALSE,
                  max_points = 0, cross_lines = "every", fan = NULL, local_rr = NULL,
                  border = "none", skeleton = FALSE, trend = FALSE, trend_border = 10,
                  second = .second()) {
  a <- .inputs(x, y, kind, norm, threads)
  k <- .neighbours(fan, local_rr)
  .checked(.scan_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m), .whole("t", t),
                          .number("e", e), .whole("w", w), .whole("l_min", l_min),
                          .whole("v_min", v_min), a$threads, points, max_points,
                          .cross_lines(cross_lines), k$fan, k$local_rr, .border(border),
                          .flag("skeleton", skeleton), .flag("trend", trend),
                          .whole("trend_border", trend_border), second$e2, second$norm2,
                          second$m2, second$t2))
}

# fan and local_rr as the scan takes them: list(fan, local_rr), 0 where not given.
.neighbours <- function(fan, local_rr) {
  k <- 0
  if (!is.null(fan)) {
    k <- .whole("fan", fan)
    if (k < 1) .stop("fan = ", format(k), " is below 1")
  }
  r <- 0
  if (!is.null(local_rr)) {
    r <- .number("local_rr", local_rr)
    if (!(r > 0 && r <= 1)) .stop("local_rr = ", format(r), " is not in (0, 1]")
  }
  if (!is.null(fan) && !is.null(local_rr)) .stop("give fan or local_rr, not both")
  list(fan = k, local_rr = r)
}

.borders <- c(none = 0L, discard = 1L, longest = 2L, censi = 3L)

# The code of a border correction, as the command line's --border names it.
.border <- function(value) {
  if (!is.character(value) || length(value) != 1L || !(value %in% names(.borders)))
    .stop("border must be \"none\", \"discard\", \"longest\" or \"censi\"")
  .borders[[value]]
}

# TRUE or FALSE.
.flag <- function(name, value) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    .stop(name, " must be TRUE or FALSE")
  value
}

# A joint plot's second series by settings of its own, as the compiled scan takes them (the
# unset ones: NULL, -1, 0), checked as the command line checks --e2, --n2, --m2, --t2.
.second <- function(e2 = NULL, norm2 = NULL, m2 = NULL, t2 = NULL) {
  own <- list(e2 = NULL, norm2 = -1L, m2 = 0, t2 = 0)
  if (!is.null(e2)) {
    v <- .number("e2", e2)
    if (v < 0) .stop("e2 = ", format(v), " is negative; a threshold of the second series is 0 or more")
    if (is.finite(v) && !is.finite(.to_float(v))) .stop("e2 = ", format(v), " is beyond the float range")
    own["e2"] <- list(v)
  }
  if (!is.null(norm2)) {
    if (!is.character(norm2) || length(norm2) != 1L || !(tolower(norm2) %in% names(.norms))) {
      .stop("norm2 must be one of \"euclidean\", \"max\", \"min\", \"cor\", \"cos\", ",
            "\"tan\", \"rr\"")
    }
    own$norm2 <- .norms[[tolower(norm2)]]
  }
  for (name in c("m2", "t2")) {
    value <- get(name)
    if (!is.null(value)) {
      v <- .whole(name, value)
      if (v < 1) .stop(name, " = ", format(v), " is below 1")
      own[[name]] <- v
    }
  }
  own
}

.sweep <- function(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr = NULL,
                   thresholds = NULL, window = 0, step = 0, choose_only = FALSE,
                   cross_lines = "every", border = "none", skeleton = FALSE) {
  a <- .inputs(x, y, kind, norm, threads)
  values <- numeric(0)
  if (!is.null(thresholds)) {
    if (!is.numeric(thresholds) || !is.null(dim(thresholds)) && length(dim(thresholds)) > 1L)
      .stop("thresholds must be a numeric vector")
    if (length(thresholds) == 0L) .stop("thresholds is empty; give at least one threshold")
    values <- as.double(thresholds)
  }
  rate <- if (is.null(rr)) NULL else .number("rr", rr)
  .checked(.sweep_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m), .whole("t", t),
                           .number("e", e), .whole("w", w), .whole("l_min", l_min),
                           .whole("v_min", v_min), a$threads, rate, values, window, step,
                           choose_only, .cross_lines(cross_lines), .border(border),
                           .flag("skeleton", skeleton)))
}

# e and the thresholds multiplied by the scale that e_scale names, as the command line's
# --e-scale scales them: list(e, thresholds).
.scaled <- function(x, y, kind, m, t, e, w, norm, threads, e_scale, thresholds = NULL) {
  if (!is.character(e_scale) || length(e_scale) != 1L)
    .stop("e_scale must be \"std\", \"max\" or \"mean\"")
  a <- .inputs(x, y, kind, norm, threads)
  values <- if (is.null(thresholds)) numeric(0) else as.double(thresholds)
  s <- .checked(.scale_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m), .whole("t", t),
                              .number("e", e), .whole("w", w), a$threads, e_scale, values))
  list(e = s$e, thresholds = if (is.null(thresholds)) NULL else s$thresholds)
}

# The rows of a sweep as a data frame: start, end, e, then the 19 measures.
.rows <- function(s) {
  d <- data.frame(start = s$start, end = s$end, e = s$e, s$measures)
  attr(d, "nvec") <- s$nvec
  d
}

rqa <- function(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1, l_min = 2, v_min = 2,
                norm = "euclidean", rr = NULL, thresholds = NULL, threads = NULL,
                e_scale = NULL, cross_lines = "every", fan = NULL, local_rr = NULL,
                border = "none", skeleton = FALSE, trend = FALSE, trend_border = 10,
                e2 = NULL, norm2 = NULL, m2 = NULL, t2 = NULL) {
  neighbours <- !is.null(fan) || !is.null(local_rr)
  if (neighbours && (!is.null(rr) || !is.null(thresholds))) {
    .stop("fan and local_rr choose the thresholds; they cannot be combined with rr or ",
          "thresholds")
  }
  if (!is.null(e_scale)) {
    if (!is.null(rr)) .stop("e_scale cannot be combined with rr: rr chooses the threshold")
    scaled <- .scaled(x, y, kind, m, t, e, w, norm, threads, e_scale, thresholds)
    e <- scaled$e
    thresholds <- scaled$thresholds
  }
  tb <- .whole("trend_border", trend_border)
  if (tb < 0) .stop("trend_border = ", format(tb), " is below 0")
  if (.flag("trend", trend) && !is.null(thresholds))
    .stop("trend cannot be combined with thresholds: it belongs to one plot")
  second <- .second(e2, norm2, m2, t2)
  if (!identical(second, .second()) && (!is.null(rr) || !is.null(thresholds)))
    .stop("e2, norm2, m2 and t2 cannot be combined with rr or thresholds")
  if (!is.null(thresholds)) {
    return(.rows(.sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr = rr,
                        thresholds = thresholds, cross_lines = cross_lines, border = border,
                        skeleton = skeleton)))
  }
  if (!is.null(rr)) {
    chosen <- .sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr = rr,
                     choose_only = TRUE)
    e <- chosen$e[1L]
  }
  s <- .scan(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, cross_lines = cross_lines,
             fan = fan, local_rr = local_rr, border = border, skeleton = skeleton,
             trend = trend, trend_border = tb, second = second)
  c(lapply(s$measures, `[[`, 1L),
    list(e = if (neighbours) NA_real_ else .float(e), nvec = s$nvec, npoints = s$npoints,
         trend = s$trend),
    s[c("hist_l", "hist_v", "hist_w", "hist_t1", "hist_t2", "cumhist_l", "cumhist_v")])
}

windowed_rqa <- function(x, window, step = window, y = NULL, kind = "rp", m = 1, t = 1, e = 1,
                         w = 1, l_min = 2, v_min = 2, norm = "euclidean", rr = NULL,
                         thresholds = NULL, threads = NULL, e_scale = NULL,
                         cross_lines = "every", border = "none", skeleton = FALSE) {
  win <- .whole("window", window)
  if (win < 1) .stop("window = ", format(win), " is below 1")
  stp <- .whole("step", step)
  if (stp < 1) {
    .stop("step = ", format(stp), " is below 1; give the distance from one window to the next, ",
          "in embedded vectors")
  }
  if (!is.null(e_scale)) {
    if (!is.null(rr)) .stop("e_scale cannot be combined with rr: rr chooses the threshold")
    scaled <- .scaled(x, y, kind, m, t, e, w, norm, threads, e_scale, thresholds)
    e <- scaled$e
    thresholds <- scaled$thresholds
  }
  .rows(.sweep(x, y, kind, m, t, e, w, l_min, v_min, norm, threads, rr = rr,
               thresholds = thresholds, window = win, step = stp, cross_lines = cross_lines,
               border = border, skeleton = skeleton))
}

recurrence_plot <- function(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1,
                            norm = "euclidean", threads = NULL, max_points = 1e8) {
  limit <- .whole("max_points", max_points)
  if (limit < 1) .stop("max_points = ", format(limit), " is below 1")
  s <- .scan(x, y, kind, m, t, e, w, 2, 2, norm, threads, points = TRUE, max_points = limit)
  d <- data.frame(row = s$row, col = s$col)
  if (s$distplot) d$value <- s$value
  attr(d, "nvec") <- s$nvec
  d
}

diagonal_profile <- function(x, y = NULL, kind = NULL, m = 1, t = 1, e = 1, w = 1, l_min = 2,
                             norm = "euclidean", lags = NULL, window = NULL, step = NULL,
                             rr = NULL, threads = NULL) {
  if (is.null(kind)) kind <- if (is.null(y)) "rp" else "crp"
  if (!is.null(rr)) {
    if (!is.null(window)) {
      .stop("rr cannot be combined with window: the profiles of all windows take the ",
            "threshold e")
    }
    e <- .sweep(x, y, kind, m, t, e, w, 2, 2, norm, threads, rr = rr, choose_only = TRUE)$e[1L]
  }
  nlags <- -1
  if (!is.null(lags)) {
    nlags <- .whole("lags", lags)
    if (nlags < 0) .stop("lags = ", format(nlags), " is below 0; give W >= 0, or NULL")
  }
  win <- 0
  if (!is.null(window)) {
    win <- .whole("window", window)
    if (win < 1) .stop("window = ", format(win), " is below 1")
  }
  stp <- 0
  if (!is.null(step)) {
    stp <- .whole("step", step)
    if (is.null(window) || stp < 1) .stop("step needs a window, and must be 1 or more")
  }
  a <- .inputs(x, y, kind, norm, threads)
  p <- .checked(.profile_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m),
                                .whole("t", t), .number("e", e), .whole("w", w),
                                .whole("l_min", l_min), a$threads, nlags, win, stp))
  d <- data.frame(p[c("lag", "pairs", "rr", "det", "l", "l_max")])
  if (!is.null(window)) d <- data.frame(start = p$start, end = p$end, d)
  attr(d, "lags") <- p$lags
  d
}

# A number as the engine holds its threshold: narrowed to single precision.
.float <- function(v) {
  .to_float(v)
}
