// The scan and sweep settings (engine::params) as rank 0 sends them to the other ranks: every
// setting but the hooks (progress, cancel, scanner), which each rank sets for itself.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/settings.h"

namespace mpi_scan {

/// Appends the settings of `p` to `out` in a fixed layout.
void encode_settings(const engine::params& p, std::vector<char>& out);

/// Reads what encode_settings wrote at in[at ...] into `p` (its hooks left as they are) and
/// moves `at` past it. False, with `at` and `p` unspecified, on a message of another shape (too
/// short, a count that does not fit).
bool decode_settings(const std::vector<char>& in, size_t& at, engine::params& p);

}  // namespace mpi_scan
