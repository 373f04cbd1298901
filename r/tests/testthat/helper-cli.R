# The command line to compare with: RP_BINARY names the rp program (the tests that need it
# skip without it), RP_EXAMPLES the repository's examples folder.

cli_binary <- function() {
  path <- Sys.getenv("RP_BINARY")
  if (!nzchar(path)) skip("RP_BINARY is not set: no rp program to compare with")
  if (!file.exists(path)) stop("RP_BINARY names no file: ", path)
  path
}

example_file <- function(name) {
  dir <- Sys.getenv("RP_EXAMPLES")
  if (!nzchar(dir)) skip("RP_EXAMPLES is not set: no example series")
  file.path(dir, name)
}

# A series of dyadic values (multiples of 1/1024): the text the program reads and the doubles R
# holds are the same single-precision numbers, with no rounding on either side.
dyadic_series <- function(n, ncols = 1, seed = 1) {
  set.seed(seed)
  v <- round(cumsum(rnorm(n * ncols)) * 1024) / 1024
  if (ncols == 1) v else matrix(v, ncol = ncols)
}

write_series <- function(x) {
  path <- tempfile(fileext = ".txt")
  lines <- if (is.matrix(x)) apply(x, 1, function(r) paste(sprintf("%.15g", r), collapse = "\t"))
           else sprintf("%.15g", x)
  writeLines(lines, path)
  path
}

# Runs the program silently; a failure stops the test with the program's messages.
run_cli <- function(args) {
  status <- system2(cli_binary(), c(args, "-s"), stdout = TRUE, stderr = TRUE)
  code <- attr(status, "status")
  if (!is.null(code) && code != 0) stop("rp failed: ", paste(status, collapse = "\n"))
  invisible(status)
}

# The results file's rows of a run as a character matrix, one column per field.
cli_rows <- function(args) {
  out <- tempfile(fileext = ".txt")
  run_cli(c(args, "-o", out))
  lines <- readLines(out)
  do.call(rbind, strsplit(lines[-1], "\t", fixed = TRUE))
}

# The 19 measures of one row as the results file writes them.
measure_text <- function(values) {
  ints <- c("l_max", "v_max", "w_max", "w_prob")
  vapply(rpqa_measures, function(name) {
    v <- values[[name]]
    if (name %in% ints) sprintf("%.0f", v) else sprintf("%g", v)
  }, "")
}

rpqa_measures <- c("rr", "det", "det_rr", "lam", "lam_det", "l_max", "l", "l_entr", "div",
                   "v_max", "tt", "v_entr", "t1", "t2", "w_max", "w_mean", "w_entr", "w_prob",
                   "f_min")
