/*
 * Cuts an array into pieces whose counts fit an int and passes them one after another. Sender and
 * receiver each work out the piece sizes themselves, so count, type and chunk must agree.
 */
#include "mpi/mpi_transfer.h"

#include <algorithm>
#include <iostream>

#include "mpi/mpi_scan.h"

namespace mpi_scan {

namespace {

// Bytes of one value of `type`.
int64_t value_bytes(MPI_Datatype type) {
  int size = 0;
  MPI_Type_size(type, &size);
  return size;
}

}  // namespace

void broadcast_chunked(void* data, int64_t count, MPI_Datatype type, int64_t chunk) {
  char* const bytes = static_cast<char*>(data);
  const int64_t size = value_bytes(type);
  // A count of 0 sends nothing; 5 values with a chunk of 2 go as 2, 2 and 1.
  for (int64_t done = 0; done < count; done += chunk) {
    const int piece = static_cast<int>(std::min(chunk, count - done));
    MPI_Bcast(bytes + done * size, piece, type, 0, MPI_COMM_WORLD);
  }
}

void send_chunked(const void* data, int64_t count, MPI_Datatype type, int to, int tag,
                  int64_t chunk) {
  const char* const bytes = static_cast<const char*>(data);
  const int64_t size = value_bytes(type);
  for (int64_t done = 0; done < count; done += chunk) {
    const int piece = static_cast<int>(std::min(chunk, count - done));
    MPI_Request request;
    MPI_Isend(bytes + done * size, piece, type, to, tag, MPI_COMM_WORLD, &request);
    // Each piece is finished before the next starts, so the caller may reuse `data` once this
    // returns.
    wait_polling(request);
  }
}

void receive_chunked(void* data, int64_t count, MPI_Datatype type, int from, int tag,
                     int64_t chunk) {
  char* const bytes = static_cast<char*>(data);
  const int64_t size = value_bytes(type);
  for (int64_t done = 0; done < count; done += chunk) {
    const int piece = static_cast<int>(std::min(chunk, count - done));
    // MPI keeps messages of one sender and tag in order, so the pieces need no numbering.
    MPI_Recv(bytes + done * size, piece, type, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
}

[[noreturn]] void out_of_memory() {
  std::cerr << "ERROR: out of memory" << std::endl;
  abort_all();
}

}  // namespace mpi_scan
