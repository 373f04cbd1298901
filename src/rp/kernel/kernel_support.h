// What a fast kernel may do to a scan_output, and how it reports running out of memory.
//
// Each kernel is compiled once per instruction set. Standard-library templates instantiated in
// such a unit become weak symbols that the linker may pick over the baseline copy, so a kernel
// touches the standard containers of scan_output only through these functions, which are
// compiled once, without instruction-set flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rp/kernel/scan_kernel.h"

/// Raw views of a scan's histograms: `size` entries each, owned by the scan_output.
struct scan_histograms {
  int64_t *L = nullptr, *V = nullptr, *W = nullptr, *T1 = nullptr, *T2 = nullptr;
  int64_t size = 0;
};

/// Empties `out` for a scan of `nvec` vectors (nvec < 0 counts as 0): histograms of nvec + 2
/// zeros, no points, no count, not cancelled. Returns the histograms.
scan_histograms reset_scan_output(scan_output& out, int64_t nvec);

/// Reserves room for `floats` point values plus the end mark that the caller appends.
void reserve_scan_points(scan_output& out, size_t floats);

/// Appends `count` point values (triples) to the point list.
void append_scan_points(scan_output& out, const float* values, size_t count);

/// Throws std::bad_alloc.
[[noreturn]] void throw_scan_out_of_memory();
