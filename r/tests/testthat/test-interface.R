# What the functions return, and how they refuse and warn, without the command line.

test_that("results do not depend on the number of threads", {
  x <- dyadic_series(3000, seed = 9)
  one <- rqa(x, m = 3, t = 2, e = 1.5, threads = 1)
  expect_identical(rqa(x, m = 3, t = 2, e = 1.5, threads = 4), one)
  expect_identical(rqa(x, m = 3, t = 2, e = 1.5), one)
  w1 <- windowed_rqa(x, window = 400, step = 100, rr = 0.05, threads = 1)
  expect_identical(windowed_rqa(x, window = 400, step = 100, rr = 0.05, threads = 3), w1)
  expect_identical(recurrence_plot(x, m = 2, e = 0.5, threads = 4),
                   recurrence_plot(x, m = 2, e = 0.5, threads = 1))
})

test_that("rqa returns the measures, the threshold, the sizes and histograms indexed by length", {
  # Four samples 0, 0, 0, 0 at m = 1: every pair recurs; the main diagonal is left out (w = 1).
  r <- rqa(c(0, 0, 0, 0), e = 0.5)
  expect_equal(names(r)[1:19], rpqa_measures)
  expect_equal(r$nvec, 4)
  expect_equal(r$npoints, 12)
  expect_equal(r$rr, 0.75)
  expect_length(r$hist_l, 4)
  # Diagonals off the main one: lengths 3, 2, 1, each in both triangles.
  expect_equal(r$hist_l, c(2, 2, 2, 0))
  expect_equal(r$cumhist_l[1], sum(seq_along(r$hist_l) * r$hist_l))
  expect_equal(r$e, 0.5)
  expect_equal(rqa(c(1, 2, 3, 4), e = 0.1)$e, rpqa:::.to_float(0.1))
  d <- windowed_rqa(1:20, window = 5, step = 5, e = 1.5)
  expect_s3_class(d, "data.frame")
  expect_equal(names(d), c("start", "end", "e", rpqa_measures))
  expect_equal(d$start, c(1, 6, 11, 16))
  expect_equal(d$end, c(5, 10, 15, 20))
  p <- recurrence_plot(c(0, 1, 0, 1), e = 0.5)
  expect_equal(p$row, c(3, 4, 1, 2))
  expect_equal(p$col, c(1, 2, 3, 4))
})

test_that("recurrence_plot refuses a plot of more points than max_points before collecting them", {
  x <- dyadic_series(2000, seed = 4)
  expect_error(recurrence_plot(x, e = 0.5, max_points = 10),
               "recurrence points .* more than the limit of 10 points; .* raise max_points")
  expect_error(recurrence_plot(x, e = -1, max_points = 10), "more than the limit of 10 points")
  expect_error(recurrence_plot(x, e = 0.5, max_points = 0), "max_points = 0 is below 1")
  n <- nrow(recurrence_plot(x, e = 0.5))
  expect_equal(nrow(recurrence_plot(x, e = 0.5, max_points = 2 * n)), n)
})

test_that("bad arguments are R errors with the reason", {
  x <- dyadic_series(50)
  cases <- list(
    list(quote(rqa(x, kind = "xrp")), "kind must be one of"),
    list(quote(rqa(x, norm = "manhattan")), "norm must be one of"),
    list(quote(rqa(x, kind = "crp")), "needs a second series y"),
    list(quote(rqa(x, y = x)), "y is given but kind is \"rp\""),
    list(quote(rqa(x, y = x[-1], kind = "jrp")), "x holds 50 values but y holds 49"),
    list(quote(rqa(x, m = 1.5)), "m must be one whole number"),
    list(quote(rqa(x, m = 0)), "m"),
    list(quote(rqa(x, m = 30, t = 2)), "m"),
    list(quote(rqa(x, threads = 0)), "threads = 0 is below 1"),
    list(quote(rqa(x, threads = 1000)), "too large"),
    list(quote(rqa(x, rr = 1.5)), "is not a rate between 0 and 1"),
    list(quote(rqa(x, rr = 0.1, norm = "op")), "rr cannot be used with norm 'op'"),
    list(quote(rqa(x, thresholds = numeric(0))), "thresholds is empty"),
    list(quote(rqa(x, thresholds = c(1, -1))), "threshold -1 is not a number >= 0"),
    list(quote(rqa("a")), "x must hold real numbers, not character"),
    list(quote(rqa(data.frame(a = 1:3, b = letters[1:3]))), "x must hold real numbers, not character"),
    list(quote(rqa(numeric(0))), "x holds no value"),
    list(quote(windowed_rqa(x, window = 0)), "window = 0 is below 1"),
    list(quote(windowed_rqa(x, window = 10, step = 0)), "step = 0 is below 1"),
    list(quote(windowed_rqa(x, window = 60)), "is longer than the 50 embedded vectors"),
    list(quote(k2_d2(x, e = -1)), "k2_d2 needs a threshold, but a negative e asks for a distance plot"),
    list(quote(lacunarity(x, e = -1)), "lacunarity counts recurrences, but a negative threshold"),
    list(quote(lacunarity(x, box_sizes = numeric(0))), "box_sizes is empty"),
    list(quote(lacunarity(x, box_sizes = 2.5)), "box_sizes must be whole numbers"),
    list(quote(lacunarity(x, box_sizes = c(2, 51))), "box size 51 is not within 1 ... 50"),
    list(quote(lacunarity(x[1:15])), "no box size: the default sizes 2, 4, 8, ..."),
    list(quote(lacunarity(x, window = 60)), "window = 60 is longer than the 50 embedded vectors"),
    list(quote(lacunarity(x, window = 20, rr = 0.1)), "rr cannot be combined with window"),
    list(quote(lacunarity(x, step = 5)), "step needs a window"),
    list(quote(recurrence_network(x, inter_system = TRUE)), "inter_system = TRUE needs a second series y"),
    list(quote(recurrence_network(x, paths = NA)), "paths must be TRUE or FALSE"),
    list(quote(recurrence_network(x, y = x, kind = "crp")), "network"))
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], fixed = TRUE, label = deparse(k[[1]]))
})

test_that("lacunarity, k2_d2 and recurrence_network do not depend on the threads; their shapes", {
  x <- dyadic_series(600, seed = 16)
  one <- lacunarity(x, m = 2, e = 1.5, threads = 1)
  expect_identical(lacunarity(x, m = 2, e = 1.5, threads = 3), one)
  expect_equal(names(one), c("s", "boxes", "sum_m", "sum_m2", "mean_m", "lacunarity"))
  expect_equal(one$s, c(2, 4, 8, 16, 32))  # up to a tenth of the 599 vectors
  expect_equal(one$boxes, (599 - one$s + 1)^2)
  w <- lacunarity(x, e = 1.5, window = 200, step = 150, box_sizes = 4)
  expect_equal(w$start, c(1, 151, 301))
  expect_equal(w$end, c(200, 350, 500))
  expect_identical(k2_d2(x, m = 2, e = 1.5, threads = 4), k2_d2(x, m = 2, e = 1.5, threads = 1))
  net <- recurrence_network(x, m = 2, e = 1.5, threads = 1, edges = TRUE)
  expect_identical(recurrence_network(x, m = 2, e = 1.5, threads = 5, edges = TRUE), net)
  # The edges are the recurrences above the main diagonal.
  p <- recurrence_plot(x, m = 2, e = 1.5)
  above <- p[p$row < p$col, ]
  above <- above[order(above$row, above$col), ]
  expect_equal(net$edge_list$from, above$row)
  expect_equal(net$edge_list$to, above$col)
  expect_equal(sum(net$degree), 2 * net$n_edges)
  # Without the matrix only the degree figures remain, with a warning.
  expect_warning(small <- recurrence_network(x, m = 2, e = 1.5, max_matrix_bytes = 8),
                 "only the degree figures were taken")
  expect_identical(small$degree, net$degree)
  expect_true(is.nan(small$transitivity))
})

test_that("a value that is no finite number ends the series with a warning; engine notes are warnings", {
  expect_warning(r <- rqa(c(1, 2, NA, 4, 5), e = 2),
                 "x: stopped at value 3 (NA), which is not a finite number; the 2 values before it are used",
                 fixed = TRUE)
  expect_equal(r$nvec, 2)
  expect_warning(rqa(cbind(1:4, c(1, 2, 1e39, 3))), "row 3, column 2 (1e+39), which is out of the single-precision range",
                 fixed = TRUE)
  expect_warning(rqa(c(1, 2, 3, 4), m = 1, norm = "op"), "Order patterns not created")
})
