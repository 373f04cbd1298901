// Column walks over ranges of rows: the landmarks of a range and the join of two.
#include "engine/row_summary.h"

#include <algorithm>

namespace {

uint64_t bits_from(int64_t lo, int64_t hi) {  // bits lo ... hi of a word, clamped
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, 63);
  // Must come before the shifts: an hi below 0 or a lo above 63 would shift by 64 or more, which
  // is undefined.
  if (hi < lo) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
}

}  // namespace

void begin_column_rows(column_rows& s, int64_t a) {
  s = column_rows{};
  s.a = s.b = a;
  if (a == 0) s.lastgap = 0;  // the scan's start state
  s.flags = column_rows::kLastRec;  // (row a never begins a line by the rows of the range)
}

// kFirstCounted is not asked for, since the first word noted already decides it.
bool column_rows_settled(const column_rows& s) {
  return (s.flags & column_rows::kSeen) && (s.flags & column_rows::kGapNoted) &&
         s.first_counted >= 0 && s.first_start >= 0;
}

void note_column_rows(column_rows& s, const uint64_t* words, int64_t count, int64_t r0,
                      int64_t end, int64_t lo, int64_t hi) {
  const int64_t from = std::max(r0, s.b), to = std::min(end, r0 + 64 * count);
  for (int64_t i = from; i < to;) {
    // Leaving early lets kLastRec go stale, which does no harm: only the search for first_start
    // reads it, and that is over.
    if (column_rows_settled(s)) break;
    const int64_t wi = (i - r0) >> 6, base = r0 + 64 * wi;
    const int64_t top = std::min(to, base + 64);
    const uint64_t valid = bits_from(i - base, top - 1 - base);
    const uint64_t word = words[wi];
    const uint64_t rec = word & valid, gap = ~word & valid;
    // Window rows stay in rec but not in counted: they end a gap without being counted themselves.
    const uint64_t counted = rec & ~(lo <= hi ? bits_from(lo - base, hi - base) : 0);
    if (!(s.flags & column_rows::kSeen)) {
      if (rec) {
        s.lead_gaps += __builtin_ctzll(rec) - (i - base);
        s.flags |= column_rows::kSeen;
      } else {
        s.lead_gaps += top - i;
      }
    }
    if (!(s.flags & column_rows::kGapNoted)) {
      if (gap) {
        const int g = __builtin_ctzll(gap);
        // Only counted rows below the first gap belong here: with the gap at bit 3 the mask is
        // 0b111. A gap at bit 0 needs its own case because a shift by 64 is undefined.
        s.lead_counted += __builtin_popcountll(counted & (g ? ~0ULL >> (64 - g) : 0));
        s.flags |= column_rows::kGapNoted;
      } else {
        s.lead_counted += __builtin_popcountll(counted);
      }
    }
    if (s.first_counted < 0 && counted) s.first_counted = base + __builtin_ctzll(counted);
    if (i == s.a && ((counted >> (i - base)) & 1)) s.flags |= column_rows::kFirstCounted;
    // A counted row begins a line when the row before it is not recurrent (not row a: the
    // join decides that one).
    uint64_t before = (word << 1) | ((s.flags & column_rows::kLastRec) ? 1 : 0);
    if (i == s.a) before |= 1ULL << (i - base);
    // `before` comes from every recurrent row, window rows included, so a line that leaves the
    // window does not start at its first counted row: word 0b0110 with bit 1 in the window gives
    // no start at bit 2.
    const uint64_t starts = counted & ~before;
    if (s.first_start < 0 && starts) s.first_start = base + __builtin_ctzll(starts);
    if ((word >> (top - 1 - base)) & 1)
      s.flags |= column_rows::kLastRec;
    else
      s.flags &= ~column_rows::kLastRec;
    i = top;
  }
  // Also reached after the early exit, so that s.b covers the rows skipped there; it never moves
  // back.
  if (to > s.b) s.b = to;
}

bool join_column_rows(column_rows& left, const column_rows& right, const column_histograms& h) {
  // A right range from row 0 is refused because it was walked from the start state, not the
  // neutral one.
  if (left.b != right.a || right.a <= 0 || right.b < right.a ||
      (left.flags & column_rows::kFinished))
    return false;
  const bool left_seen = left.flags & column_rows::kSeen;
  const bool right_seen = right.flags & column_rows::kSeen;
  const bool right_gap = right.lastgap != kNoRow;
  const bool right_finished = right.flags & column_rows::kFinished;

  // The events that depend on the state coming into the right range: (histogram, index, by).
  struct event {
    int64_t* hist;
    int64_t at, by;
  };
  // Six slots are enough: one event for W, two for V, one for T1 and two for T2.
  event ev[6];
  int count = 0;
  if (right_seen && left_seen && left.wlen + right.lead_gaps > 0)
    ev[count++] = {h.W, left.wlen + right.lead_gaps, 1};  // the white line across the edge
  // The right walk closed its leading line as if it began at row a, so that entry moves to the
  // full length: vlen 3 and lead_counted 2 take one from V[2] and add one to V[5]. If the line is
  // still open at right.b, nothing was closed and vlen just grows below.
  if ((right_gap || right_finished) && left.vlen > 0) {  // the vertical line across the edge
    if (right.lead_counted > 0) ev[count++] = {h.V, right.lead_counted, -1};
    ev[count++] = {h.V, left.vlen + right.lead_counted, 1};
  }
  if (right.first_counted >= 0 && left.lastrec != 0)
    ev[count++] = {h.T1, right.first_counted - left.lastrec, 1};
  // Only left knows whether the row above the edge was a gap, so a line starting exactly at
  // right.a is found here. With right.a = 10, lastgap = 9, lastline = 4 and first_start = 15, T2
  // gains entries at 6 and 5; without a start at the edge, one at 11.
  const bool start_at_edge =
      (right.flags & column_rows::kFirstCounted) && left.lastgap == right.a - 1;
  if (start_at_edge && left.lastline != 0) ev[count++] = {h.T2, right.a - left.lastline, 1};
  const int64_t line_before = start_at_edge ? right.a : left.lastline;
  if (right.first_start >= 0 && line_before != 0)
    ev[count++] = {h.T2, right.first_start - line_before, 1};
  // All indices are checked before any is added, so a refusal leaves both h and left untouched.
  for (int e = 0; e < count; ++e)
    if (ev[e].at < 0 || ev[e].at >= h.size) return false;
  for (int e = 0; e < count; ++e)
    if (ev[e].hist != nullptr) ev[e].hist[ev[e].at] += ev[e].by;

  // The landmarks of both (those of a range from row 0 are never used).
  if (!left_seen) left.lead_gaps += right.lead_gaps;
  // Must run before lastgap is updated below, as it asks whether left alone had a gap.
  if (left.lastgap == kNoRow) left.lead_counted += right.lead_counted;
  if (left.first_counted < 0) left.first_counted = right.first_counted;
  if (left.first_start < 0) left.first_start = start_at_edge ? right.a : right.first_start;
  // The state after both.
  left.vlen = right_gap ? right.vlen : left.vlen + right.vlen;
  // A run still open at the end of right includes left's part only if right never interrupted it.
  left.wlen = right_seen ? right.wlen : left.wlen + right.wlen;
  if (right.first_counted >= 0) left.lastrec = right.lastrec;
  if (right.first_start >= 0)
    left.lastline = right.lastline;
  else if (start_at_edge)
    left.lastline = right.a;
  if (right_gap) left.lastgap = right.lastgap;
  // Right's kFirstCounted is not taken over: it speaks of row right.a, while left keeps its own
  // first row.
  left.flags = (left.flags & ~column_rows::kLastRec) |
               (right.flags & (column_rows::kSeen | column_rows::kFinished |
                               column_rows::kGapNoted | column_rows::kLastRec));
  left.b = right.b;
  return true;
}

// unpack_column_rows reads by position, so a new field needs the same place in both and a larger
// kFields.
void pack_column_rows(const column_rows& s, int64_t* out) {
  const int64_t v[column_rows::kFields] = {s.a, s.b, s.vlen, s.wlen, s.lastrec, s.lastline,
                                            s.lastgap, s.lead_gaps, s.lead_counted,
                                            s.first_counted, s.first_start, s.flags};
  std::copy(v, v + column_rows::kFields, out);
}

void unpack_column_rows(const int64_t* in, column_rows& s) {
  s.a = in[0];
  s.b = in[1];
  s.vlen = in[2];
  s.wlen = in[3];
  s.lastrec = in[4];
  s.lastline = in[5];
  s.lastgap = in[6];
  s.lead_gaps = in[7];
  s.lead_counted = in[8];
  s.first_counted = in[9];
  s.first_start = in[10];
  s.flags = in[11];
}
