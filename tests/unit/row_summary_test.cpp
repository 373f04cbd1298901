// Column walks over ranges of rows: a column cut into ranges, each walked from the neutral
// state and joined in any order, gives exactly the events and the state of one walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/row_summary.h"

namespace {

// Event counts indexed by length or distance. With n + 2 slots, a run of all n rows still has a
// slot. V must stay declared first, because the other three take their size from it.
struct hists {
  std::vector<int64_t> V, W, T1, T2;
  explicit hists(int64_t n)
      : V(static_cast<size_t>(n + 2)), W(V.size()), T1(V.size()), T2(V.size()) {}
  // Lends raw pointers into the vectors, so the view is valid only while this object lives and its
  // vectors are not resized.
  column_histograms view() {
    return {V.data(), W.data(), T1.data(), T2.data(), static_cast<int64_t>(V.size())};
  }
};

// The reference scan's column rules, row by row, from the state in s (nothing seen yet) over
// rows [from, to).
void walk(column_rows& s, const std::vector<char>& rec, int64_t from, int64_t to, int64_t lo,
          int64_t hi, hists& h) {
  // Local to the call, so a white run still open at the first recurrence of this range is not
  // counted here. With ranges, that run may have begun above the cut, and its length is left to
  // the join.
  bool seen = false;
  for (int64_t i = from; i < to; ++i) {
    if (rec[static_cast<size_t>(i)]) {
      if (s.wlen > 0 && seen) h.W[static_cast<size_t>(s.wlen)] += 1;
      s.wlen = 0;
      seen = true;
      // A recurrence inside [lo, hi] has already ended the white run, but it neither lengthens nor
      // closes a vertical run. Only a gap row closes one.
      if (i < lo || i > hi) {
        // Zero stands for no earlier recurrence, so one at row 0 starts no distance. For rows
        // 1,0,1,1 and no window, T1 gets only the distance 1 from row 2 to row 3.
        if (s.lastrec != 0) h.T1[static_cast<size_t>(i - s.lastrec)] += 1;
        ++s.vlen;
        // A line starts only right after a gap. The first row below the window follows no gap if
        // the window's last row was recurrent, so it starts none.
        if (i - 1 == s.lastgap) {
          if (s.lastline != 0) h.T2[static_cast<size_t>(i - s.lastline)] += 1;
          s.lastline = i;
        }
        s.lastrec = i;
      }
    } else {
      if (s.vlen > 0) h.V[static_cast<size_t>(s.vlen)] += 1;
      ++s.wlen;
      s.vlen = 0;
      s.lastgap = i;
    }
  }
  if (seen) s.flags |= column_rows::kSeen;
}

// Counts the vertical run that reaches the last row. A white run still open there stays in wlen
// and is not counted.
void finish(column_rows& s, hists& h) {
  if (s.vlen > 0) h.V[static_cast<size_t>(s.vlen)] += 1;
  s.flags |= column_rows::kFinished;
}

// A column of n rows: runs of random lengths at a random density (including none and all).
std::vector<char> make_column(std::mt19937& rng, int64_t n) {
  const int kind = static_cast<int>(rng() % 6);
  // u lies in [0, 1), so p = 0 gives an empty column and p = 1 a full one.
  const double p = kind == 0 ? 0.0 : kind == 1 ? 1.0 : (rng() % 1000) / 1000.0;
  const int64_t mean_run = 1 + static_cast<int64_t>(rng() % 40);
  std::vector<char> rec(static_cast<size_t>(n));
  std::uniform_real_distribution<double> u(0, 1);
  bool bit = u(rng) < p;
  for (int64_t i = 0; i < n; ++i) {
    if (static_cast<int64_t>(rng() % static_cast<uint64_t>(mean_run)) == 0) bit = u(rng) < p;
    rec[static_cast<size_t>(i)] = bit;
  }
  return rec;
}

std::vector<uint64_t> words_of(const std::vector<char>& rec) {
  // Row i is bit i % 64 of word i / 64, so row 70 is bit 6 of word 1. One zero word follows the
  // data: 64 rows take 2 words.
  std::vector<uint64_t> w((rec.size() + 63) / 64 + 1);
  for (size_t i = 0; i < rec.size(); ++i)
    if (rec[i]) w[i / 64] |= 1ULL << (i % 64);
  return w;
}

TEST(row_summary_test, ranges_joined_in_any_order_equal_one_walk) {
  std::mt19937 rng(2718);
  for (int round = 0; round < 4000; ++round) {
    const int64_t n = round % 10 == 0 ? 1 + static_cast<int64_t>(rng() % 3000)
                                      : 1 + static_cast<int64_t>(rng() % 200);
    const std::vector<char> rec = make_column(rng, n);
    const std::vector<uint64_t> words = words_of(rec);
    // The window of column k (as the scan sets it), often touching row 0 or the cuts.
    const int64_t k = static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
    const int64_t w = static_cast<int64_t>(rng() % 6) - 1;
    // This empty window excludes no row, as every i is below lo = n. With w = 3, k = 1 and n = 10
    // it becomes rows 0 to 3.
    int64_t lo = n, hi = n - 1;
    if (w > 0) {
      lo = std::max<int64_t>(0, k - w + 1);
      hi = std::min(n - 1, k + w - 1);
    }

    hists whole(n), parts(n);
    column_rows one;
    begin_column_rows(one, 0);
    walk(one, rec, 0, n, lo, hi, whole);
    finish(one, whole);

    std::vector<int64_t> cuts = {0, n};
    const int extra = static_cast<int>(rng() % 8);
    for (int c = 0; c < extra && n > 1; ++c)
      cuts.push_back(1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(n - 1)));
    std::sort(cuts.begin(), cuts.end());
    // Equal cuts would give empty ranges, which this test does not join.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<column_rows> pieces;
    std::string trace = "n=" + std::to_string(n) + " k=" + std::to_string(k) + " w=" +
                        std::to_string(w) + " cuts:";
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      column_rows s;
      begin_column_rows(s, cuts[c]);
      // Noted in pieces of words, as a sweep of bands would note them.
      for (int64_t r = cuts[c] & ~int64_t{63}; r < cuts[c + 1];
           r += 64 * (1 + static_cast<int64_t>(rng() % 3)))
        note_column_rows(s, words.data() + r / 64, static_cast<int64_t>(words.size()) - r / 64,
                         r, std::min(cuts[c + 1], r + 64 * 3), lo, hi);
      // Offers the rows again from row 0: rows above the cut or already noted must not disturb the
      // summary.
      note_column_rows(s, words.data(), static_cast<int64_t>(words.size()), 0, cuts[c + 1], lo, hi);
      ASSERT_EQ(s.b, cuts[c + 1]) << trace;
      walk(s, rec, cuts[c], cuts[c + 1], lo, hi, parts);
      // Only the last range is finished, since a run reaching an inner cut may go on in the next
      // range.
      if (c + 2 == cuts.size()) finish(s, parts);
      pieces.push_back(s);
      trace += " " + std::to_string(cuts[c]);
    }
    trace += " joins:";
    while (pieces.size() > 1) {
      // Picks any neighbouring pair. The left piece absorbs the right one, which is then erased,
      // so the pieces stay in row order.
      const size_t i = rng() % (pieces.size() - 1);
      trace += " " + std::to_string(i);
      ASSERT_TRUE(join_column_rows(pieces[i], pieces[i + 1], parts.view())) << trace;
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    const column_rows& got = pieces[0];
    ASSERT_EQ(parts.V, whole.V) << trace;
    ASSERT_EQ(parts.W, whole.W) << trace;
    ASSERT_EQ(parts.T1, whole.T1) << trace;
    ASSERT_EQ(parts.T2, whole.T2) << trace;
    // Compared with n because walk never moves b, so the single walk's own b says nothing.
    ASSERT_EQ(got.b, n);
    ASSERT_EQ(got.vlen, one.vlen) << trace;
    ASSERT_EQ(got.wlen, one.wlen) << trace;
    ASSERT_EQ(got.lastrec, one.lastrec) << trace;
    ASSERT_EQ(got.lastline, one.lastline) << trace;
    ASSERT_EQ(got.lastgap, one.lastgap) << trace;
    // Only this flag is compared, as the single walk never went through note_column_rows.
    ASSERT_EQ(got.flags & column_rows::kSeen, one.flags & column_rows::kSeen) << trace;
  }
}

TEST(row_summary_test, joins_refuse_what_does_not_fit) {
  hists h(10);
  column_rows left, right, gap;
  begin_column_rows(left, 0);
  left.b = 4;
  begin_column_rows(right, 4);
  right.b = 6;
  begin_column_rows(gap, 5);
  gap.b = 6;
  const column_rows before = left;
  EXPECT_FALSE(join_column_rows(left, gap, h.view()));  // not adjacent
  column_rows from_zero;
  begin_column_rows(from_zero, 0);
  EXPECT_FALSE(join_column_rows(from_zero, from_zero, h.view()));  // an empty left at row 0
  // An event past the histograms (a summary from a corrupt message) changes nothing.
  right.flags |= column_rows::kSeen;
  // The histograms have 12 slots, so a white run of at least 50 rows across the cut has no place
  // in W.
  right.lead_gaps = 50;
  left.flags |= column_rows::kSeen;
  EXPECT_FALSE(join_column_rows(left, right, h.view()));
  EXPECT_EQ(left.b, before.b);
  EXPECT_EQ(h.W, std::vector<int64_t>(12, 0));
  // Copied from the state that ends at row 4, where right begins, so the finished flag is what
  // must cause the refusal.
  column_rows finished = before;
  finished.flags |= column_rows::kFinished;
  right.lead_gaps = 0;
  EXPECT_FALSE(join_column_rows(finished, right, h.view()));
  // The same left, after its refused joins, must still accept a fitting neighbour and move its end
  // from 4 to 6.
  EXPECT_TRUE(join_column_rows(left, right, h.view()));
  EXPECT_EQ(left.b, 6);

  int64_t packed[column_rows::kFields];
  pack_column_rows(left, packed);
  column_rows back;
  unpack_column_rows(packed, back);
  EXPECT_EQ(back.b, left.b);
  EXPECT_EQ(back.flags, left.flags);
  EXPECT_EQ(back.lastgap, left.lastgap);
}

}  // namespace
