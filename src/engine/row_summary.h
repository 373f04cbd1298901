// The walk of one column over a range of its rows, summarised so that adjacent ranges walked
// apart (by different processes) join into exactly what one walk gives.
//
// The column rules (vertical lines, white lines, recurrence times of both kinds, the Theiler
// window) carry a state from row to row. A range [a, b) walked from the neutral state (below)
// counts every event that does not depend on the rows above it; the few that do (the white
// line and the vertical line that cross row a, the first recurrence time, the first line
// start and the one after it) are left to the join, which knows the state coming in. A range
// that begins at row 0 is walked from the scan's own start state: it depends on nothing.
#pragma once

#include <cstdint>
#include <vector>

/// A row of none (the neutral state's last gap: no row r has r - 1 equal to it).
constexpr int64_t kNoRow = -2;

/// What a range [a, b) of one column's walk leaves: the state after row b - 1 (the reference
/// scan's variables, as the walk from the neutral state at row a leaves them) and the rows
/// where the state coming in matters. The neutral state: all zero, lastgap = kNoRow, nothing
/// seen; from row 0 the scan's start state instead (lastgap = 0).
struct column_rows {
  int64_t a = 0, b = 0;
  int64_t vlen = 0, wlen = 0, lastrec = 0, lastline = 0, lastgap = kNoRow;
  int64_t lead_gaps = 0;      ///< non-recurrent rows before the first recurrent one (all if none)
  int64_t lead_counted = 0;   ///< counted rows before the first non-recurrent one (all if none)
  int64_t first_counted = -1; ///< first counted row (recurrent, outside the window); -1 none
  int64_t first_start = -1;   ///< first row after a that begins a vertical line; -1 none
  int64_t flags = 0;          ///< kSeen | kFirstCounted | kFinished, and the noting flags

  static constexpr int64_t kSeen = 1;          ///< a recurrent row (counted or in the window)
  static constexpr int64_t kFirstCounted = 2;  ///< row a is counted
  static constexpr int64_t kFinished = 4;      ///< b is the column's end, its last line counted
  // While the rows are noted (note_column_rows): a non-recurrent row seen, the last row noted
  // recurrent.
  static constexpr int64_t kGapNoted = 8;
  static constexpr int64_t kLastRec = 16;
  static constexpr int64_t kFields = 12;  ///< int64 values of a packed summary
};

/// The four histograms a column's walk adds to (nvec + 2 entries each), as raw views.
struct column_histograms {
  int64_t *V = nullptr, *W = nullptr, *T1 = nullptr, *T2 = nullptr;
  int64_t size = 0;
};

/// Starts the summary of rows [a, ...) of a column: the neutral state, or the start state when
/// a is 0, and nothing noted.
void begin_column_rows(column_rows& s, int64_t a);

/// Notes the landmarks of rows [max(r0, s.b), end) from `count` words of recurrence bits
/// (bit q of word i: row r0 + 64 i + q; window rows lo ... hi, none when lo > hi), and sets
/// s.b to the last row noted + 1. Rows are noted in order, each once. Once every landmark is
/// found (column_rows_settled) further rows change nothing but s.b.
void note_column_rows(column_rows& s, const uint64_t* words, int64_t count, int64_t r0,
                      int64_t end, int64_t lo, int64_t hi);

/// Whether the landmarks of s are all found: what follows cannot change them.
bool column_rows_settled(const column_rows& s);

/// Joins `right` (rows [left.b, ...), walked from the neutral state, left.b > 0) onto `left`:
/// adds to h the events that the walk of both in one gives and the two walks apart did not
/// (and takes back the vertical line the right one closed from its neutral state), and makes
/// `left` the summary of both. The join is associative. False, and nothing changed, when the
/// ranges are not adjacent, left is finished, or an event falls outside h. With null
/// histograms (h.size set) the events are checked, not added.
bool join_column_rows(column_rows& left, const column_rows& right, const column_histograms& h);

/// Packs s (kFields values) at out[0 ...]; unpack checks nothing but reads kFields values.
void pack_column_rows(const column_rows& s, int64_t* out);
void unpack_column_rows(const int64_t* in, column_rows& s);
