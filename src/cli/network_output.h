// The recurrence network files of a run (--network, --network-nodes, --inter-system).
#pragma once

#include <cstdint>
#include <vector>

#include "cli/options.h"

/// Checks made before the data is read: the combinations that are refused (ERROR, false).
bool check_network_settings(const run_settings& s);

/// Once the data is known (nvec vectors a series): refuses (ERROR, false) a network the scan
/// cannot number (2^24 vectors or more); warns (once) when the bit matrix is more than this
/// process can take, the files then giving the degree figures only.
bool check_network_memory(const run_settings& s, int64_t nvec);

/// Makes the networks of the run (one per window and threshold) and writes the files asked
/// for. False after an ERROR; the files are then as they were.
bool write_networks(const run_settings& s, const std::vector<float>& x,
                    const std::vector<float>& y, int ncols, int64_t nvec);
