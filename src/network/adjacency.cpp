#include "network/adjacency.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/scan_summary.h"
#include "kernel/scan_kernel.h"

namespace network {

namespace {

// Pairs per block scan: the points of one block are held at a time (12 bytes a point).
constexpr int64_t kPairsPerBlock = int64_t{1} << 22;

// One of the plots a network is made of: its series, its pairs left out, and where its
// columns and rows sit among the nodes.
struct plot_block {
  const float* cols = nullptr;  // series of the columns (x of a scan)
  const float* rows = nullptr;  // series of the rows (y of a scan)
  engine::plot_kind kind = engine::RP;
  const unsigned char* missing_cols = nullptr;
  const unsigned char* missing_rows = nullptr;
  int64_t col_node = 0, row_node = 0;  // node of column 0 and of row 0
};

// Several blocks set their edges at once: the words are joined with an atomic OR, whose
// result does not depend on the order.
void set_edge(bit_matrix& g, int64_t a, int64_t b) {
  __atomic_fetch_or(&g.row(a)[b / 64], uint64_t{1} << (b % 64), __ATOMIC_RELAXED);
  __atomic_fetch_or(&g.row(b)[a / 64], uint64_t{1} << (a % 64), __ATOMIC_RELAXED);
}

// Sets an edge for every point of `out` (the points of one block of `b`).
void set_edges(const kernel::scan_output& out, const plot_block& b, const int64_t* position,
               bit_matrix& g) {
  const size_t count = out.points.size() / 3;
  for (size_t q = 0; q < count; ++q) {
    // Triples (column + 1, row + 1, value); nvec is below 2^24, so the floats are exact.
    const int64_t c = static_cast<int64_t>(out.points[3 * q]) - 1 + b.col_node;
    const int64_t r = static_cast<int64_t>(out.points[3 * q + 1]) - 1 + b.row_node;
    if (c == r) continue;
    if (position != nullptr) {
      set_edge(g, position[c], position[r]);
    } else {
      set_edge(g, c, r);
    }
  }
}

// Scans `b` a few columns at a time and hands the points of each block to `sink(out, b)`. The
// blocks are scanned on one thread each, several at once: a block scan on many threads spends
// more on starting them than on its few columns. False when the scan was cancelled.
template <typename Sink>
bool scan_block(const kernel::scan_input& base, const plot_block& b, Sink sink) {
  kernel::scan_input in = base;
  in.x = b.cols;
  in.y = b.rows;
  in.plottype = b.kind;
  in.missing_col = b.missing_cols;
  in.missing_row = b.missing_rows;
  in.store_points = true;
  in.points_only = true;
  in.threads = 1;
  const int64_t n = in.nvec;
  const int64_t width = std::max<int64_t>(64, kPairsPerBlock / std::max<int64_t>(n, 1));
  if (in.kernel == engine::kernel_choice::reference) {
    // The reference scan has no block scans: the whole plot at once.
    kernel::scan_output out;
    kernel::run_scan(in, out);
    if (out.cancelled) return false;
    sink(out, b);
    return true;
  }
  const int64_t blocks = (n + width - 1) / width;
  bool cancelled = false, out_of_memory = false;
  const int threads = base.threads > 0 ? base.threads : kernel::default_scan_threads();
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int64_t k = 0; k < blocks; ++k) {
    kernel::scan_input mine = in;
    mine.block_begin = k * width;
    mine.block_end = std::min(n, mine.block_begin + width);
    // (an exception must not leave the parallel loop)
    try {
      kernel::scan_output out;
      kernel::run_scan(mine, out);
      if (out.cancelled) {
#pragma omp atomic write
        cancelled = true;
        continue;
      }
      sink(out, b);
    } catch (...) {
#pragma omp atomic write
      out_of_memory = true;
    }
  }
  if (out_of_memory) throw std::bad_alloc();
  return !cancelled;
}

build_status refused(engine::status code, std::string message) {
  build_status s;
  s.code = code;
  s.message = std::move(message);
  return s;
}

int64_t meminfo_available() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (f >> key >> value) {
    std::getline(f, unit);
    if (key == "MemAvailable:") return value * 1024;
  }
  return -1;
}

int64_t address_space_left() {
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -1;
  // The pages this process holds already count against the limit.
  std::ifstream f("/proc/self/statm");
  int64_t pages = 0;
  if (!(f >> pages)) pages = 0;
  const int64_t used = pages * 4096;
  const int64_t limit = static_cast<int64_t>(std::min<rlim_t>(lim.rlim_cur, INT64_MAX));
  return std::max<int64_t>(0, limit - used);
}

}  // namespace

int64_t matrix_bytes(int64_t nodes) {
  if (nodes < 0) return -1;
  const int64_t words = (nodes + 63) / 64;
  int64_t total = 0;
  if (__builtin_mul_overflow(words, nodes, &total) || __builtin_mul_overflow(total, 8, &total))
    return -1;
  return total;
}

std::string too_large_matrix(int64_t nodes, int64_t limit_bytes) {
  const int64_t bytes = matrix_bytes(nodes);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "the recurrence network of %lld nodes needs a bit matrix of %.2f GB (nodes^2 bits), "
                "more than the %.2f GB this process can take",
                static_cast<long long>(nodes), bytes < 0 ? 9.2e9 : static_cast<double>(bytes) / 1e9,
                static_cast<double>(limit_bytes) / 1e9);
  return buf;
}

int64_t network_nodes(const engine::params& p, size_t nx, network_kind kind) {
  if (p.ncols < 1 || p.m < 1 || p.t < 1) return 0;
  int64_t span = 0;
  if (__builtin_mul_overflow(p.m - 1, p.t, &span)) return 0;
  const int64_t nvec = static_cast<int64_t>(nx / static_cast<size_t>(p.ncols)) - span;
  if (nvec < 1) return 0;
  return kind == network_kind::inter_system ? 2 * nvec : nvec;
}

int64_t affordable_bytes() {
  const int64_t a = meminfo_available(), b = address_space_left();
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

namespace {

// The scans a network is made of, ready to run: the series (order patterns in place), the
// vectors left out and the blocks.
struct network_scans {
  engine::prepared_plot plot;  // the series as the scan entry prepares them
  kernel::scan_input in;
  std::vector<plot_block> blocks;
  int64_t nvec = 0, nodes = 0;
};

// Checks the request and fills `s`; the refusal when the status is not ok. `limit_bytes` as
// build_adjacency's (0: none; -1: no matrix is built, so none is refused).
build_status prepare_scans(const engine::params& p, const float* x, const float* y, size_t nx,
                           network_kind kind, int64_t limit_bytes, network_scans& s) {
  const bool two = kind == network_kind::inter_system || p.kind != engine::RP;
  if (x == nullptr || (two && y == nullptr))
    return refused(engine::status::invalid_parameters, "a series is missing");
  if (kind == network_kind::recurrence && p.kind == engine::CRP)
    return refused(engine::status::invalid_parameters,
                   "a cross recurrence plot is no network of its own; ask for the inter-system "
                   "network of both series");
  if (p.e < 0) return refused(engine::status::invalid_parameters, "a distance plot gives no network");
  std::string problem = engine::validate(p, static_cast<int64_t>(nx), p.ncols);
  if (!problem.empty()) return refused(engine::status::invalid_parameters, problem);

  const int64_t nvec = network_nodes(p, nx, network_kind::recurrence);
  const int64_t nodes = kind == network_kind::inter_system ? 2 * nvec : nvec;
  const int64_t bytes = matrix_bytes(nodes);
  // (The point lists give indices as floats, exact below 2^24.)
  if (nvec >= (int64_t{1} << 24))
    return refused(engine::status::out_of_memory,
                   limit_bytes < 0 ? "a recurrence network of 2^24 vectors or more is out of reach"
                                   : too_large_matrix(nodes, limit_bytes));
  if (limit_bytes >= 0 && (bytes < 0 || (limit_bytes > 0 && bytes > limit_bytes)))
    return refused(engine::status::out_of_memory, too_large_matrix(nodes, limit_bytes));

  // The series as the scan entry prepares them (order patterns, missing vectors).
  engine::prepare_plot(p, x, nx, two ? y : nullptr, nx, nvec, s.plot);
  x = s.plot.series.x;
  y = s.plot.series.y;
  const unsigned char* mx = s.plot.x_missing.empty() ? nullptr : s.plot.x_missing.data();
  const unsigned char* my = s.plot.y_missing.empty() ? nullptr : s.plot.y_missing.data();

  engine::prepared_series series;
  series.nvec = nvec;
  s.in = engine::kernel_input(s.plot.scan, series);
  s.nvec = nvec;
  s.nodes = nodes;

  if (kind == network_kind::inter_system) {
    s.blocks.push_back({x, x, engine::RP, mx, mx, 0, 0});
    s.blocks.push_back({y, y, engine::RP, my, my, nvec, nvec});
    s.blocks.push_back({x, y, engine::CRP, mx, my, 0, nvec});
  } else if (p.kind == engine::JRP) {
    // (the union of both series' flags, as the scan entry leaves out)
    const unsigned char* m = s.plot.series.missing_col;
    s.blocks.push_back({x, y, engine::JRP, m, m, 0, 0});
  } else {
    s.blocks.push_back({x, x, engine::RP, mx, mx, 0, 0});
  }
  build_status ok;
  ok.nvec = nvec;
  return ok;
}

// A block on the diagonal (an RP or JRP of its nodes) holds each edge as two points, (i, k)
// and (k, i); one across the systems holds it once.
bool symmetric(const plot_block& b) { return b.col_node == b.row_node; }

}  // namespace

build_status build_adjacency(const engine::params& p, const float* x, const float* y, size_t nx,
                             network_kind kind, int64_t limit_bytes, bit_matrix& g,
                             const int64_t* position) {
  g = bit_matrix{};
  try {
    network_scans s;
    build_status st = prepare_scans(p, x, y, nx, kind, limit_bytes < 0 ? 0 : limit_bytes, s);
    if (st.code != engine::status::ok) return st;
    g.n = s.nodes;
    g.words = (s.nodes + 63) / 64;
    g.bits.assign(static_cast<size_t>(matrix_bytes(s.nodes) / 8), 0);
    for (const plot_block& b : s.blocks) {
      const bool done = scan_block(s.in, b, [&](const kernel::scan_output& out, const plot_block& blk) {
        set_edges(out, blk, position, g);
      });
      if (!done) {
        g = bit_matrix{};
        return refused(engine::status::cancelled, "the scan was cancelled");
      }
    }
    return st;
  } catch (const std::bad_alloc&) {
    g = bit_matrix{};
    return refused(engine::status::out_of_memory, "out of memory");
  } catch (const std::exception& ex) {
    g = bit_matrix{};
    return refused(engine::status::failed, ex.what());
  }
}

build_status scan_degrees(const engine::params& p, const float* x, const float* y, size_t nx,
                          network_kind kind, std::vector<int64_t>& degree, wide_sum& ends,
                          int64_t& cross_edges) {
  degree.clear();
  ends = 0;
  cross_edges = 0;
  try {
    network_scans s;
    build_status st = prepare_scans(p, x, y, nx, kind, -1, s);
    if (st.code != engine::status::ok) return st;
    degree.assign(static_cast<size_t>(s.nodes), 0);
    int64_t* d = degree.data();
    // First pass: each point counts at its column's node; across the systems at both ends.
    for (const plot_block& b : s.blocks) {
      const bool done = scan_block(s.in, b, [&](const kernel::scan_output& out, const plot_block& blk) {
        const bool sym = symmetric(blk);
        const size_t count = out.points.size() / 3;
        for (size_t q = 0; q < count; ++q) {
          const int64_t c = static_cast<int64_t>(out.points[3 * q]) - 1 + blk.col_node;
          const int64_t r = static_cast<int64_t>(out.points[3 * q + 1]) - 1 + blk.row_node;
          if (c == r) continue;
          __atomic_fetch_add(&d[c], 1, __ATOMIC_RELAXED);
          if (!sym) {
            __atomic_fetch_add(&d[r], 1, __ATOMIC_RELAXED);
            __atomic_fetch_add(&cross_edges, 1, __ATOMIC_RELAXED);
          }
        }
      });
      if (!done) {
        degree.clear();
        return refused(engine::status::cancelled, "the scan was cancelled");
      }
    }
    // Second pass, the degrees known: the sum of d_i d_j over the edges, each edge both ways.
    // Integer sums, so the order the blocks end in does not matter.
    std::mutex m;
    for (const plot_block& b : s.blocks) {
      const bool done = scan_block(s.in, b, [&](const kernel::scan_output& out, const plot_block& blk) {
        const wide_sum weight = symmetric(blk) ? 1 : 2;
        wide_sum sum = 0;
        const size_t count = out.points.size() / 3;
        for (size_t q = 0; q < count; ++q) {
          const int64_t c = static_cast<int64_t>(out.points[3 * q]) - 1 + blk.col_node;
          const int64_t r = static_cast<int64_t>(out.points[3 * q + 1]) - 1 + blk.row_node;
          if (c == r) continue;
          sum += static_cast<wide_sum>(d[c]) * d[r];
        }
        std::lock_guard<std::mutex> lock(m);
        ends += weight * sum;
      });
      if (!done) {
        degree.clear();
        ends = 0;
        return refused(engine::status::cancelled, "the scan was cancelled");
      }
    }
    return st;
  } catch (const std::bad_alloc&) {
    degree.clear();
    return refused(engine::status::out_of_memory, "out of memory");
  } catch (const std::exception& ex) {
    degree.clear();
    return refused(engine::status::failed, ex.what());
  }
}

}  // namespace network
