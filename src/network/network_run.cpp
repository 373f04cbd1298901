/*
 * Takes a plot to finished figures along one of two paths, chosen by the size of the bit matrix
 * before anything is scanned. If it fits, the nodes are numbered for locality, the matrix is built
 * and the measures read it in that numbering; the per-node results go back to the nodes' own order
 * at the end. If not, the figures come from the degrees alone. Exceptions end up as status codes
 * in the outcome.
 */
#include "network/network_run.h"

#include "network/node_order.h"

#include <exception>
#include <limits>
#include <vector>
#include <new>
#include <utility>

#include "kernel/scan_kernel.h"
#include "network/paths.h"

namespace network {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The figures of a network whose matrix is over the limit: the degrees from the scans alone.
void degrees_only(const engine::params& p, const float* x, const float* y, size_t nx,
                  const network_request& req, int64_t nodes, network_outcome& r) {
  wide_sum ends = 0;
  int64_t cross_edges = 0;
  const build_status b = scan_degrees(p, x, y, nx, req.kind, r.nodes.degree, ends, cross_edges);
  r.code = b.code;
  r.message = b.message;
  r.nvec = b.nvec;
  if (!r.ok()) return;
  // The status stays ok from here on: the message explains the absent matrix, not a failure.
  r.matrix = false;
  r.message = too_large_matrix(nodes, req.limit_bytes);
  r.summary = degree_summary(r.nodes.degree, ends);
  // NaN marks what was not measured, since 0 would be a valid clustering or transitivity.
  r.summary.global_clustering = kNaN;
  r.summary.transitivity = kNaN;
  const size_t n = r.nodes.degree.size();
  r.nodes.clustering.assign(n, kNaN);
  if (req.node_paths) {
    r.nodes.closeness.assign(n, kNaN);
    r.nodes.betweenness.assign(n, kNaN);
  }
  if (req.kind == network_kind::inter_system) {
    r.has_cross = true;
    // As cross_measures has it: the edges between the systems over n1 n2 (here nvec^2).
    r.cross.edges = cross_edges;
    r.cross.density = static_cast<double>(cross_edges) /
                      (static_cast<double>(b.nvec) * static_cast<double>(b.nvec));
    r.cross.transitivity_xy = r.cross.transitivity_yx = kNaN;
    r.cross.clustering_xy = r.cross.clustering_yx = kNaN;
  }
  r.paths.average_path_length = kNaN;
}

// Entry i of `values` (numbered by `position`) back to node i.
template <typename T>
void restore_order(const std::vector<int64_t>& position, std::vector<T>& values) {
  // Closeness and betweenness are empty unless asked for, and stay so.
  if (values.size() != position.size()) return;
  std::vector<T> own(values.size());
  for (size_t i = 0; i < own.size(); ++i) own[i] = values[static_cast<size_t>(position[i])];
  values.swap(own);
}

}  // namespace

network_outcome analyse_network(const engine::params& p, const float* x, const float* y,
                                size_t nx, const network_request& req) {
  network_outcome r;
  try {
    bit_matrix local;
    bit_matrix& g = req.keep != nullptr ? *req.keep : local;
    // (Refused sizes are refused before the numbering takes its memory.)
    const int64_t nodes = network_nodes(p, nx, req.kind);
    const int64_t bytes = matrix_bytes(nodes);
    // A size of -1 does not fit in 63 bits and takes the degree path even when limit_bytes is 0,
    // which otherwise means no limit.
    if (bytes < 0 || (req.limit_bytes > 0 && bytes > req.limit_bytes)) {
      degrees_only(p, x, y, nx, req, nodes, r);
      return r;
    }
    r.position = locality_order(p, x, y, nx, req.kind);
    const build_status b = build_adjacency(p, x, y, nx, req.kind, req.limit_bytes, g,
                                           r.position.empty() ? nullptr : r.position.data());
    r.code = b.code;
    r.message = b.message;
    r.nvec = b.nvec;
    if (!r.ok()) return r;
    r.nodes = node_measures(g, p.threads);
    // Reads the degrees by g's numbering, so r.nodes must not be put back in its own order before
    // this.
    r.summary = summarise_network(g, r.nodes, p.threads);
    if (req.kind == network_kind::inter_system) {
      r.has_cross = true;
      // Splitting the rows at b.nvec still holds after renumbering, because locality_order keeps
      // each system within its own half.
      r.cross = cross_measures(g, b.nvec, p.threads, r.position.empty() ? nullptr : r.position.data());
    }
    if (req.paths || req.node_paths) {
      if (req.node_paths) {
        r.nodes.closeness.assign(static_cast<size_t>(g.n), 0.0);
        r.nodes.betweenness.assign(static_cast<size_t>(g.n), 0.0);
      }
      const int threads = p.threads > 0 ? p.threads : kernel::default_scan_threads();
      const path_summary s =
          path_measures(g, threads, req.node_paths ? r.nodes.closeness.data() : nullptr,
                        req.node_paths ? r.nodes.betweenness.data() : nullptr);
      // A negative pair count signals refusal; the whole outcome is replaced so that no
      // half-filled figures go out with the failed status.
      if (s.connected_pairs < 0) {
        r = network_outcome{};
        r.code = engine::status::failed;
        r.message = "the path measures refused the adjacency";
        return r;
      }
      r.paths.computed = true;
      r.paths.connected_pairs = s.connected_pairs;
      r.paths.path_length_sum = s.path_length_sum;
      r.paths.average_path_length = s.average_path_length;
      r.paths.diameter = s.diameter;
    }
    if (!r.position.empty()) {
      restore_order(r.position, r.nodes.degree);
      restore_order(r.position, r.nodes.triangles);
      restore_order(r.position, r.nodes.clustering);
      restore_order(r.position, r.nodes.closeness);
      restore_order(r.position, r.nodes.betweenness);
      // The mean in the nodes' own order, as it is without the numbering.
      double sum = 0;
      for (double c : r.nodes.clustering) sum += c;
      // A position is only given from two vectors up, so the divisor is not 0.
      r.summary.global_clustering = sum / static_cast<double>(r.summary.nodes);
    }
  } catch (const std::bad_alloc&) {
    // Also catches allocations in degrees_only; the fresh outcome drops figures already filled in,
    // but a matrix in req.keep is not cleared here.
    r = network_outcome{};
    r.code = engine::status::out_of_memory;
    r.message = "out of memory";
  } catch (const std::exception& ex) {
    r = network_outcome{};
    r.code = engine::status::failed;
    r.message = ex.what();
  }
  return r;
}

}  // namespace network
