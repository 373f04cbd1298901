/*
 * Builds a network from one or two series and returns its figures to Python as a dict. The
 * arguments become engine parameters and a request with a memory limit, the analysis runs without
 * the interpreter lock, and its status is turned into an exception before any figure is read. The
 * adjacency matrix is written straight into an object that is then handed to Python, so its edges
 * are listed only when asked for. Figures that need the matrix come back as nan when it could not
 * be made.
 */
#include "python/network_binding.h"

#include <limits>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "network/edge_list.h"
#include "network/network_run.h"
#include "python/numpy_arrays.h"

namespace py = pybind11;

namespace {

// The adjacency of a result with the numbering of its nodes.
struct adjacency {
  network::bit_matrix g;
  std::vector<int64_t> node;  // node[k]: the node numbered k in g; empty: k itself
};

// The two ends of every edge in the nodes' own numbers, the smaller first, sorted.
py::tuple edges(const adjacency& a) {
  // Done on demand from the kept matrix. Edge k is first[k] with second[k], and an empty a.node
  // means that the matrix numbers are used as they are.
  const std::vector<std::pair<int64_t, int64_t>> e = network::edge_list(a.g, a.node);
  std::vector<int64_t> first(e.size()), second(e.size());
  for (size_t k = 0; k < e.size(); ++k) {
    first[k] = e[k].first;
    second[k] = e[k].second;
  }
  return py::make_tuple(to_numpy(std::move(first)), to_numpy(std::move(second)));
}

py::dict make_network(const float_array& x, const std::optional<float_array>& y, int64_t ncols,
                 int kind, int norm, int64_t m, int64_t t, double e, int64_t w, int64_t threads,
                 bool inter_system, bool paths, bool skip_missing, int64_t limit_bytes) {
  engine::params p;
  p.kind = static_cast<engine::plot_kind>(kind);
  p.norm = static_cast<engine::distance_norm>(norm);
  p.m = m;
  p.t = t;
  p.e = static_cast<float>(e);
  p.w = w;
  p.ncols = static_cast<int>(ncols);
  p.threads = static_cast<int>(threads);
  p.skip_missing = skip_missing;
  // Stands after the narrowing to int but before p is used, so the engine never sees a count that
  // was cut. The bound 1 << 30 still fits an int.
  if (ncols < 1 || ncols > (1 << 30)) throw py::value_error("ncols is out of range");
  const size_t nx = static_cast<size_t>(x.size());
  if (y && static_cast<size_t>(y->size()) != nx)
    throw py::value_error("x and y hold different numbers of values");
  network::network_request req;
  req.kind = inter_system ? network::network_kind::inter_system : network::network_kind::recurrence;
  req.paths = paths;
  req.node_paths = paths;
  // The smaller of what can be afforded and what the caller allows: 8 GB affordable with a limit
  // of 2 GB gives 2 GB, while a limit of 16 GB leaves 8 GB.
  req.limit_bytes = network::affordable_bytes();
  // A negative answer becomes 0, which the next test takes as no bound yet, so that a positive
  // limit from the caller then holds alone.
  if (req.limit_bytes < 0) req.limit_bytes = 0;
  if (limit_bytes > 0 && (req.limit_bytes == 0 || limit_bytes < req.limit_bytes))
    req.limit_bytes = limit_bytes;
  // On the heap because the run writes into it through req.keep and Python later owns the same
  // object, which spares a copy of the matrix.
  auto g = std::make_unique<adjacency>();
  req.keep = &g->g;
  network::network_outcome r;
  {
    // No Python object may be touched in this scope. The data pointers stay valid because the
    // arguments hold the arrays.
    py::gil_scoped_release released;
    r = network::analyse_network(p, x.data(), y ? y->data() : nullptr, nx, req);
  }
  switch (r.code) {
    case engine::status::ok:
      break;
    case engine::status::invalid_parameters:
      throw py::value_error(r.message);
    case engine::status::out_of_memory:
      PyErr_SetString(PyExc_MemoryError, r.message.c_str());
      throw py::error_already_set();
    default:
      throw std::runtime_error("the network failed: " + r.message);
  }
  if (!r.position.empty()) {
    // Turns the mapping round: position[i] is node i's place in the matrix, node[k] the node at
    // place k. Positions {2, 0, 1} give nodes {1, 2, 0}.
    g->node.resize(r.position.size());
    for (size_t i = 0; i < r.position.size(); ++i) g->node[static_cast<size_t>(r.position[i])] = static_cast<int64_t>(i);
  }
  const network::network_summary& s = r.summary;
  py::dict d;
  py::list warnings;
  d["matrix"] = r.matrix;
  if (!r.matrix) {
    warnings.append(r.message + "; only the degree figures were taken (nodes, edges, edge "
                    "density, mean and largest degree, assortativity, cross edge density, degree "
                    "per node), the others are nan");
  }
  d["warnings"] = warnings;
  // The counts only the matrix gives are nan without it, as the ratios are.
  const auto count = [&r](int64_t v) -> py::object {
    if (r.matrix) return py::int_(v);
    return py::float_(std::numeric_limits<double>::quiet_NaN());
  };
  d["nvec"] = r.nvec;
  d["nodes"] = s.nodes;
  d["edges"] = s.edges;
  d["edge_density"] = s.density;
  d["mean_degree"] = s.mean_degree;
  d["max_degree"] = s.max_degree;
  d["assortativity"] = s.assortativity;
  d["global_clustering"] = s.global_clustering;
  d["triangles"] = count(s.triangles);
  d["transitivity"] = s.transitivity;
  d["components"] = count(s.components);
  d["largest_component"] = count(s.largest_component);
  d["paths"] = r.paths.computed;
  // If paths were asked for but there is no matrix, the keys are still written, with nan for the
  // diameter, so the caller finds the same keys either way.
  if (r.paths.computed || (!r.matrix && paths)) {
    d["paths"] = paths;
    d["average_path_length"] = r.paths.average_path_length;
    d["diameter"] = count(r.paths.diameter);
  }
  if (r.has_cross) {
    d["cross_edge_density"] = r.cross.density;
    d["cross_transitivity_xy"] = r.cross.transitivity_xy;
    d["cross_transitivity_yx"] = r.cross.transitivity_yx;
    d["cross_global_clustering_xy"] = r.cross.clustering_xy;
    d["cross_global_clustering_yx"] = r.cross.clustering_yx;
  }
  d["degree"] = to_numpy(std::move(r.nodes.degree));
  d["local_clustering"] = to_numpy(std::move(r.nodes.clustering));
  if (!r.nodes.closeness.empty()) {
    d["closeness"] = to_numpy(std::move(r.nodes.closeness));
    d["betweenness"] = to_numpy(std::move(r.nodes.betweenness));
  }
  // Ownership moves to the Python object, so g is empty afterwards and this has to be its last
  // use.
  d["adjacency"] = py::cast(std::move(g));
  return d;
}

}  // namespace

void bind_network(py::module_& mod) {
  // Registered without a constructor, so Python gets such an object only from network(). Without
  // the registration the cast of the adjacency there would fail.
  py::class_<adjacency>(mod, "Adjacency").def("edges", &edges);
  mod.def("network", &make_network, py::arg("x"), py::arg("y"), py::arg("ncols"), py::arg("kind"),
          py::arg("norm"), py::arg("m"), py::arg("t"), py::arg("e"), py::arg("w"),
          py::arg("threads"), py::arg("inter_system"), py::arg("paths"),
          py::arg("skip_missing"), py::arg("limit_bytes"));
}
