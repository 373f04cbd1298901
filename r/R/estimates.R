# Beyond the RQA measures: K2 and D2, the gliding-box lacunarity and the recurrence network.
# As in rpqa.R, the arguments are checked here and every number comes from the engine.

# The threshold that a fixed recurrence rate chooses (the one --rr takes), or e.
.rate_threshold <- function(x, y, kind, m, t, e, w, norm, threads, rr) {
  if (is.null(rr)) return(e)
  .sweep(x, y, kind, m, t, e, w, 2, 2, norm, threads, rr = rr, choose_only = TRUE)$e[1L]
}

# One TRUE or FALSE.
.flag <- function(name, value) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    .stop(name, " must be TRUE or FALSE")
  value
}

k2_d2 <- function(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1, norm = "euclidean",
                  rr = NULL, threads = NULL) {
  e <- .rate_threshold(x, y, kind, m, t, e, w, norm, threads, rr)
  a <- .inputs(x, y, kind, norm, threads)
  r <- .checked(.k2_d2_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m), .whole("t", t),
                              .number("e", e), .whole("w", w), a$threads))
  r[c("text", "thresholds", "slopes", "k2", "d2")]
}

lacunarity <- function(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1, norm = "euclidean",
                       box_sizes = NULL, window = NULL, step = NULL, rr = NULL, threads = NULL) {
  sizes <- numeric(0)
  if (!is.null(box_sizes)) {
    if (!is.numeric(box_sizes) || anyNA(box_sizes) || any(box_sizes != trunc(box_sizes)))
      .stop("box_sizes must be whole numbers")
    if (length(box_sizes) == 0L) .stop("box_sizes is empty; give at least one size, or NULL")
    sizes <- as.double(box_sizes)
  }
  win <- 0
  stp <- 0
  if (!is.null(window)) {
    if (!is.null(rr)) {
      .stop("rr cannot be combined with window: the curves of all windows take the threshold e")
    }
    win <- .whole("window", window)
    if (win < 1) .stop("window = ", format(win), " is below 1")
    stp <- if (is.null(step)) win else .whole("step", step)
    if (stp < 1) .stop("step = ", format(stp), " is below 1")
  } else if (!is.null(step)) {
    .stop("step needs a window")
  }
  e <- .rate_threshold(x, y, kind, m, t, e, w, norm, threads, rr)
  a <- .inputs(x, y, kind, norm, threads)
  r <- .checked(.lacunarity_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m),
                                   .whole("t", t), .number("e", e), .whole("w", w), a$threads,
                                   sizes, win, stp))
  d <- data.frame(start = r$start, end = r$end, s = r$s, boxes = r$boxes, sum_m = r$sum_m,
                  sum_m2 = r$sum_m2, mean_m = r$mean_m, lacunarity = r$lacunarity,
                  stringsAsFactors = FALSE)
  if (win == 0) d <- d[, -(1:2)]
  d
}

recurrence_network <- function(x, y = NULL, kind = "rp", m = 1, t = 1, e = 1, w = 1,
                               norm = "euclidean", inter_system = FALSE, paths = TRUE,
                               edges = FALSE, max_matrix_bytes = NULL, threads = NULL) {
  inter <- .flag("inter_system", inter_system)
  limit <- 0
  if (!is.null(max_matrix_bytes)) {
    limit <- .whole("max_matrix_bytes", max_matrix_bytes)
    if (limit < 1) .stop("max_matrix_bytes = ", format(limit), " is below 1")
  }
  if (inter && is.null(y)) .stop("inter_system = TRUE needs a second series y")
  # The inter-system network of two series scans their cross plot.
  scan_kind <- if (inter && identical(kind, "rp")) "crp" else kind
  a <- .inputs(x, y, scan_kind, norm, threads)
  r <- .checked(.network_engine(a$x, a$y, a$ncols, a$kind, a$norm, .whole("m", m),
                                .whole("t", t), .number("e", e), .whole("w", w), a$threads, inter,
                                .flag("paths", paths), limit, .flag("edges", edges)))
  if (!r$matrix) {
    warning(r$matrix_message, "; only the degree figures were taken (nodes, edges, edge ",
            "density, mean and largest degree, assortativity, cross edge density, degree per ",
            "node), the others are NaN", call. = FALSE)
  }
  out <- r[setdiff(names(r), c("status", "matrix_message", "edges", "edge_from", "edge_to"))]
  out$n_edges <- r$edges
  out$e <- .float(e)
  if (!is.null(r$edge_from)) out$edge_list <- data.frame(from = r$edge_from, to = r$edge_to)
  out
}
