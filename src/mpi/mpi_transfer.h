// Arrays of any length between the ranks, in pieces that MPI's int counts can hold, and the end
// of a job whose rank ran out of memory.
#pragma once

#include <mpi.h>

#include <cstdint>

namespace mpi_scan {

/// Broadcasts `count` values of `type` from rank 0, at most `chunk` values a message.
void broadcast_chunked(void* data, int64_t count, MPI_Datatype type, int64_t chunk);

/// Sends `count` values of `type` to rank `to` under `tag`, at most `chunk` values a message.
/// A blocking send of a large message would spin until the receiver takes it, which may be
/// after its own scan: each piece is sent nonblocking and waited for with pauses.
void send_chunked(const void* data, int64_t count, MPI_Datatype type, int to, int tag,
                  int64_t chunk);

/// Receives what send_chunked sends (the same `count`, `type` and `chunk`).
void receive_chunked(void* data, int64_t count, MPI_Datatype type, int from, int tag,
                     int64_t chunk);

/// Says "ERROR: out of memory" on stderr and ends the job (abort_all).
[[noreturn]] void out_of_memory();

}  // namespace mpi_scan
