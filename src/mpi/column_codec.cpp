#include "mpi/column_codec.h"

#include "engine/row_summary.h"

namespace mpi_scan {

namespace {

constexpr size_t kFields = static_cast<size_t>(column_rows::kFields);

// Field order of pack_column_rows: a, b, vlen, wlen, lastrec, lastline, lastgap, lead_gaps,
// lead_counted, first_counted, first_start, flags. The guess for field f of a column, from the
// column's own a and b and the previous column's values (a and b move little from column to
// column; the last rows are near b, the first ones near a; the rest are small).
int64_t guess(size_t f, const int64_t* column, const int64_t* previous) {
  switch (f) {
    case 0: return previous[0];
    case 1: return previous[1];
    case 4: case 5: case 6: return column[1];
    case 9: case 10: return column[0];
    default: return 0;
  }
}

uint64_t zigzag(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return (u << 1) ^ (v < 0 ? ~uint64_t{0} : uint64_t{0});
}

int64_t unzigzag(uint64_t u) {
  return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

}  // namespace

void encode_column_walks(const std::vector<int64_t>& walks, std::vector<int64_t>& out) {
  std::vector<uint8_t> bytes;
  bytes.reserve(walks.size() * 2);
  int64_t previous[kFields] = {};
  for (size_t c = 0; c + kFields <= walks.size(); c += kFields) {
    const int64_t* column = walks.data() + c;
    for (size_t f = 0; f < kFields; ++f) {
      uint64_t u = zigzag(static_cast<int64_t>(static_cast<uint64_t>(column[f]) -
                                               static_cast<uint64_t>(guess(f, column, previous))));
      while (u >= 0x80) {
        bytes.push_back(static_cast<uint8_t>(u | 0x80));
        u >>= 7;
      }
      bytes.push_back(static_cast<uint8_t>(u));
    }
    for (size_t f = 0; f < kFields; ++f) previous[f] = column[f];
  }
  out.push_back(static_cast<int64_t>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t word = 0;
    for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
      word |= static_cast<uint64_t>(bytes[i + k]) << (8 * k);
    out.push_back(static_cast<int64_t>(word));
  }
}

bool decode_column_walks(const std::vector<int64_t>& in, size_t& at, size_t count,
                         std::vector<int64_t>& walks) {
  if (count % kFields != 0 || at >= in.size()) return false;
  const int64_t size = in[at++];
  if (size < 0 || static_cast<uint64_t>(size) / 8 > in.size() - at) return false;
  const size_t nbytes = static_cast<size_t>(size), words = (nbytes + 7) / 8;
  if (words > in.size() - at) return false;
  const size_t first = at;
  auto byte = [&](size_t i) {
    return static_cast<uint8_t>(static_cast<uint64_t>(in[first + i / 8]) >> (8 * (i % 8)));
  };
  walks.assign(count, 0);
  int64_t previous[kFields] = {};
  size_t i = 0;
  for (size_t c = 0; c < count; c += kFields) {
    int64_t* column = walks.data() + c;
    for (size_t f = 0; f < kFields; ++f) {
      uint64_t u = 0;
      for (int shift = 0;; shift += 7) {
        if (i >= nbytes || shift > 63) return false;
        const uint8_t b = byte(i++);
        u |= static_cast<uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) break;
      }
      // a and b come before the fields guessed from them
      column[f] = static_cast<int64_t>(static_cast<uint64_t>(unzigzag(u)) +
                                       static_cast<uint64_t>(guess(f, column, previous)));
    }
    for (size_t f = 0; f < kFields; ++f) previous[f] = column[f];
  }
  if (i != nbytes) return false;
  at = first + words;
  return true;
}

}  // namespace mpi_scan
