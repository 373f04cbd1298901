#include "mpi/mpi_sweep.h"

#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mpi/mpi_scan.h"
#include "mpi/mpi_transfer.h"
#include "mpi/settings_codec.h"
#include "engine/sweep_scan.h"

namespace mpi_scan {

namespace {

// Tags of the messages that carry a rank's texts.
enum tag : int { kTextSize = 11, kText = 12 };

// Bytes go in pieces of at most this many: MPI's int counts never overflow.
constexpr int64_t kByteChunk = int64_t{1} << 30;

// A message written and read in one order: plain values and arrays of them.
struct message {
  std::vector<char> bytes;
  size_t at = 0;

  template <class T>
  void put(const T& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }
  template <class T>
  void put_array(const T* v, size_t count) {
    put(static_cast<int64_t>(count));
    const char* p = reinterpret_cast<const char*>(v);
    bytes.insert(bytes.end(), p, p + count * sizeof(T));
  }
  // A message of another shape ends the job: both ends run the same program.
  template <class T>
  T get() {
    T v{};
    if (bytes.size() - at < sizeof(T)) abort_all();
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return v;
  }
  template <class T>
  std::vector<T> get_array() {
    const int64_t count = get<int64_t>();
    if (count < 0 || static_cast<uint64_t>(count) > (bytes.size() - at) / sizeof(T)) abort_all();
    std::vector<T> v(static_cast<size_t>(count));
    if (count > 0) std::memcpy(v.data(), bytes.data() + at, v.size() * sizeof(T));
    at += v.size() * sizeof(T);
    return v;
  }
};

// Broadcasts `count` values from rank 0, as bytes.
template <class T>
void broadcast_values(T* data, int64_t count) {
  broadcast_chunked(data, count * static_cast<int64_t>(sizeof(T)), MPI_BYTE, kByteChunk);
}

void broadcast_message(message& m) {
  int64_t size = static_cast<int64_t>(m.bytes.size());
  broadcast_values(&size, 1);
  m.bytes.resize(static_cast<size_t>(size));
  broadcast_values(m.bytes.data(), size);
}

void send_message(const message& m, int to) {
  const int64_t size = static_cast<int64_t>(m.bytes.size());
  send_chunked(&size, 1, MPI_INT64_T, to, kTextSize, 1);
  send_chunked(m.bytes.data(), size, MPI_BYTE, to, kText, kByteChunk);
}

message receive_message(int from) {
  int64_t size = 0;
  MPI_Request request;
  MPI_Irecv(&size, 1, MPI_INT64_T, from, kTextSize, MPI_COMM_WORLD, &request);
  wait_polling(request);
  if (size < 0) abort_all();
  message m;
  m.bytes.resize(static_cast<size_t>(size));
  receive_chunked(m.bytes.data(), size, MPI_BYTE, from, kText, kByteChunk);
  return m;
}

// Everything the other ranks need of a sweep, rank 0's values: the settings, the plan and how
// the rows are written. The series follow it.
struct sweep_order {
  engine::params settings;
  int64_t nx = 0, ny = 0;
  engine::sweep_plan plan;
  sweep_text_settings text;

  void write(message& out) const {
    encode_settings(settings, out.bytes);
    for (int64_t v : {nx, ny, plan.width, plan.step, plan.windows,
                      static_cast<int64_t>(plan.group), static_cast<int64_t>(text.l_min),
                      static_cast<int64_t>(text.v_min), static_cast<int64_t>(text.to_file),
                      static_cast<int64_t>(text.silent)})
      out.put(v);
    out.put(plan.rate);
    out.put_array(plan.thresholds.data(), plan.thresholds.size());
    out.put_array(text.delimiter.data(), text.delimiter.size());
  }

  void read(message& in) {
    if (!decode_settings(in.bytes, in.at, settings)) abort_all();
    nx = in.get<int64_t>();
    ny = in.get<int64_t>();
    plan.width = in.get<int64_t>();
    plan.step = in.get<int64_t>();
    plan.windows = in.get<int64_t>();
    plan.group = static_cast<size_t>(in.get<int64_t>());
    text.l_min = in.get<int64_t>();
    text.v_min = in.get<int64_t>();
    text.to_file = in.get<int64_t>() != 0;
    text.silent = in.get<int64_t>() != 0;
    plan.rate = in.get<double>();
    plan.thresholds = in.get_array<float>();
    const std::vector<char> delimiter = in.get_array<char>();
    text.delimiter.assign(delimiter.begin(), delimiter.end());
    if (settings.ncols < 1 || nx < 0 || ny < 0 || plan.group < 1 || plan.windows < 0)
      abort_all();
  }
};

// A rank's share of a sweep for rank 0: its short-rate windows and the text of its units
// (rank, rank + K, ...), in order.
message texts_message(const engine::short_rate_windows& short_windows,
                      const std::vector<std::string>& texts, int rank, int K) {
  message m;
  m.put(short_windows.count());
  m.put(short_windows.first_window());
  m.put(short_windows.first());
  for (size_t u = static_cast<size_t>(rank); u < texts.size(); u += static_cast<size_t>(K))
    m.put_array(texts[u].data(), texts[u].size());
  return m;
}

// With RP_MPI_STATS set: one line per rank on stderr once it has scanned its units (for
// benchmarks).
void show_sweep_stats(int rank, const engine::sweep_plan& plan, int K, double seconds) {
  const char* on = std::getenv("RP_MPI_STATS");
  if (on == nullptr || *on == '\0') return;
  const int64_t units = plan.units() > rank ? (plan.units() - rank + K - 1) / K : 0;
  std::fprintf(stderr, "rp_mpi rank %d: %lld of %lld units of a sweep, scan %.3f s\n", rank,
               static_cast<long long>(units), static_cast<long long>(plan.units()), seconds);
  std::fflush(stderr);
}

}  // namespace

bool root_sweep(const sweep_job& job, std::vector<std::string>& texts,
                engine::short_rate_windows& short_windows, const std::function<void()>& tick) {
  const int K = world_size();
  if (K == 1) return false;
  // From here on the other ranks wait in the sweep: whatever goes wrong ends every rank.
  try {
    engine::sweep_plan& plan = job.plan;
    engine::spread_groups(plan, K);
    order_sweep();
    sweep_order order;
    order.settings = job.settings;
    order.nx = static_cast<int64_t>(job.x.size());
    order.ny = static_cast<int64_t>(job.y.size());
    order.plan = plan;
    order.text = job.text;
    message settings;
    order.write(settings);
    broadcast_message(settings);
    broadcast_values(const_cast<float*>(job.x.data()), order.nx);
    broadcast_values(const_cast<float*>(job.y.data()), order.ny);

    // Rank 0's own units first, a progress frame before each of their rows; then each rank's
    // texts in turn, the same way.
    const double t0 = MPI_Wtime();
    sweep_texts(job.scanner, plan, job.text, 0, K, texts, short_windows, tick);
    show_sweep_stats(0, plan, K, MPI_Wtime() - t0);
    for (int r = 1; r < K; ++r) {
      message m = receive_message(r);
      const int64_t count = m.get<int64_t>();
      const int64_t first_window = m.get<int64_t>();
      const engine::rate_threshold first = m.get<engine::rate_threshold>();
      short_windows.add(count, first_window, first);
      for (int64_t u = r; u < plan.units(); u += K) {
        const std::vector<char> text = m.get_array<char>();
        texts[static_cast<size_t>(u)].assign(text.begin(), text.end());
        for (size_t j = 0; j < plan.rows_of(u); ++j) tick();
      }
      if (m.at != m.bytes.size()) abort_all();
    }
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    abort_all();
  }
  return true;
}

void serve_sweep() {
  const int rank = world_rank(), K = world_size();
  try {
    message settings;
    broadcast_message(settings);
    sweep_order order;
    order.read(settings);
    std::vector<float> x(static_cast<size_t>(order.nx)), y(static_cast<size_t>(order.ny));
    broadcast_values(x.data(), order.nx);
    broadcast_values(y.data(), order.ny);
    // (no console: rank 0 shows what the series' preparation has to say)
    const engine::sweep_scanner scanner(order.settings, std::move(x), std::move(y), nullptr);
    std::vector<std::string> texts;
    engine::short_rate_windows short_windows;
    const std::function<void()> no_frames = [] {};
    const double t0 = MPI_Wtime();
    sweep_texts(scanner, order.plan, order.text, rank, K, texts, short_windows, no_frames);
    show_sweep_stats(rank, order.plan, K, MPI_Wtime() - t0);
    send_message(texts_message(short_windows, texts, rank, K), 0);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    abort_all();
  }
}

}  // namespace mpi_scan
