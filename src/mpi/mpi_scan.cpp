#include "mpi/mpi_scan.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "mpi/column_codec.h"
#include "mpi/mpi_progress.h"
#include "mpi/mpi_sweep.h"
#include "mpi/mpi_transfer.h"
#include "mpi/settings_codec.h"
#include "output/temp_files.h"
#include "kernel/scan_kernel.h"
#include "rp/rp.h"
#include "engine/row_summary.h"
#include "engine/scan_summary.h"

namespace mpi_scan {

[[noreturn]] void abort_all() {
  // MPI_Abort ends this process without unwinding: the writers' temporary files go first.
  rp_output::remove_unfinished_files();
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();
}

void on_mpi_error(MPI_Comm*, int*, ...) { abort_all(); }

int world_size() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

int world_rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// A rank waiting for rank 0 would spin in a blocking call and take a core from the ranks that
// work (several ranks may share a node's cores): it polls a nonblocking request and sleeps
// between polls.
void wait_polling(MPI_Request& request) {
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (done == 0) {
    const timespec pause = {0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

namespace {

// What rank 0 orders the others to do next; sent to all at once.
enum class order : int64_t { finish = 1, scan = 2, points = 3, sweep = 4 };

// An order and, for a scan or a point pass, the plot's shape and how its work is split; the
// settings (settings_codec) and the series follow it.
struct order_message {
  int64_t what = 0;
  int64_t status = 0;  // finish: the exit status
  int64_t nvec = 0, distplot = 0, store_points = 0, nx = 0, two_series = 0;
  int64_t progress = 0;  // the ranks report their progress to rank 0
  double cost = 0;       // the extra cost of the last column (block_of); rank 0's, so that
                         // ranks on different processors agree on the blocks
  int64_t rows = 0;      // ranges of rows (rows_of) instead of blocks of columns
  int64_t width = 0;  // points: the columns of a block
};
constexpr int kOrderBytes = static_cast<int>(sizeof(order_message));

// Tags of the messages that carry a rank's partial result.
enum tag : int {
  kPartSize = 1, kPart = 2, kPointCount = 4, kPoints = 5, kBlockCount = 6, kBlockPoints = 7
};

// Point values and partial results are sent in chunks of at most this many values: no message
// needs a buffer beyond it, and MPI's int counts never overflow.
constexpr int64_t kPointChunk = int64_t{1} << 20;

// The point pass sends whole triples, at most this many values a message.
constexpr int64_t kTripleChunk = 3 * (int64_t{1} << 18);

// Plots beyond this many vectors are left whole to rank 0's kernel, which hands them to the
// reference scan (it has no block scan).
constexpr int64_t kLargestBlockedPlot = int64_t{1} << 30;

// Extra cost of column k of an n-column block scan (not a distance plot), relative to a column's
// pairs: its diagonal pass reads k / 64 windows of the column before, so the later columns cost
// more, the more so the faster the kernel computes the pairs. A column at the end costs this
// much more than one at the start (processor times of the two halves of a plot of 5·10^4 and
// 10^5 vectors, scanned in turn, on an AMD EPYC: see BENCHMARKS.md).
double diagonal_cost() {
  switch (kernel::best_scan_isa()) {
    case kernel::scan_isa::baseline: return 0.2;
    case kernel::scan_isa::avx2: return 0.4;
    default: return 0.65;
  }
}

// What one rank did, for RP_MPI_STATS (benchmarks): seconds in its scan, waiting for others,
// receiving partial results once they come and merging them (unpacking included); bytes it
// sent.
struct rank_stats {
  double scan = 0, scan_cpu = 0, wait = 0, receive = 0, merge = 0;
  int64_t bytes = 0;
};
rank_stats stats;

double now() { return MPI_Wtime(); }

// Processor time of this process, all its threads: the busy time, which other processes on the
// same cores do not stretch as they stretch the wall time.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A rank waits for another's result the same way: a rank that shares a core with the others
// must not take it from them while they scan. Rank 0 draws the job's progress meanwhile.
void wait_for_message(int from, int tag, job_progress* meter) {
  const double t0 = now();
  int ready = 0;
  MPI_Iprobe(from, tag, MPI_COMM_WORLD, &ready, MPI_STATUS_IGNORE);
  while (ready == 0) {
    if (meter != nullptr) meter->poll();
    const timespec pause = {0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
    MPI_Iprobe(from, tag, MPI_COMM_WORLD, &ready, MPI_STATUS_IGNORE);
  }
  stats.wait += now() - t0;
}

void broadcast_order(order_message& m) {
  MPI_Request request;
  MPI_Ibcast(&m, kOrderBytes, MPI_BYTE, 0, MPI_COMM_WORLD, &request);
  if (world_rank() == 0)
    MPI_Wait(&request, MPI_STATUS_IGNORE);
  else
    wait_polling(request);
}

// Broadcasts `count` floats from rank 0.
void broadcast_floats(float* data, int64_t count) {
  broadcast_chunked(data, count, MPI_FLOAT, kPointChunk);
  if (world_rank() == 0) stats.bytes += count * static_cast<int64_t>(sizeof(float));
}

template <class T>
void send_values(const T* data, int64_t count, MPI_Datatype type, int to, int tag) {
  const double t0 = now();
  send_chunked(data, count, type, to, tag, kPointChunk);
  stats.bytes += count * static_cast<int64_t>(sizeof(T));
  stats.wait += now() - t0;
}

template <class T>
void receive_values(T* data, int64_t count, MPI_Datatype type, int from, int tag) {
  receive_chunked(data, count, type, from, tag, kPointChunk);
}

// Columns [begin, end) of rank r of K. Every column of the column sweep is a whole row range,
// the same pairs; the diagonal pass of a plot read off its columns adds work that grows with
// the column, so there the edges split the cost c(k) = 1 + a k / n evenly (its integral
// C(x) = x + a x² / 2n at r / K of C(n)), and the later ranks get fewer columns.
void block_of(int64_t n, int r, int K, double a, int64_t& begin, int64_t& end) {
  auto edge = [&](int q) -> int64_t {
    if (q <= 0) return 0;
    if (q >= K) return n;
    const double dn = static_cast<double>(n);
    if (!(a > 0)) return n * q / K;
    const double target = (dn + a * dn / 2) * q / K;  // C(x) = target, solved for x
    const double x = (std::sqrt(1 + 2 * a * target / dn) - 1) * dn / a;
    return std::min<int64_t>(n, std::max<int64_t>(0, std::llround(x)));
  };
  begin = edge(r);
  end = std::max(begin, edge(r + 1));
}

// Rows [begin, end) of rank r of K in a row-range scan, which computes each pair of a symmetric
// plot once: the pairs whose smaller index is in [x, n) number about (n - x)², so the edges
// split n² - (n - x)² evenly (x = n (1 - sqrt(1 - q / K))), at multiples of the range unit.
void rows_of(int64_t n, int r, int K, int64_t& begin, int64_t& end) {
  auto edge = [&](int q) -> int64_t {
    if (q <= 0) return 0;
    if (q >= K) return n;
    const double dn = static_cast<double>(n);
    const double x = dn * (1 - std::sqrt(1 - static_cast<double>(q) / K));
    const int64_t unit = std::llround(x / static_cast<double>(kernel::kScanRowStep));
    return std::min<int64_t>(n, std::max<int64_t>(0, unit * kernel::kScanRowStep));
  };
  begin = edge(r);
  end = std::max(begin, edge(r + 1));
}

// The share of the work of rank r's range or block, for the progress frames.
double share_of(int64_t n, int r, int K, bool rows, double cost) {
  int64_t begin = 0, end = 0;
  if (!rows) {
    block_of(n, r, K, cost, begin, end);
    return static_cast<double>(end - begin);
  }
  rows_of(n, r, K, begin, end);
  const double a = static_cast<double>(n - begin), b = static_cast<double>(n - end);
  return a * a - b * b;
}

// The `a` of block_of for a scan: recurrence, cross and joint recurrence plots read their
// diagonal lines off the columns; a distance plot has a pass of its own over the diagonals,
// which costs less for the later ones: equal columns there.
double split_cost(const kernel::scan_input& in) { return in.distplot ? 0.0 : diagonal_cost(); }

// The scan of this rank's block. Idle pool threads would spin and take cycles from what
// follows (sends, merging, writing): they are released after it.
void scan_block(kernel::scan_input in, kernel::scan_output& out, int rank, int K, double cost,
                bool rows) {
  const double t0 = now(), c0 = cpu_now();
  if (rows)
    rows_of(in.nvec, rank, K, in.rows_begin, in.rows_end);
  else
    block_of(in.nvec, rank, K, cost, in.block_begin, in.block_end);
  kernel::fast_scan(in, out, kernel::best_scan_isa());
  kernel::release_scan_threads();
  stats.scan += now() - t0;
  stats.scan_cpu += cpu_now() - c0;
}

// An array of counts as sent. Most are mostly zeros (a histogram's long-line end, the runs of
// the few diagonals that recur at a block's edge): those go as (index, value) pairs, the rest
// whole. First entry: the number of pairs, or -1 for the whole array.
template <class T>
void pack(const T* v, size_t len, std::vector<int64_t>& out) {
  size_t nonzero = 0;
  for (size_t i = 0; i < len; ++i) nonzero += v[i] != 0;
  if (2 * nonzero < len) {
    out.push_back(static_cast<int64_t>(nonzero));
    for (size_t i = 0; i < len; ++i) {
      if (v[i] == 0) continue;
      out.push_back(static_cast<int64_t>(i));
      out.push_back(static_cast<int64_t>(v[i]));
    }
  } else {
    out.push_back(-1);
    for (size_t i = 0; i < len; ++i) out.push_back(static_cast<int64_t>(v[i]));
  }
}

// The reverse of pack, into `len` values; false on a message of another shape.
template <class T>
bool unpack(const std::vector<int64_t>& in, size_t& at, size_t len, std::vector<T>& v) {
  v.assign(len, 0);
  if (at >= in.size()) return false;
  const int64_t head = in[at++];
  if (head < 0) {
    if (in.size() - at < len) return false;
    for (size_t i = 0; i < len; ++i) v[i] = static_cast<T>(in[at + i]);
    at += len;
    return true;
  }
  if (static_cast<uint64_t>(head) > (in.size() - at) / 2) return false;
  for (int64_t p = 0; p < head; ++p) {
    const int64_t i = in[at], value = in[at + 1];
    at += 2;
    if (i < 0 || static_cast<uint64_t>(i) >= len) return false;
    v[static_cast<size_t>(i)] = static_cast<T>(value);
  }
  return true;
}

// A partial result (without its points) to rank `to`: its columns, counts, histograms, the
// runs open at its edges and a block's diagonal points (when counted), packed into one array
// sent in bounded chunks.
void send_partial(const kernel::scan_output& out, int to) {
  std::vector<int64_t> m = {out.row_range ? out.rows_begin : out.block_begin,
                            out.row_range ? out.rows_end : out.block_end, out.npoints};
  for (const auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2})
    pack(v->data(), v->size(), m);
  if (out.row_range) {
    encode_column_walks(out.row_columns, m);
    pack(out.row_head.data(), out.row_head.size(), m);
    pack(out.row_tail.data(), out.row_tail.size(), m);
    pack(out.row_full.data(), out.row_full.size(), m);
  } else {
    pack(out.edge_head.data(), out.edge_head.size(), m);
    pack(out.edge_tail.data(), out.edge_tail.size(), m);
    pack(out.edge_full.data(), out.edge_full.size(), m);
    pack(out.diag_points.data(), out.diag_points.size(), m);
  }
  const int64_t size = static_cast<int64_t>(m.size());
  send_values(&size, 1, MPI_INT64_T, to, kPartSize);
  send_values(m.data(), size, MPI_INT64_T, to, kPart);
}

// The partial result of rank `from`, shaped like `mine` (same plot), into `part`; false when
// it is not.
bool receive_partial(int from, const kernel::scan_output& mine, kernel::scan_output& part,
                     job_progress* meter) {
  wait_for_message(from, kPartSize, meter);
  int64_t size = 0;
  receive_values(&size, 1, MPI_INT64_T, from, kPartSize);
  if (size < 3) return false;
  std::vector<int64_t> m(static_cast<size_t>(size));
  const double t0 = now();
  receive_values(m.data(), size, MPI_INT64_T, from, kPart);
  stats.receive += now() - t0;
  part.npoints = m[2];
  size_t at = 3;
  const size_t hist = mine.histL.size();
  for (auto* v : {&part.histL, &part.histV, &part.histW, &part.histT1, &part.histT2})
    if (!unpack(m, at, hist, *v)) return false;
  if (mine.row_range) {
    const int64_t n = static_cast<int64_t>(mine.row_head.size());
    part.row_range = true;
    part.rows_begin = m[0];
    part.rows_end = m[1];
    if (m[0] < 0 || m[0] > n) return false;
    const size_t columns = static_cast<size_t>((n - m[0]) * column_rows::kFields);
    if (!decode_column_walks(m, at, columns, part.row_columns)) return false;
    return unpack(m, at, static_cast<size_t>(n), part.row_head) &&
           unpack(m, at, static_cast<size_t>(n), part.row_tail) &&
           unpack(m, at, static_cast<size_t>(n), part.row_full) && at == m.size();
  }
  part.block_begin = m[0];
  part.block_end = m[1];
  const size_t runs = mine.edge_head.size();
  return unpack(m, at, runs, part.edge_head) && unpack(m, at, runs, part.edge_tail) &&
         unpack(m, at, runs, part.edge_full) &&
         unpack(m, at, mine.diag_points.size(), part.diag_points) && at == m.size();
}

// Ranks other than 0: the block's points to rank 0, in bounded chunks, in column order.
void send_points(const kernel::scan_output& out) {
  const int64_t count = static_cast<int64_t>(out.points.size());
  send_values(&count, 1, MPI_INT64_T, 0, kPointCount);
  send_values(out.points.data(), count, MPI_FLOAT, 0, kPoints);
}

// Rank 0: the points of rank `from`, appended to `points` as they arrive.
void receive_points(int from, std::vector<float>& points, job_progress* meter) {
  wait_for_message(from, kPointCount, meter);
  int64_t count = 0;
  receive_values(&count, 1, MPI_INT64_T, from, kPointCount);
  const size_t at = points.size();
  points.resize(at + static_cast<size_t>(count));
  receive_values(points.data() + at, count, MPI_FLOAT, from, kPoints);
}

// The partial results joined pairwise in a fixed order: in round s = 1, 2, 4, ..., a rank that
// is a multiple of 2s joins the blocks rank r + s holds (the next ones) to its own, and rank
// r + s is done. Rank 0 ends with the whole in log2 K rounds, and the result does not depend on
// timing. False on this rank once it has handed its blocks on.
bool merge_tree(kernel::scan_output& mine, int rank, int K, job_progress* meter) {
  for (int s = 1; s < K; s *= 2) {
    if (rank % (2 * s) != 0) {
      send_partial(mine, rank - s);
      return false;
    }
    if (rank + s >= K) continue;
    const double t0 = now(), waited = stats.wait + stats.receive;
    kernel::scan_output part;
    const bool ok = receive_partial(rank + s, mine, part, meter);
    const bool merged = ok && (mine.row_range ? kernel::merge_scan_rows(mine, part)
                                              : kernel::merge_scan_blocks(mine, part));
    if (!merged) abort_all();
    stats.merge += now() - t0 - (stats.wait + stats.receive - waited);
  }
  return true;
}

// With RP_MPI_STATS set: one line per rank on stderr after each scan (for benchmarks).
void show_stats(int rank, int64_t nvec, double cost, bool rows) {
  const char* on = std::getenv("RP_MPI_STATS");
  if (on == nullptr || *on == '\0') return;
  int64_t begin = 0, end = 0;
  if (rows)
    rows_of(nvec, rank, world_size(), begin, end);
  else
    block_of(nvec, rank, world_size(), cost, begin, end);
  std::fprintf(stderr,
               "rp_mpi rank %d: %s %lld-%lld scan %.3f s (processor %.3f s) wait %.3f s "
               "receive %.3f s merge %.3f s sent %lld bytes\n",
               rank, rows ? "rows" : "columns", static_cast<long long>(begin),
               static_cast<long long>(end), stats.scan,
               stats.scan_cpu, stats.wait, stats.receive, stats.merge,
               static_cast<long long>(stats.bytes));
  std::fflush(stderr);
  stats = rank_stats{};
}

// The order of a scan or a point pass of `in`: its shape, the series' length and whether the
// second series differs.
order_message order_for(const kernel::scan_input& in, order what) {
  order_message m;
  m.what = static_cast<int64_t>(what);
  m.nvec = in.nvec;
  m.distplot = in.distplot ? 1 : 0;
  m.store_points = in.store_points ? 1 : 0;
  m.nx = (in.nvec + (in.m - 1) * in.t) * in.ncols;
  // (the second series only when it differs: a recurrence plot's is a copy of the first)
  m.two_series = in.y != in.x &&
                 std::memcmp(in.x, in.y, static_cast<size_t>(m.nx) * sizeof(float)) != 0;
  return m;
}

// Sends an order's settings and series from rank 0 (after the order itself).
void broadcast_plot(const order_message& m, const engine::params& p, const kernel::scan_input& in) {
  std::vector<char> settings;
  encode_settings(p, settings);
  int64_t size = static_cast<int64_t>(settings.size());
  MPI_Bcast(&size, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
  MPI_Bcast(settings.data(), static_cast<int>(size), MPI_BYTE, 0, MPI_COMM_WORLD);
  broadcast_floats(const_cast<float*>(in.x), m.nx);
  if (m.two_series) broadcast_floats(const_cast<float*>(in.y), m.nx);
}

// The settings and series of an order, as rank 0 broadcast them after it.
struct order_series {
  engine::params settings;
  std::vector<float> x, y;

  explicit order_series(const order_message& m) {
    int64_t size = 0;
    MPI_Bcast(&size, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);
    if (size < 0 || size > (int64_t{1} << 30)) abort_all();
    std::vector<char> bytes(static_cast<size_t>(size));
    MPI_Bcast(bytes.data(), static_cast<int>(size), MPI_BYTE, 0, MPI_COMM_WORLD);
    size_t at = 0;
    if (!decode_settings(bytes, at, settings) || at != bytes.size() || settings.ncols < 1)
      abort_all();
    if (m.nx < 0) abort_all();
    x.resize(static_cast<size_t>(m.nx));
    broadcast_floats(x.data(), m.nx);
    if (m.two_series) {
      y.resize(static_cast<size_t>(m.nx));
      broadcast_floats(y.data(), m.nx);
    }
  }

  kernel::scan_input input(const order_message& m) const {
    engine::prepared_series s;
    s.x = x.data();
    s.nx = x.size();
    s.y = m.two_series ? y.data() : x.data();
    s.ny = s.nx;
    s.nvec = m.nvec;
    s.distplot = m.distplot != 0;
    return engine::kernel_input(settings, s);
  }
};

// The points of block b of a point pass (columns [b w, b w + w)), scanned by this rank. The
// pool threads are let go after each block: they would spin while this rank sends or writes
// and take the cores of the ranks that scan.
void scan_point_block(kernel::scan_input in, int64_t b, int64_t width, kernel::scan_output& out) {
  const double t0 = now(), c0 = cpu_now();
  in.store_points = true;
  in.points_only = true;
  in.block_begin = b * width;
  in.block_end = std::min(in.nvec, in.block_begin + width);
  kernel::fast_scan(in, out, kernel::best_scan_isa());
  kernel::release_scan_threads();
  stats.scan += now() - t0;
  stats.scan_cpu += cpu_now() - c0;
}

// The point pass hands many small messages to and fro, and rank 0 writes while it waits for
// them: the waits there poll at a finer pace than the scan's, short enough not to keep rank 0
// from its next block and long enough to leave the cores to the ranks that scan.
constexpr long kPointPollNanoseconds = 50000;  // 50 us

void wait_briefly(MPI_Request& request) {
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (done == 0) {
    const timespec pause = {0, kPointPollNanoseconds};
    nanosleep(&pause, nullptr);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

// Ranks other than 0: one block's points to rank 0, in chunks of whole triples. The sends are
// synchronous: a rank waits until rank 0 takes each chunk, so that none runs ahead and piles
// its points up in rank 0's memory.
void send_block_points(const std::vector<float>& points) {
  const double t0 = now();
  const int64_t count = static_cast<int64_t>(points.size());
  MPI_Request request;
  MPI_Issend(&count, 1, MPI_INT64_T, 0, kBlockCount, MPI_COMM_WORLD, &request);
  wait_briefly(request);
  for (int64_t done = 0; done < count; done += kTripleChunk) {
    const int piece = static_cast<int>(std::min(kTripleChunk, count - done));
    MPI_Issend(points.data() + done, piece, MPI_FLOAT, 0, kBlockPoints, MPI_COMM_WORLD,
               &request);
    wait_briefly(request);
  }
  stats.bytes += static_cast<int64_t>(sizeof(int64_t) + sizeof(float) * points.size());
  stats.wait += now() - t0;
}

// Rank 0: the points of the next block of rank `from`, passed to `sink` chunk by chunk through
// `buffer`.
void receive_block_points(int from, std::vector<float>& buffer, rp_scanner::point_fn sink,
                          void* sink_context) {
  int64_t count = 0;
  MPI_Request request;
  MPI_Irecv(&count, 1, MPI_INT64_T, from, kBlockCount, MPI_COMM_WORLD, &request);
  const double t0 = now();
  wait_briefly(request);
  stats.wait += now() - t0;
  if (count < 0 || count % 3 != 0) abort_all();
  for (int64_t done = 0; done < count; done += kTripleChunk) {
    const int piece = static_cast<int>(std::min(kTripleChunk, count - done));
    buffer.resize(static_cast<size_t>(piece));
    const double t1 = now();
    MPI_Irecv(buffer.data(), piece, MPI_FLOAT, from, kBlockPoints, MPI_COMM_WORLD, &request);
    wait_briefly(request);
    stats.receive += now() - t1;
    sink(sink_context, buffer.data(), piece / 3);
  }
}

// With RP_MPI_STATS set: one line per rank on stderr after each point pass.
void show_point_stats(int rank, int64_t blocks) {
  const char* on = std::getenv("RP_MPI_STATS");
  if (on == nullptr || *on == '\0') return;
  std::fprintf(stderr,
               "rp_mpi rank %d: points of %lld blocks scan %.3f s (processor %.3f s) wait %.3f s "
               "receive %.3f s sent %lld bytes\n",
               rank, static_cast<long long>(blocks), stats.scan, stats.scan_cpu, stats.wait,
               stats.receive, static_cast<long long>(stats.bytes));
  std::fflush(stderr);
  stats = rank_stats{};
}

// The blocks of a point pass (block b belongs to rank b mod K).
int64_t point_blocks(int64_t nvec, int64_t width) { return (nvec + width - 1) / width; }

}  // namespace

void root_scan(void*, const engine::params& p, const engine::prepared_series& s,
               kernel::scan_output& out) {
  const kernel::scan_input in = engine::kernel_input(p, s);
  const int K = world_size();
  if (K == 1 || in.nvec < 1 || in.nvec > kLargestBlockedPlot) return kernel::run_scan(in, out);
  try {
    order_message m = order_for(in, order::scan);
    m.progress = in.progress != nullptr ? 1 : 0;
    m.cost = split_cost(in);
    m.rows = kernel::row_scan_possible(in) ? 1 : 0;
    broadcast_order(m);
    broadcast_plot(m, p, in);

    // The frames show the whole job: each rank's share weighted by its columns.
    std::vector<double> weights(static_cast<size_t>(K));
    for (int r = 0; r < K; ++r)
      weights[static_cast<size_t>(r)] = share_of(in.nvec, r, K, m.rows != 0, m.cost);
    job_progress meter(in, std::move(weights));
    job_progress* const shown = m.progress ? &meter : nullptr;
    kernel::scan_input mine = in;
    mine.progress = m.progress ? job_progress::report : nullptr;
    mine.progress_context = &meter;
    scan_block(mine, out, 0, K, m.cost, m.rows != 0);
    if (shown) shown->own_end();

    // The points first, straight from each rank in rank order (they are not merged), then the
    // rest of the partial results through the tree.
    std::vector<float> points = std::move(out.points);
    out.points.clear();
    if (m.store_points)
      for (int r = 1; r < K; ++r) receive_points(r, points, shown);
    merge_tree(out, 0, K, shown);
    const bool closed =
        m.rows ? kernel::close_scan_rows(out, in.nvec) : kernel::close_scan_blocks(out, in.nvec);
    if (!closed) abort_all();
    out.points = std::move(points);
    if (shown) shown->finish();
    show_stats(0, in.nvec, m.cost, m.rows != 0);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

bool root_points(void*, const engine::params& p, const engine::prepared_series& s, int64_t width,
                 rp_scanner::point_fn sink, void* sink_context) {
  const kernel::scan_input in = engine::kernel_input(p, s);
  const int K = world_size();
  if (K == 1 || in.nvec < 1 || in.nvec > kLargestBlockedPlot || width < 1) return false;
  // Whatever goes wrong from here on ends every rank: the others wait in the pass.
  try {
    order_message m = order_for(in, order::points);
    m.store_points = 1;
    m.width = width;
    broadcast_order(m);
    broadcast_plot(m, p, in);

    // Rank 0's own blocks scanned in turn, the others' received in turn: the sink sees the
    // blocks in the order of the plot, and holds at most one block or one chunk.
    const int64_t blocks = point_blocks(in.nvec, width);
    std::vector<float> buffer;
    for (int64_t b = 0; b < blocks; ++b) {
      const int from = static_cast<int>(b % K);
      if (from != 0) {
        receive_block_points(from, buffer, sink, sink_context);
        continue;
      }
      kernel::scan_output out;
      scan_point_block(in, b, width, out);
      const int64_t count = static_cast<int64_t>(out.points.size() / 3);
      if (count > 0) sink(sink_context, out.points.data(), count);
    }
    show_point_stats(0, blocks);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    abort_all();
  }
  return true;
}

void order_sweep() {
  order_message m;
  m.what = static_cast<int64_t>(order::sweep);
  broadcast_order(m);
}

void finish(int status) {
  order_message m;
  m.what = static_cast<int64_t>(order::finish);
  m.status = status;
  broadcast_order(m);
}

int serve() {
  const int rank = world_rank(), K = world_size();
  for (;;) {
    order_message m;
    broadcast_order(m);
    if (m.what == static_cast<int64_t>(order::finish)) return static_cast<int>(m.status);
    if (m.what == static_cast<int64_t>(order::sweep)) {
      serve_sweep();
      continue;
    }
    const bool points = m.what == static_cast<int64_t>(order::points);
    if (m.what != static_cast<int64_t>(order::scan) && !points) abort_all();
    if (points && m.width < 1) abort_all();
    try {
      const order_series series(m);
      kernel::scan_input in = series.input(m);
      if (points) {
        // This rank's blocks in turn, each sent before the next is scanned.
        const int64_t blocks = point_blocks(m.nvec, m.width);
        for (int64_t b = rank; b < blocks; b += K) {
          kernel::scan_output out;
          scan_point_block(in, b, m.width, out);
          send_block_points(out.points);
        }
        show_point_stats(rank, (blocks - rank + K - 1) / K);
        continue;
      }
      progress_sender sender(m.nvec);
      if (m.progress) {
        in.progress = progress_sender::report;
        in.progress_context = &sender;
      }
      kernel::scan_output out;
      scan_block(in, out, rank, K, m.cost, m.rows != 0);
      // The final report goes before the partial result: rank 0 has it once it has the result.
      if (m.progress) sender.finish();
      if (m.store_points) {
        send_points(out);
        out.points.clear();
        out.points.shrink_to_fit();
      }
      merge_tree(out, rank, K, nullptr);
      show_stats(rank, m.nvec, m.cost, m.rows != 0);
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  }
}

}  // namespace mpi_scan
