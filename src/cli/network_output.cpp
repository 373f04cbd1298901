/*
 * Builds the recurrence networks of a run and writes their measures and per-node figures as text.
 * The order of calls matters: check_network_settings judges the options alone,
 * check_network_memory needs the vector count, and write_networks relies on both having passed. It
 * then goes through the windows and, within each, the thresholds of the sweep plan, adding rows to
 * two strings that reach the files only at the end. The memory check and the analysis share
 * matrix_limit, so the warning about degree figures matches the limit the analysis is given.
 */
#include "cli/network_output.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/console.h"
#include "cli/messages.h"
#include "cli/sweep.h"
#include "engine/sweep_run.h"
#include "network/network_run.h"
#include "output/network_file.h"
#include "output/text_style.h"

namespace {

network::network_kind kind_of(const run_settings& s) {
  return s.network.inter_system ? network::network_kind::inter_system
                                : network::network_kind::recurrence;
}

// The largest bit matrix this process can take (0: no limit known). RP_NETWORK_MATRIX_LIMIT
// (bytes) lowers it: the tests take the degree-only path on small plots with it.
int64_t matrix_limit() {
  int64_t limit = network::affordable_bytes();
  if (const char* v = std::getenv("RP_NETWORK_MATRIX_LIMIT")) {
    const long long set = std::atoll(v);
    // The variable can lower a known limit or set one where none is known, but it cannot raise
    // one. Text without a number gives 0 from atoll and is ignored.
    if (set > 0 && (limit <= 0 || set < limit)) limit = set;
  }
  return limit < 0 ? 0 : limit;
}

}  // namespace

bool check_network_settings(const run_settings& s) {
  if (!s.network.asked()) {
    if (s.network.inter_system) {
      report_error("--inter-system needs --network or --network-nodes");
      return false;
    }
    return true;
  }
  if (s.network.inter_system && s.second_file == "none") {
    report_error("--inter-system needs the second series (-j)");
    return false;
  }
  if (!s.network.inter_system && s.scan.kind == CRP) {
    report_error(
        "a cross recurrence plot is no network of its own; add --inter-system for the "
        "inter-system recurrence network of both series, or -J for their joint recurrence "
        "network");
    return false;
  }
  if (s.scan.e < 0) {
    report_error("a distance plot (negative -e) gives no recurrence network; give -e above 0");
    return false;
  }
  // write_networks clears the rate and works from the plan's thresholds, so a rate to be met
  // window by window would be lost there.
  if (is_sweep(s) && s.scan.rate > 0) {
    report_error("--network takes the thresholds of -e or --thresholds, not --rr, with --window");
    return false;
  }
  if (s.surrogates.count > 0) {
    report_error("--network cannot be combined with --surrogates");
    return false;
  }
  return true;
}

bool check_network_memory(const run_settings& s, int64_t nvec) {
  if (!s.network.asked()) return true;
  const int64_t width = s.scan.window > 0 ? s.scan.window : nvec;
  // The inter-system network holds the vectors of both series as nodes: a window of 500 vectors
  // gives 1000 nodes.
  const int64_t nodes = s.network.inter_system ? 2 * width : width;
  const int64_t need = network::matrix_bytes(nodes);
  const int64_t limit = matrix_limit();
  // (The scan's point lists number the vectors exactly below 2^24.)
  if (width >= (int64_t{1} << 24)) {
    report_error(network::too_large_matrix(nodes, limit) +
                 "; networks of 2^24 vectors or more are out of reach");
    return false;
  }
  // A negative need counts as too large whatever the limit; a limit of 0 means unknown and raises
  // no warning by itself. The run goes on in both cases, unlike the refusal above.
  if (need < 0 || (limit > 0 && need > limit)) {
    report_warning(network::too_large_matrix(nodes, limit) +
                   "; the network files give the degree figures only (nodes, edges, edge "
                   "density, mean and largest degree, assortativity, cross edge density, degree "
                   "per node), the "
                   "others are nan");
  }
  return true;
}

bool write_networks(const run_settings& s, const std::vector<float>& x,
                    const std::vector<float>& y, int ncols, int64_t nvec) {
  if (!s.network.asked()) return true;
  engine::params p = s.scan;
  p.rate = 0;
  engine::sweep_plan plan;
  if (!engine::plan_sweep(nvec, p, plan)) return true;  // refused before
  p.ncols = ncols;
  p.store_points = false;
  network::network_request req;
  req.kind = kind_of(s);
  req.paths = s.network.paths;
  req.node_paths = s.network.paths && s.network.nodes_file != "none";
  req.limit_bytes = matrix_limit();
  // A window of N vectors reads (m - 1) * t rows more than N, since its last vector reaches that
  // far ahead. With m = 3 and t = 2 the span is 4, so 100 vectors take 104 rows, each of ncols
  // values.
  const int64_t span = (s.scan.m - 1) * s.scan.t;
  const bool cross = s.network.inter_system;
  const bool paths = s.network.paths;
  std::string table = rp_output::network_header(paths, cross);
  std::string nodes = rp_output::network_nodes_header(req.node_paths);
  for (int64_t w = 0; w < plan.windows; ++w) {
    const int64_t first = w * plan.step;
    const size_t offset = static_cast<size_t>(first) * static_cast<size_t>(ncols);
    const size_t values = static_cast<size_t>(plan.width + span) * static_cast<size_t>(ncols);
    for (float e : plan.thresholds) {
      p.e = e;
      rp_output::network_row row;
      // Windows are counted from 0 inside the loop but their first vector is reported from 1: with
      // a step of 50 the third window starts at 101.
      row.first = first + 1;
      row.vectors = plan.width;
      row.e = e;
      row.outcome = network::analyse_network(p, x.data() + offset, y.data() + offset, values, req);
      if (!row.outcome.ok()) {
        report_error(row.outcome.code == engine::status::out_of_memory
                         ? row.outcome.message + " (the recurrence network)"
                         : row.outcome.message);
        return false;
      }
      table += rp_output::network_line(row, paths, cross);
      if (s.network.nodes_file != "none") nodes += rp_output::network_nodes_lines(row, req.node_paths);
    }
  }
  // Both texts are complete before the first file is written, so a failed analysis above leaves
  // the files untouched. The entries hold references, so the strings and the settings must outlive
  // this array.
  const struct {
    const std::string& name;
    const std::string& text;
    const char* what;
  } files[] = {{s.network.file, table, "measures"}, {s.network.nodes_file, nodes, "nodes"}};
  for (const auto& f : files) {
    if (f.name == "none") continue;
    if (!s.silent) {
      std::cout << "Write recurrence network " << f.what << " to file: " << rp_output::bold_on()
                << f.name << rp_output::bold_off() << "\n"
                << std::flush;
    }
    if (!rp_output::write_text_file(f.name, f.text, standard_console())) return false;
  }
  return true;
}
