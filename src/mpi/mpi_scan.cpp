#include "mpi/mpi_scan.h"

#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <new>
#include <vector>

#include "rp/kernel/scan_kernel.h"

namespace mpi_scan {

namespace {

// What rank 0 orders the others to do next; sent to all at once.
enum class order : int64_t { finish = 1, scan = 2 };

// An order and, for a scan, everything of scan_input but the series and the callbacks.
struct order_message {
  int64_t what = 0;
  int64_t status = 0;  // finish: the exit status
  int64_t nvec = 0, m = 1, t = 1, w = 1, ncols = 1, plottype = 0, normtype = 0;
  int64_t distplot = 0, store_points = 0, nx = 0, two_series = 0;
  float e = 0;
};
constexpr int kOrderBytes = static_cast<int>(sizeof(order_message));

// Tags of the messages that carry a rank's partial result to rank 0.
enum tag : int { kHistograms = 1, kEdges = 2, kFull = 3, kPointCount = 4, kPoints = 5 };

// Point values are sent in chunks of at most this many floats: no message needs a buffer
// beyond it, and MPI's int counts never overflow.
constexpr int64_t kPointChunk = int64_t{1} << 20;

// Plots beyond this many vectors are left whole to rank 0's kernel, which hands them to the
// reference scan (it has no block scan).
constexpr int64_t kLargestBlockedPlot = int64_t{1} << 30;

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
// work (several ranks may share a node's cores): it polls a nonblocking broadcast and sleeps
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

// Rank 0 waits for a rank's result the same way: a rank that shares a core with the others
// must not take it from them while they scan.
void wait_for_message(int from, int tag) {
  int ready = 0;
  MPI_Iprobe(from, tag, MPI_COMM_WORLD, &ready, MPI_STATUS_IGNORE);
  while (ready == 0) {
    const timespec pause = {0, 1000000};  // 1 ms
    nanosleep(&pause, nullptr);
    MPI_Iprobe(from, tag, MPI_COMM_WORLD, &ready, MPI_STATUS_IGNORE);
  }
}

void broadcast_order(order_message& m) {
  MPI_Request request;
  MPI_Ibcast(&m, kOrderBytes, MPI_BYTE, 0, MPI_COMM_WORLD, &request);
  if (world_rank() == 0)
    MPI_Wait(&request, MPI_STATUS_IGNORE);
  else
    wait_polling(request);
}

// Broadcasts `count` floats from rank 0 in pieces that fit MPI's int counts.
void broadcast_floats(float* data, int64_t count) {
  for (int64_t done = 0; done < count; done += kPointChunk) {
    const int piece = static_cast<int>(std::min(kPointChunk, count - done));
    MPI_Bcast(data + done, piece, MPI_FLOAT, 0, MPI_COMM_WORLD);
  }
}

void send_int64s(const int64_t* data, int64_t count, int tag) {
  for (int64_t done = 0; done < count; done += kPointChunk) {
    const int piece = static_cast<int>(std::min(kPointChunk, count - done));
    MPI_Send(data + done, piece, MPI_INT64_T, 0, tag, MPI_COMM_WORLD);
  }
}

void receive_int64s(int64_t* data, int64_t count, int from, int tag) {
  for (int64_t done = 0; done < count; done += kPointChunk) {
    const int piece = static_cast<int>(std::min(kPointChunk, count - done));
    MPI_Recv(data + done, piece, MPI_INT64_T, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
}

// Columns [begin, end) of rank r of K: equal column counts, which is equal work for the
// column sweep that every block takes (each column is a whole row range).
void block_of(int64_t n, int r, int K, int64_t& begin, int64_t& end) {
  begin = n * r / K;
  end = n * (r + 1) / K;
}

// The scan of this rank's block. Idle pool threads would spin and take cycles from what
// follows (sends, merging, writing): they are released after it.
void scan_block(scan_input in, scan_output& out, int rank, int K) {
  block_of(in.nvec, rank, K, in.block_begin, in.block_end);
  fast_scan(in, out, best_scan_isa());
  release_scan_threads();
}

// Ranks other than 0: the partial result to rank 0. Histograms and edges in one go each (they
// grow with n); the point list in bounded chunks, in column order.
void send_partial(const scan_output& out) {
  std::vector<int64_t> h;
  h.reserve(out.histL.size() * 5 + 1);
  for (const auto* v : {&out.histL, &out.histV, &out.histW, &out.histT1, &out.histT2})
    h.insert(h.end(), v->begin(), v->end());
  h.push_back(out.npoints);
  send_int64s(h.data(), static_cast<int64_t>(h.size()), kHistograms);
  std::vector<int64_t> edges(out.edge_head);
  edges.insert(edges.end(), out.edge_tail.begin(), out.edge_tail.end());
  send_int64s(edges.data(), static_cast<int64_t>(edges.size()), kEdges);
  MPI_Send(out.edge_full.data(), static_cast<int>(out.edge_full.size()), MPI_CHAR, 0, kFull,
           MPI_COMM_WORLD);
  const int64_t count = static_cast<int64_t>(out.points.size());
  MPI_Send(&count, 1, MPI_INT64_T, 0, kPointCount, MPI_COMM_WORLD);
  for (int64_t done = 0; done < count; done += kPointChunk) {
    const int piece = static_cast<int>(std::min(kPointChunk, count - done));
    MPI_Send(out.points.data() + done, piece, MPI_FLOAT, 0, kPoints, MPI_COMM_WORLD);
  }
}

// Rank 0: the partial result of rank `from`, shaped like `mine` (same plot), into `part`;
// its points are appended to `points` as they arrive.
void receive_partial(int from, const scan_output& mine, int64_t n, scan_output& part,
                     std::vector<float>& points) {
  const size_t size = mine.histL.size();
  std::vector<int64_t> h(size * 5 + 1);
  wait_for_message(from, kHistograms);
  receive_int64s(h.data(), static_cast<int64_t>(h.size()), from, kHistograms);
  std::vector<int64_t>* const hists[] = {&part.histL, &part.histV, &part.histW, &part.histT1,
                                         &part.histT2};
  for (int i = 0; i < 5; ++i)
    hists[i]->assign(h.begin() + static_cast<std::ptrdiff_t>(size * i),
                     h.begin() + static_cast<std::ptrdiff_t>(size * (i + 1)));
  part.npoints = h.back();
  const size_t runs = mine.edge_head.size();
  std::vector<int64_t> edges(runs * 2);
  receive_int64s(edges.data(), static_cast<int64_t>(edges.size()), from, kEdges);
  part.edge_head.assign(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(runs));
  part.edge_tail.assign(edges.begin() + static_cast<std::ptrdiff_t>(runs), edges.end());
  part.edge_full.resize(runs);
  MPI_Recv(part.edge_full.data(), static_cast<int>(runs), MPI_CHAR, from, kFull, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  block_of(n, from, world_size(), part.block_begin, part.block_end);
  int64_t count = 0;
  MPI_Recv(&count, 1, MPI_INT64_T, from, kPointCount, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  const size_t at = points.size();
  points.resize(at + static_cast<size_t>(count));
  for (int64_t done = 0; done < count; done += kPointChunk) {
    const int piece = static_cast<int>(std::min(kPointChunk, count - done));
    MPI_Recv(points.data() + at + done, piece, MPI_FLOAT, from, kPoints, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
  }
}

[[noreturn]] void out_of_memory() {
  std::cerr << "ERROR: out of memory" << std::endl;
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();
}

}  // namespace

void root_scan(void*, const scan_input& in, scan_output& out) {
  const int K = world_size();
  if (K == 1 || in.nvec < 1 || in.nvec > kLargestBlockedPlot) return run_scan(in, out);
  try {
    order_message m;
    m.what = static_cast<int64_t>(order::scan);
    m.nvec = in.nvec;
    m.m = in.m;
    m.t = in.t;
    m.w = in.w;
    m.ncols = in.ncols;
    m.plottype = in.plottype;
    m.normtype = in.normtype;
    m.distplot = in.distplot ? 1 : 0;
    m.store_points = in.store_points ? 1 : 0;
    m.nx = (in.nvec + (in.m - 1) * in.t) * in.ncols;
    m.two_series = in.y != in.x ? 1 : 0;
    m.e = in.e;
    broadcast_order(m);
    broadcast_floats(const_cast<float*>(in.x), m.nx);
    if (m.two_series) broadcast_floats(const_cast<float*>(in.y), m.nx);

    // Rank 0's own block draws the progress frames: they are the same bytes whatever block
    // draws them, and equal blocks end about together.
    scan_block(in, out, 0, K);
    // Blocks joined left to right in rank order: the result does not depend on timing.
    std::vector<float> points = std::move(out.points);
    for (int r = 1; r < K; ++r) {
      scan_output part;
      receive_partial(r, out, in.nvec, part, points);
      if (!merge_scan_blocks(out, part)) MPI_Abort(MPI_COMM_WORLD, 1);
    }
    if (!close_scan_blocks(out, in.nvec)) MPI_Abort(MPI_COMM_WORLD, 1);
    out.points = std::move(points);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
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
    if (m.what != static_cast<int64_t>(order::scan)) MPI_Abort(MPI_COMM_WORLD, 1);
    try {
      std::vector<float> x(static_cast<size_t>(m.nx)), y;
      broadcast_floats(x.data(), m.nx);
      if (m.two_series) {
        y.resize(static_cast<size_t>(m.nx));
        broadcast_floats(y.data(), m.nx);
      }
      scan_input in;
      in.x = x.data();
      in.y = m.two_series ? y.data() : x.data();
      in.ncols = static_cast<int>(m.ncols);
      in.m = m.m;
      in.t = m.t;
      in.nvec = m.nvec;
      in.w = m.w;
      in.e = m.e;
      in.plottype = static_cast<int>(m.plottype);
      in.normtype = static_cast<int>(m.normtype);
      in.distplot = m.distplot != 0;
      in.store_points = m.store_points != 0;
      scan_output out;
      scan_block(in, out, rank, K);
      send_partial(out);
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  }
}

}  // namespace mpi_scan
