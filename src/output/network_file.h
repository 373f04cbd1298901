// The files of recurrence networks: the measures, one row per network, and the node values,
// one row per node, both tab-separated under a header row (see docs/network.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/network_run.h"

struct rp_console;

namespace rp_output {

/// One network of a run: the window's first vector (1-based; 1 for the whole plot), the
/// vectors of the window and the threshold.
struct network_row {
  int64_t first = 1;
  int64_t vectors = 0;
  float e = 0;
  network::network_outcome outcome;
};

/// The header row of the measures file ('\n'-ended): the columns of every network, then the
/// path columns when `paths`, the cross columns when `cross`.
std::string network_header(bool paths, bool cross);

/// One row of the measures file ('\n'-ended), in the columns of network_header.
std::string network_line(const network_row& row, bool paths, bool cross);

/// The header row of the nodes file; closeness and betweenness columns when `paths`.
std::string network_nodes_header(bool paths);

/// The node rows of one network.
std::string network_nodes_lines(const network_row& row, bool paths);

/// A number as the files write it: the shortest text that reads back as the same double
/// ("nan" for NaN).
std::string network_number(double v);

/// Writes `text` to the file `name` through output_file (the old file stays until it is
/// complete); false after reporting the failure to the console.
bool write_text_file(const std::string& name, const std::string& text, const rp_console* console);

}  // namespace rp_output
