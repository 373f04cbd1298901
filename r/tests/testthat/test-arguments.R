# The scan's further settings and the diagonal profile against the command line's numbers, and
# their refusals.

test_that("fan and local_rr give the rows of --fan and --local-rr", {
  x <- dyadic_series(300, seed = 11)
  fx <- write_series(x)
  r <- rqa(x, m = 2, t = 3, fan = 7)
  expect_equal(unname(measure_text(r)), cli_rows(c("-i", fx, "-m", "2", "-t", "3", "--fan", "7"))[1, ])
  expect_true(is.na(r$e))
  r <- rqa(x, m = 3, local_rr = 0.05, w = 2)
  expect_equal(unname(measure_text(r)),
               cli_rows(c("-i", fx, "-m", "3", "-w", "2", "--local-rr", "0.05"))[1, ])
  expect_error(rqa(x, fan = 0), "fan = 0 is below 1")
  expect_error(rqa(x, local_rr = 1.5), "local_rr = 1.5 is not in \\(0, 1\\]")
  expect_error(rqa(x, fan = 3, local_rr = 0.1), "give fan or local_rr, not both")
  expect_error(rqa(x, fan = 3, rr = 0.1), "fan and local_rr choose the thresholds")
  # The engine's refusals: no fixed neighbours for an order-pattern norm, nor with corrected lines.
  expect_error(rqa(x, fan = 3, norm = "op"), "nearest neighbours cannot be used with order patterns")
  expect_error(rqa(x, fan = 3, border = "discard"),
               "cannot be combined with a fixed amount of nearest neighbours")
})

test_that("border and skeleton give the rows of --border and --skeleton, in a scan and a sweep", {
  x <- dyadic_series(400, seed = 12)
  fx <- write_series(x)
  for (border in c("none", "discard", "longest", "censi")) {
    for (skeleton in c(FALSE, TRUE)) {
      extra <- c("--border", border, if (skeleton) "--skeleton")
      label <- paste(border, skeleton)
      r <- rqa(x, m = 2, e = 2, border = border, skeleton = skeleton)
      expect_equal(unname(measure_text(r)), cli_rows(c("-i", fx, "-m", "2", "-e", "2", extra))[1, ],
                   label = label)
      expect_equal(sprintf("%d %.0f", seq_along(r$hist_l), r$hist_l),
                   { f <- tempfile(); run_cli(c("-i", fx, "-m", "2", "-e", "2", extra, "-p", f))
                     readLines(f) }, label = label)
      d <- windowed_rqa(x, window = 150, step = 100, m = 2, e = 2, border = border,
                        skeleton = skeleton)
      rows <- cli_rows(c("-i", fx, "-m", "2", "-e", "2", "--window", "150", "--step", "100", extra))
      for (i in seq_len(nrow(d)))
        expect_equal(unname(measure_text(d[i, ])), rows[i, -(1:3)], label = label)
    }
  }
  expect_error(rqa(x, border = "both"), "border must be \"none\", \"discard\", \"longest\" or \"censi\"")
  expect_error(rqa(x, skeleton = NA), "skeleton must be TRUE or FALSE")
})

test_that("trend gives the TREND of --trend and --trend-border", {
  x <- dyadic_series(300, seed = 13)
  fx <- write_series(x)
  trend_of <- function(args) {
    out <- system2(cli_binary(), c("-i", fx, args, "-o", tempfile()), stdout = TRUE, stderr = TRUE)
    sub("^TREND=", "", grep("^TREND=", out, value = TRUE))
  }
  for (tb in c(10, 0, 50, 400)) {  # 400: no lag is left, NaN
    r <- rqa(x, m = 2, e = 1.5, trend = TRUE, trend_border = tb)
    expect_equal(sprintf("%.9g", r$trend),
                 trend_of(c("-m", "2", "-e", "1.5", "--trend", "--trend-border", tb)), label = tb)
  }
  expect_true(is.nan(rqa(x, e = 1.5)$trend))
  expect_error(rqa(x, trend = TRUE, trend_border = -1), "trend_border = -1 is below 0")
  expect_error(rqa(x, trend = TRUE, thresholds = c(1, 2)), "trend cannot be combined with thresholds")
})

test_that("e2, norm2, m2 and t2 give the joint plot of --e2, --n2, --m2 and --t2", {
  x <- dyadic_series(300, seed = 14)
  y <- dyadic_series(300, seed = 15)
  fx <- write_series(x); fy <- write_series(y)
  cases <- list(list(e2 = 0.5, norm2 = NULL, m2 = NULL, t2 = NULL, args = c("--e2", "0.5")),
                list(e2 = NULL, norm2 = "max", m2 = 3, t2 = 2,
                     args = c("--n2", "MAX", "--m2", "3", "--t2", "2")),
                list(e2 = 4, norm2 = "min", m2 = 1, t2 = NULL,
                     args = c("--e2", "4", "--n2", "MIN", "--m2", "1")))
  for (k in cases) {
    r <- rqa(x, y = y, kind = "jrp", m = 2, t = 3, e = 2, e2 = k$e2, norm2 = k$norm2, m2 = k$m2,
             t2 = k$t2)
    expect_equal(unname(measure_text(r)),
                 cli_rows(c("-i", fx, "-j", fy, "-J", "-m", "2", "-t", "3", "-e", "2", k$args))[1, ],
                 label = paste(k$args, collapse = " "))
  }
  expect_error(rqa(x, y = y, kind = "jrp", e2 = -1), "e2 = -1 is negative")
  expect_error(rqa(x, y = y, kind = "jrp", norm2 = "l3"), "norm2 must be one of")
  expect_error(rqa(x, y = y, kind = "jrp", m2 = 0), "m2 = 0 is below 1")
  expect_error(rqa(x, y = y, kind = "jrp", e2 = 1, rr = 0.1), "cannot be combined with rr")
  # The engine's refusals.
  expect_error(rqa(x, y = y, kind = "crp", e2 = 1),
               "settings of the second series \\(e2, norm2, m2, t2\\) need a joint recurrence plot")
  expect_error(rqa(x, y = y, kind = "jrp", norm = "op", m2 = 2),
               "settings of the second series cannot be combined with order patterns")
})

test_that("diagonal_profile gives the rows of --profile, of the plot and of each window", {
  x <- dyadic_series(200, seed = 16)
  y <- dyadic_series(200, seed = 17)
  fx <- write_series(x); fy <- write_series(y)
  profile_rows <- function(args) {
    f <- tempfile()
    run_cli(c("-i", fx, args, "--profile", f, "-o", tempfile()))
    do.call(rbind, strsplit(readLines(f)[-1], "\t", fixed = TRUE))
  }
  compare <- function(d, rows) {
    expect_equal(nrow(d), nrow(rows))
    cols <- ncol(rows) - 6
    if (cols > 0) {
      expect_equal(sprintf("%.0f", d$start), rows[, 1])
      expect_equal(sprintf("%.0f", d$end), rows[, 2])
    }
    expect_equal(sprintf("%.0f", d$lag), rows[, cols + 1])
    expect_equal(sprintf("%.0f", d$pairs), rows[, cols + 2])
    for (j in 3:5)  # the file's shortest round-trip digits, NaN as "nan"
      expect_identical(d[[c("rr", "det", "l")[j - 2]]], rpqa:::.read_numbers(rows[, cols + j]))
    expect_equal(sprintf("%.0f", d$l_max), rows[, cols + 6])
  }
  compare(diagonal_profile(x, m = 2, e = 1.5), profile_rows(c("-m", "2", "-e", "1.5")))
  compare(diagonal_profile(x, y, m = 2, t = 2, e = 2, lags = 30, l_min = 3),
          profile_rows(c("-j", fy, "-m", "2", "-t", "2", "-e", "2", "--lags", "30", "-l", "3")))
  compare(diagonal_profile(x, e = 1, lags = 5, window = 60, step = 50),
          profile_rows(c("-e", "1", "--lags", "5", "--window", "60", "--step", "50")))
  expect_equal(attr(diagonal_profile(x, lags = 4), "lags"), 4)
  expect_error(diagonal_profile(x, lags = -1), "lags = -1 is below 0")
  expect_error(diagonal_profile(x, step = 2), "step needs a window")
  expect_error(diagonal_profile(x, rr = 0.1, window = 50), "rr cannot be combined with window")
  expect_error(diagonal_profile(x, lags = 200), "lags W = 200 is not within 0 ... 199")
})
