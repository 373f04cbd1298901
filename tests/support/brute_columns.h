// The column measures of a plot read off its full matrix of cells, by the rules of
// docs/measures.md: the brute force that the scans of plots with left-out pairs and with a
// threshold per column are checked against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace brute_columns {

enum cell { none, rec, gone };  // no recurrence, recurrence, left out

struct counts {
  std::vector<int64_t> V, W, T1, T2;  // nvec + 2 entries each
  int64_t npoints = 0;
  std::vector<float> points;  // (column + 1, row + 1, 1) column by column
};

/// Vertical and white lines, recurrence times and points of every column of c[column][row]
/// (n x n), the Theiler window w left out, added to `b`.
inline void read_columns(const std::vector<std::vector<cell>>& c, int64_t w, counts& b) {
  const int64_t n = static_cast<int64_t>(c.size());
  const auto counted = [&](int64_t k, int64_t i) { return c[k][i] == rec && std::llabs(i - k) >= w; };
  for (int64_t k = 0; k < n; ++k) {
    int64_t vlen = 0, white = -1, last_rec = -1, last_start = -1;
    for (int64_t i = 0; i <= n; ++i) {
      const cell here = i < n ? c[k][i] : gone;
      if (i < n && counted(k, i)) {
        b.points.insert(b.points.end(), {float(k + 1), float(i + 1), 1.0f});
        ++b.npoints;
        ++vlen;
        if (last_rec > 0) b.T1[i - last_rec] += 1;  // a recurrence in row 0 starts no time
        last_rec = i;
        // A line begins after a cell that is no recurrence (or at row 1, whatever row 0 is).
        const bool starts = i == 1 || (i > 1 && c[k][i - 1] != rec);
        if (starts) {
          if (last_start > 0) b.T2[i - last_start] += 1;
          last_start = i;
        }
      } else if (here != rec) {  // the Theiler window's recurrences neither count nor end
        if (vlen > 0) b.V[vlen] += 1;
        vlen = 0;
      }
      if (here == rec) {
        if (white > 0) b.W[white] += 1;
        white = 0;
      } else if (here == none) {
        if (white >= 0) ++white;
      } else {
        white = -1;
        last_rec = last_start = -1;
      }
    }
  }
}

}  // namespace brute_columns
