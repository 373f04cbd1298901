// The step shared by the scan entry and the rp object: one scan of series already converted
// (order patterns) and sized, followed by the summary pass. Not part of the public layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "kernel/scan_kernel.h"

namespace engine {

/// What the scan reads besides the parameters. `e` in the parameters is the threshold the
/// scan applies; `distplot` was decided from the threshold the caller gave.
struct prepared_series {
  const float* x = nullptr;  ///< nx values
  size_t nx = 0;
  const float* y = nullptr;  ///< ny values; equal to x for a plain plot
  size_t ny = 0;
  int64_t nvec = 0;          ///< may be < 1: an empty plot
  bool distplot = false;
  /// Vectors of the columns (rows) that hold a missing value, nvec entries each (see
  /// scan_input); both null: none is left out.
  const unsigned char* missing_col = nullptr;
  const unsigned char* missing_row = nullptr;
};

/// The column and row masks of a plot of `kind` from the vector flags of x and y (either may
/// be empty: no vector missing): a plain plot x's on both, a cross plot x's columns and y's
/// rows, a joint plot the union on both. `joint` receives the union when it is needed. Sets
/// s.missing_col and s.missing_row (null where nothing is missing).
void set_missing(plot_kind kind, const std::vector<unsigned char>& x,
                 const std::vector<unsigned char>& y, std::vector<unsigned char>& joint,
                 prepared_series& s);

/// The series of one plot as a scan reads them, made from the caller's: with order patterns
/// each vector's first value is replaced by its pattern number in owned copies and the scan
/// applies the threshold 0.001; with skip_missing the vectors holding a missing value are
/// flagged. `series` points into the copies and flags held here, so this is neither copied nor
/// moved.
struct prepared_plot {
  params scan;                    ///< the caller's settings with the threshold the scan applies
  prepared_series series;         ///< x and y (y = x for one series), nvec, masks of scan.kind
  std::vector<unsigned char> x_missing, y_missing;  ///< vector flags of x and y (empty: none)
  bool patterns_warning = false;  ///< order patterns asked of vectors of fewer than two values
  std::vector<float> x_patterns, y_patterns;
  std::vector<unsigned char> joint_missing;

  prepared_plot() = default;
  prepared_plot(const prepared_plot&) = delete;
  prepared_plot& operator=(const prepared_plot&) = delete;
};

/// Fills `out` for a plot of `nvec` vectors over x (nx values) and y (ny values; null for a
/// plot of one series). The caller has validated p against the series; order_patterns_warning()
/// is the caller's to give when out.patterns_warning is set.
void prepare_plot(const params& p, const float* x, size_t nx, const float* y, size_t ny,
                  int64_t nvec, prepared_plot& out);

/// The kernel's input for a scan of `s` with the settings `p` (its e the threshold the scan
/// applies): the one place where the scan layer's settings become the kernel's.
kernel::scan_input kernel_input(const params& p, const prepared_series& s);

/// Scans and fills every field of `r` but `warnings`. Refuses (status invalid_parameters, the
/// arrays empty) whatever would read outside the series: m, t or ncols below 1, an nvec the
/// series cannot hold. Throws std::bad_alloc when memory runs out.
void scan_and_summarise(const params& p, const prepared_series& s, result& r);

/// scan_and_summarise at `count` thresholds at once: r[j] as it gives with p.e = es[j]. The
/// distances are computed once for all thresholds where the scan layer can (see
/// run_threshold_scans). Throws std::bad_alloc when memory runs out.
void scan_and_summarise_thresholds(const params& p, const prepared_series& s, const float* es,
                                   size_t count, result* r);

/// The summary pass over a finished scan of `s`: fills the arrays, counts and measures of
/// `r` from `out` (moved out of it); a cancelled scan gives status cancelled.
void summarise(const prepared_series& s, kernel::scan_output& out, result& r);

}  // namespace engine
