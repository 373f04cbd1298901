// The column walks of a row-range partial result, as sent between ranks: kFields values per
// column (see rp/row_summary.h), most of them small or close to a row the column already gives
// (its range's first or last row). Each value goes as its difference from that guess, in as
// few bytes as it needs (7 bits a byte, the high bit says another byte follows), the bytes
// eight to an int64 word in a fixed order, so that ranks of either byte order agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpi_scan {

/// Appends to `out` the encoded form of `walks` (a multiple of column_rows::kFields values):
/// first the number of bytes, then the bytes in words.
void encode_column_walks(const std::vector<int64_t>& walks, std::vector<int64_t>& out);

/// Reads what encode_column_walks wrote at in[at ...] into `walks` (`count` values) and moves
/// `at` past it. False, with `at` and `walks` unspecified, on a message of another shape: too
/// short, a value of more than ten bytes, bytes left over or missing.
bool decode_column_walks(const std::vector<int64_t>& in, size_t& at, size_t count,
                         std::vector<int64_t>& walks);

}  // namespace mpi_scan
