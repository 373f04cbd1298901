/*
 * Turns recurrence network results into tab-separated text and puts finished text on disk. The
 * header and row functions of one table must get the same flags, since each adds its optional
 * columns on its own and a mismatch shifts the rows against the header. Rows are built as strings
 * in memory; only write_text_file touches the disk, with the whole text in one call.
 */
#include "output/network_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "output/output_file.h"

namespace rp_output {

std::string network_number(double v) {
  // NaN equals nothing, itself included, so the read-back test below could never succeed for it.
  if (std::isnan(v)) return "nan";
  char buf[40];
  // The shortest of %.15g ... %.17g that reads back exactly.
  for (int digits = 15; digits <= 17; ++digits) {
    // 0.1 stops at 15 digits as "0.1", 1.0 / 3 needs 16, and 0.1 + 0.2 needs 17
    // (0.30000000000000004). Seventeen digits identify every finite double.
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

namespace {

std::string threshold_text(float e) {
  char buf[32];
  // Nine significant digits tell any two floats apart: 0.1f gives 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(e));
  return buf;
}

}  // namespace

std::string network_header(bool paths, bool cross) {
  std::string h =
      "first\tvectors\te\tnodes\tedges\tedge_density\tmean_degree\tmax_degree\tassortativity\t"
      "global_clustering\ttransitivity\tcomponents\tlargest_component";
  if (paths) h += "\taverage_path_length\tdiameter";
  if (cross) {
    h += "\tcross_edge_density\tcross_transitivity_xy\tcross_transitivity_yx\t"
         "cross_global_clustering_xy\tcross_global_clustering_yx";
  }
  return h + "\n";
}

std::string network_line(const network_row& row, bool paths, bool cross) {
  const network::network_summary& s = row.outcome.summary;
  // The counts only the matrix gives are nan without it, as the ratios are.
  const bool m = row.outcome.matrix;
  const auto count = [m](int64_t v) { return m ? std::to_string(v) : std::string("nan"); };
  std::string l = std::to_string(row.first) + "\t" + std::to_string(row.vectors) + "\t" +
                  threshold_text(row.e) + "\t" + std::to_string(s.nodes) + "\t" +
                  std::to_string(s.edges) + "\t" + network_number(s.density) + "\t" +
                  network_number(s.mean_degree) + "\t" + std::to_string(s.max_degree) + "\t" +
                  network_number(s.assortativity) + "\t" + network_number(s.global_clustering) +
                  "\t" + network_number(s.transitivity) + "\t" + count(s.components) +
                  "\t" + count(s.largest_component);
  if (paths) {
    const network::path_figures& p = row.outcome.paths;
    l += "\t" + network_number(p.average_path_length) + "\t" + count(p.diameter);
  }
  if (cross) {
    const network::cross_values& c = row.outcome.cross;
    l += "\t" + network_number(c.density) + "\t" + network_number(c.transitivity_xy) + "\t" +
         network_number(c.transitivity_yx) + "\t" + network_number(c.clustering_xy) + "\t" +
         network_number(c.clustering_yx);
  }
  return l + "\n";
}

std::string network_nodes_header(bool paths) {
  return std::string("first\te\tnode\tdegree\tlocal_clustering") +
         (paths ? "\tcloseness\tbetweenness\n" : "\n");
}

std::string network_nodes_lines(const network_row& row, bool paths) {
  const network::node_values& v = row.outcome.nodes;
  const std::string lead = std::to_string(row.first) + "\t" + threshold_text(row.e) + "\t";
  std::string text;
  // The degree list sets the number of rows; clustering must be at least as long, as it is read
  // without a check.
  for (size_t i = 0; i < v.degree.size(); ++i) {
    text += lead + std::to_string(i + 1) + "\t" + std::to_string(v.degree[i]) + "\t" +
            network_number(v.clustering[i]);
    if (paths) {
      // A shorter closeness or betweenness list gives 0 for the remaining nodes, so the row keeps
      // its columns.
      text += "\t" + network_number(i < v.closeness.size() ? v.closeness[i] : 0.0) + "\t" +
              network_number(i < v.betweenness.size() ? v.betweenness[i] : 0.0);
    }
    text += "\n";
  }
  return text;
}

bool write_text_file(const std::string& name, const std::string& text, const rp_console* console) {
  output_file file;
  std::ofstream out;
  if (!open_output(file, out, name, true, console)) return false;
  // A failed write stays in the stream's state, and finish_output then does not rename the
  // temporary file.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return finish_output(file, out, name, console);
}

}  // namespace rp_output
