library(testthat)
library(rpqa)

test_check("rpqa")
