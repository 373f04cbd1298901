# Every number against the command line's on the same values.

test_that("rqa gives the results file's row, the histogram files and the point list on the Lorenz example", {
  path <- example_file("lorenz_x.txt")
  x <- scan(path, quiet = TRUE)
  hist_l <- tempfile(); hist_v <- tempfile(); points <- tempfile()
  row <- cli_rows(c("-i", path, "-m", "3", "-t", "5", "-e", "1.5", "-p", hist_l, "-q", hist_v,
                    "-r", points))
  r <- rqa(x, m = 3, t = 5, e = 1.5)
  expect_equal(unname(measure_text(r)), row[1, ])
  expect_equal(r$nvec, 2990)
  expect_equal(sprintf("%d %.0f", seq_along(r$hist_l), r$hist_l), readLines(hist_l))
  expect_equal(sprintf("%d %.0f", seq_along(r$hist_v), r$hist_v), readLines(hist_v))
  p <- recurrence_plot(x, m = 3, t = 5, e = 1.5)
  expect_equal(sprintf("%.0f %.0f 1", p$col, p$row), readLines(points))
  expect_equal(nrow(p), r$npoints)
})

test_that("rqa matches the command line for every kind and several norms and parameters", {
  x <- dyadic_series(400, seed = 2)
  y <- dyadic_series(400, seed = 3)
  fx <- write_series(x); fy <- write_series(y)
  cases <- list(
    list(kind = "rp", norm = "euclidean", m = 3, t = 2, e = 2.5, w = 1, l_min = 2, v_min = 2),
    list(kind = "rp", norm = "max", m = 2, t = 4, e = 1.5, w = 5, l_min = 3, v_min = 1),
    list(kind = "rp", norm = "min", m = 4, t = 1, e = 3, w = 0, l_min = 2, v_min = 3),
    list(kind = "rp", norm = "op", m = 3, t = 1, e = 1, w = 1, l_min = 2, v_min = 2),
    list(kind = "rp", norm = "cor", m = 4, t = 2, e = 0.3, w = 1, l_min = 2, v_min = 2),
    list(kind = "rp", norm = "tan", m = 3, t = 1, e = 0.2, w = 2, l_min = 2, v_min = 2),
    list(kind = "rp", norm = "rr", m = 2, t = 2, e = 0.1, w = 1, l_min = 2, v_min = 2),
    list(kind = "crp", norm = "euclidean", m = 2, t = 3, e = 4, w = 0, l_min = 2, v_min = 2),
    list(kind = "crp", norm = "max", m = 1, t = 1, e = 2, w = 1, l_min = 4, v_min = 2),
    list(kind = "jrp", norm = "euclidean", m = 2, t = 2, e = 3, w = 1, l_min = 2, v_min = 2),
    list(kind = "rp", norm = "euclidean", m = 2, t = 1, e = -1, w = 1, l_min = 2, v_min = 2))
  for (k in cases) {
    args <- c("-i", fx, "-m", k$m, "-t", k$t, "-e", k$e, "-w", k$w, "-l", k$l_min,
              "-v", k$v_min, "-n", toupper(k$norm))
    if (k$kind != "rp") args <- c(args, "-j", fy)
    if (k$kind == "jrp") args <- c(args, "-J")
    r <- rqa(x, y = if (k$kind == "rp") NULL else y, kind = k$kind, m = k$m, t = k$t,
             e = k$e, w = k$w, l_min = k$l_min, v_min = k$v_min, norm = k$norm)
    expect_equal(unname(measure_text(r)), cli_rows(args)[1, ], label = deparse(k))
  }
})

test_that("a series of several columns is read row after row, as the data file's lines", {
  x <- dyadic_series(300, ncols = 2, seed = 4)
  row <- cli_rows(c("-i", write_series(x), "-m", "2", "-t", "3", "-e", "2"))
  expect_equal(unname(measure_text(rqa(x, m = 2, t = 3, e = 2))), row[1, ])
  expect_equal(unname(measure_text(rqa(as.data.frame(x), m = 2, t = 3, e = 2))), row[1, ])
})

test_that("windowed_rqa gives the sweep rows of --window, --rr and --thresholds", {
  x <- dyadic_series(700, seed = 5)
  fx <- write_series(x)
  compare <- function(d, rows) {
    expect_equal(nrow(d), nrow(rows))
    expect_equal(sprintf("%.0f", d$start), rows[, 1])
    expect_equal(sprintf("%.0f", d$end), rows[, 2])
    expect_equal(d$e, rpqa:::.to_float(as.numeric(rows[, 3])))
    for (i in seq_len(nrow(d)))
      expect_equal(unname(measure_text(d[i, ])), rows[i, -(1:3)])
  }
  compare(windowed_rqa(x, window = 200, step = 75, m = 3, t = 2, e = 2),
          cli_rows(c("-i", fx, "-m", "3", "-t", "2", "-e", "2", "--window", "200", "--step", "75")))
  compare(windowed_rqa(x, window = 250, m = 2, rr = 0.05),
          cli_rows(c("-i", fx, "-m", "2", "--rr", "0.05", "--window", "250")))
  compare(windowed_rqa(x, window = 300, step = 200, thresholds = c(0.5, 2, 1), kind = "crp",
                       y = rev(x)),
          cli_rows(c("-i", fx, "-j", write_series(rev(x)), "--thresholds", "0.5,2,1",
                     "--window", "300", "--step", "200")))
  compare(rqa(x, m = 2, thresholds = c(1, 3)),
          cli_rows(c("-i", fx, "-m", "2", "--thresholds", "1,3")))
})

test_that("rqa with rr is the plot at the threshold --rr chooses", {
  x <- dyadic_series(500, seed = 6)
  fx <- write_series(x)
  r <- rqa(x, m = 3, rr = 0.03)
  expect_equal(unname(measure_text(r)), cli_rows(c("-i", fx, "-m", "3", "--rr", "0.03"))[1, ])
  # The sweep row of one window over the whole plot shows the threshold chosen.
  swept <- cli_rows(c("-i", fx, "-m", "3", "--rr", "0.03", "--window", "498"))
  expect_equal(r$e, rpqa:::.to_float(as.numeric(swept[1, 3])))
})

test_that("the point list of cross, joint and distance plots is the -r file's", {
  x <- dyadic_series(150, seed = 7)
  y <- dyadic_series(150, seed = 8)
  fx <- write_series(x); fy <- write_series(y)
  ascii <- function(args) {
    out <- tempfile()
    run_cli(c(args, "-r", out))
    readLines(out)
  }
  p <- recurrence_plot(x, y = y, kind = "crp", m = 2, e = 3, w = 0)
  expect_equal(sprintf("%.0f %.0f 1", p$col, p$row), ascii(c("-i", fx, "-j", fy, "-m", "2", "-e", "3", "-w", "0")))
  p <- recurrence_plot(x, y = y, kind = "jrp", m = 2, t = 3, e = 4)
  expect_equal(sprintf("%.0f %.0f 1", p$col, p$row),
               ascii(c("-i", fx, "-j", fy, "-J", "-m", "2", "-t", "3", "-e", "4")))
  p <- recurrence_plot(x, m = 2, e = -1, w = 3)
  expect_named(p, c("row", "col", "value"))
  expect_equal(nrow(p), 149 * 149 - (149 + 2 * (148 + 147)))
  shown <- p[p$value != 0, ]  # the file leaves out pairs at distance 0
  expect_equal(sprintf("%.0f %.0f %g", shown$col, shown$row, shown$value),
               ascii(c("-i", fx, "-m", "2", "-e", "-1", "-w", "3")))
})

test_that("e_scale gives the command line's --e-scale rows and refuses as it does", {
  x <- dyadic_series(500, seed = 4)
  y <- dyadic_series(500, seed = 5)
  fx <- write_series(x); fy <- write_series(y)
  for (scale in c("std", "max", "mean")) {
    for (kind in c("rp", "crp")) {
      args <- c("-i", fx, "-m", "3", "-t", "2", "-e", "0.2", "--e-scale", scale)
      if (kind == "crp") args <- c(args, "-j", fy)
      r <- rqa(x, y = if (kind == "rp") NULL else y, kind = kind, m = 3, t = 2, e = 0.2,
               e_scale = scale)
      expect_equal(unname(measure_text(r)), cli_rows(args)[1, ], info = paste(scale, kind))
    }
  }
  s <- rqa(x, m = 3, t = 2, thresholds = c(0.1, 0.2), e_scale = "max")
  largest <- rqa(x, m = 3, t = 2, e = 1, e_scale = "max")$e
  expect_equal(s$e, rpqa:::.float(rpqa:::.float(c(0.1, 0.2)) * largest))
  expect_error(rqa(x, y = y, kind = "jrp", e_scale = "std"), "a joint plot has one threshold")
  expect_error(rqa(x, norm = "cos", e_scale = "max"), "grow with similarity")
  expect_error(rqa(x, e_scale = "median"), "e_scale must be one of")
})

test_that("cross_lines counts a cross plot's lines as the command line's --cross-lines", {
  x <- dyadic_series(300, seed = 5)
  y <- dyadic_series(300, seed = 6)
  fx <- write_series(x); fy <- write_series(y)
  for (rule in c("every", "mirrored")) {
    hist_l <- tempfile()
    row <- cli_rows(c("-i", fx, "-j", fy, "-m", "2", "-e", "3", "-w", "0", "-p", hist_l,
                      "--cross-lines", rule))
    r <- rqa(x, y = y, kind = "crp", m = 2, e = 3, w = 0, cross_lines = rule)
    expect_equal(unname(measure_text(r)), row[1, ])
    expect_equal(sprintf("%d %.0f", seq_along(r$hist_l), r$hist_l), readLines(hist_l))
    rows <- cli_rows(c("-i", fx, "-j", fy, "-m", "2", "-e", "3", "--window", "100",
                       "--step", "50", "--cross-lines", rule))
    d <- windowed_rqa(x, window = 100, step = 50, y = y, kind = "crp", m = 2, e = 3,
                      cross_lines = rule)
    expect_equal(nrow(d), nrow(rows))
  }
  expect_error(rqa(x, y = y, kind = "crp", cross_lines = "both"), "cross_lines must be")
})

# A table file of the program (a header line naming the columns) as a list of columns of text.
cli_table <- function(path) {
  lines <- readLines(path)
  cells <- do.call(rbind, strsplit(lines[-1], "\t", fixed = TRUE))
  colnames(cells) <- strsplit(sub("^#", "", lines[1]), "\t", fixed = TRUE)[[1]]
  cells
}

test_that("lacunarity gives the rows of the --lacunarity file, windows too", {
  x <- dyadic_series(400, seed = 11)
  y <- dyadic_series(400, seed = 12)
  fx <- write_series(x); fy <- write_series(y)
  number <- function(v) ifelse(is.nan(v), "nan", sprintf("%.9g", v))
  file_of <- function(args) {
    out <- tempfile()
    run_cli(c(args, "--lacunarity", out))
    cli_table(out)
  }
  compare <- function(d, cells) {
    expect_equal(nrow(d), nrow(cells))
    for (name in intersect(c("start", "end", "s", "boxes"), names(d)))
      expect_equal(sprintf("%.0f", d[[name]]), unname(cells[, name]), label = name)
    expect_equal(d$sum_m, unname(cells[, "sum_M"]))
    expect_equal(d$sum_m2, unname(cells[, "sum_M2"]))
    expect_equal(number(d$mean_m), unname(cells[, "mean_M"]))
    expect_equal(number(d$lacunarity), unname(cells[, "lacunarity"]))
  }
  compare(lacunarity(x, m = 3, t = 2, e = 2.5), file_of(c("-i", fx, "-m", "3", "-t", "2", "-e", "2.5")))
  compare(lacunarity(x, y = y, kind = "crp", m = 2, e = 3, w = 4, box_sizes = c(1, 7, 64, 399)),
          file_of(c("-i", fx, "-j", fy, "-m", "2", "-e", "3", "-w", "4", "--box-sizes", "1,7,64,399")))
  compare(lacunarity(x, y = y, kind = "jrp", norm = "max", e = 2, box_sizes = c(3, 30)),
          file_of(c("-i", fx, "-j", fy, "-J", "-n", "MAX", "-e", "2", "--box-sizes", "3,30")))
  d <- lacunarity(x, m = 2, e = 0, box_sizes = 5)  # no recurrence: the lacunarity is NaN
  expect_true(is.nan(d$lacunarity))
  compare(d, file_of(c("-i", fx, "-m", "2", "-e", "0", "--box-sizes", "5")))
  compare(lacunarity(x, m = 2, e = 2, window = 150, step = 100, box_sizes = c(2, 9)),
          file_of(c("-i", fx, "-m", "2", "-e", "2", "--window", "150", "--step", "100",
                    "--box-sizes", "2,9")))
})

test_that("k2_d2 gives the text and the numbers that --k2 prints", {
  path <- example_file("lorenz_x.txt")
  x <- scan(path, quiet = TRUE)[1:1500]
  fx <- write_series(x)
  r <- k2_d2(x, m = 3, t = 5, e = 1.5)
  printed <- run_cli(c("-i", fx, "-m", "3", "-t", "5", "-e", "1.5", "--k2"))
  expect_equal(strsplit(r$text, "\n", fixed = TRUE)[[1]], printed)
  expect_equal(sprintf("K2= %.9f", r$k2), grep("^K2=", printed, value = TRUE))
  expect_equal(sprintf("D2= %.9f", r$d2), grep("^D2=", printed, value = TRUE))
  expect_length(r$slopes, length(r$thresholds))
  y <- dyadic_series(1500, seed = 13)
  r <- k2_d2(x, y = y, kind = "crp", m = 2, t = 3, e = 5, w = 0)
  expect_equal(strsplit(r$text, "\n", fixed = TRUE)[[1]],
               run_cli(c("-i", fx, "-j", write_series(y), "-m", "2", "-t", "3", "-e", "5", "-w",
                         "0", "--k2")))
})

test_that("recurrence_network gives the --network and --network-nodes rows", {
  x <- dyadic_series(300, seed = 14)
  y <- dyadic_series(300, seed = 15)
  fx <- write_series(x); fy <- write_series(y)
  cases <- list(
    list(args = c("-m", "2", "-t", "3", "-e", "2"), kind = "rp", inter = FALSE),
    list(args = c("-j", fy, "-J", "-m", "2", "-e", "3", "-w", "3"), kind = "jrp", inter = FALSE),
    list(args = c("-j", fy, "-e", "1.5", "--inter-system"), kind = "rp", inter = TRUE))
  for (k in cases) {
    net <- tempfile(); nodes <- tempfile()
    run_cli(c("-i", fx, k$args, "--network", net, "--network-nodes", nodes))
    row <- cli_table(net)
    a <- k$args
    value <- function(flag, default) if (flag %in% a) as.numeric(a[match(flag, a) + 1]) else default
    r <- recurrence_network(x, y = if (k$kind == "rp" && !k$inter) NULL else y, kind = k$kind,
                            m = value("-m", 1), t = value("-t", 1), e = value("-e", 1),
                            w = value("-w", 1), inter_system = k$inter)
    expect_equal(unname(row[1, "vectors"]), sprintf("%.0f", r$nvec))
    # (the file's numbers read back exactly, by a correctly rounding reader)
    read <- function(text) rpqa:::.read_numbers(unname(text))
    for (name in setdiff(colnames(row), c("first", "vectors", "e"))) {
      got <- if (name == "edges") r$n_edges else r[[name]]
      expect_identical(read(row[1, name]), got, label = paste(k$kind, name))
    }
    cells <- cli_table(nodes)
    for (name in c("degree", "local_clustering", "closeness", "betweenness"))
      expect_identical(read(cells[, name]), r[[name]], label = paste(k$kind, name))
  }
})
