// What a fast kernel may do to a scan_output, and how it reports running out of memory.
//
// Each kernel is compiled once per instruction set. Standard-library templates instantiated in
// such a unit become weak symbols that the linker may pick over the baseline copy, so a kernel
// touches the standard containers of scan_output only through these functions, which are
// compiled once, without instruction-set flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/scan_kernel.h"

namespace kernel {

/// Raw views of a scan's histograms: `size` entries each, owned by the scan_output.
struct scan_histograms {
  int64_t *L = nullptr, *V = nullptr, *W = nullptr, *T1 = nullptr, *T2 = nullptr;
  int64_t size = 0;
};

/// Empties `out` for a scan of `nvec` vectors (nvec < 0 counts as 0): histograms of nvec + 2
/// zeros, no points, no count, not cancelled. Returns the histograms.
scan_histograms reset_scan_output(scan_output& out, int64_t nvec);

/// With `wanted`: diag_points of `out` made nvec zeros (none for nvec < 1), and their view;
/// without, diag_points emptied and null.
int64_t* reset_diag_points(scan_output& out, int64_t nvec, bool wanted);

/// Raw views of a block scan's edges (see scan_output): `size` entries each.
struct scan_edges {
  int64_t *head = nullptr, *tail = nullptr;
  char* full = nullptr;
  int64_t size = 0;
};

/// Marks `out` as the block scan of columns [k0, k1) of a plot of `nvec` vectors; with
/// `runs`, edge arrays of nvec zeros. Returns their views (null without `runs`).
scan_edges reset_scan_edges(scan_output& out, int64_t nvec, int64_t k0, int64_t k1, bool runs);

/// Raw views of a row-range scan's results (see scan_output): `columns` holds
/// column_rows::kFields values per column r0 ... nvec - 1; the runs, nvec entries each.
struct scan_rows {
  int64_t* columns = nullptr;
  int64_t *head = nullptr, *tail = nullptr;
  char* full = nullptr;
};

/// Marks `out` as the row-range scan of rows [r0, r1) of a plot of `nvec` vectors, its arrays
/// zeros, and returns their views.
scan_rows reset_scan_rows(scan_output& out, int64_t nvec, int64_t r0, int64_t r1);

/// Reserves room for `floats` point values plus the end mark that the caller appends.
void reserve_scan_points(scan_output& out, size_t floats);

/// Appends `count` point values (triples) to the point list.
void append_scan_points(scan_output& out, const float* values, size_t count);

/// Throws std::bad_alloc.
[[noreturn]] void throw_scan_out_of_memory();

}  // namespace kernel
