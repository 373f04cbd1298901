// Border corrections (--border) and the skeleton (--skeleton) of the diagonal histogram. The
// scan layer's passes are checked against a brute force over the full matrix of cells: every
// line read off it, the border lines by where they begin and end, the clusters by the four
// neighbours of every cell; on small random plots of every kind, Theiler windows, ties, missing
// values and thread counts, under both counting rules; then on hand-made plots whose answers
// are known, and through the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/diagonal_lines.h"
#include "engine/engine.h"
#include "engine/scan_summary.h"
#include "kernel/scan_kernel.h"
#include "support/cli_run.h"
#include "support/kernels_checked.h"

namespace {

using engine::border_correction;
using engine::line_counting;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The plot as a matrix: rec[column * n + row].
struct cells {
  int64_t n = 0;
  std::vector<unsigned char> rec;
  bool at(int64_t k, int64_t i) const { return rec[static_cast<size_t>(k * n + i)] != 0; }
};

cells matrix(const engine::params& p, const engine::prepared_series& s) {
  cells c;
  c.n = s.nvec;
  c.rec.assign(static_cast<size_t>(c.n * c.n), 0);
  const auto dist = [&](const float* a, int64_t k, const float* b, int64_t i) {
    return kernel::pair_distance(p.norm, p.m, p.t, p.ncols, a + k * p.ncols, b + i * p.ncols);
  };
  for (int64_t k = 0; k < c.n; ++k) {
    for (int64_t i = 0; i < c.n; ++i) {
      if ((s.missing_col != nullptr && s.missing_col[k]) ||
          (s.missing_row != nullptr && s.missing_row[i]))
        continue;
      float v = dist(s.x, k, p.kind == engine::CRP ? s.y : s.x, i);
      if (p.kind == engine::JRP) {
        const float dy = dist(s.y, k, s.y, i);
        v = dy > v ? dy : v;
      }
      c.rec[static_cast<size_t>(k * c.n + i)] = p.e > v;
    }
  }
  return c;
}

struct bline {
  int64_t d, q, len;  // diagonal, first position, length
  int64_t col(int64_t j) const { return d >= 0 ? q + j + d : q + j; }
  int64_t row(int64_t j) const { return d >= 0 ? q + j : q + j - d; }
};

struct brute {
  cells c;
  line_counting rule;
  int64_t w;
  std::vector<bline> lines;

  int64_t cells_of(int64_t d) const { return c.n - std::llabs(d); }
  int64_t weight(int64_t len) const {
    return rule == line_counting::upper_twice && len != c.n ? 2 : 1;
  }
  bool border(const bline& l) const { return l.q == 0 || l.q + l.len == cells_of(l.d); }
  bool both(const bline& l) const { return l.q == 0 && l.len == cells_of(l.d); }

  brute(cells cs, line_counting r, int64_t window) : c(std::move(cs)), rule(r), w(window) {
    const int64_t n = c.n;
    for (int64_t d = rule == line_counting::upper_twice ? 0 : -(n - 1); d < n; ++d) {
      if (std::llabs(d) < w) continue;
      int64_t len = 0;
      for (int64_t q = 0; q <= cells_of(d); ++q) {
        const bool on = q < cells_of(d) && c.at(d >= 0 ? q + d : q, d >= 0 ? q : q - d);
        if (on) {
          ++len;
        } else if (len > 0) {
          lines.push_back({d, q - len, len});
          len = 0;
        }
      }
    }
  }

  std::vector<int64_t> histogram(const std::vector<bline>& kept) const {
    std::vector<int64_t> h(static_cast<size_t>(c.n + 1), 0);
    for (const bline& l : kept) h[static_cast<size_t>(l.len)] += weight(l.len);
    return h;
  }

  std::vector<bline> corrected(border_correction b, const std::vector<bline>& from) const {
    std::vector<bline> kept;
    const bline* longest = nullptr;
    for (const bline& l : from)
      if (border(l) && (longest == nullptr || l.len > longest->len)) longest = &l;
    for (const bline& l : from) {
      const bool out = b == border_correction::discard   ? border(l)
                       : b == border_correction::longest ? border(l) && &l != longest
                       : b == border_correction::censi   ? both(l)
                                                         : false;
      if (!out) kept.push_back(l);
    }
    return kept;
  }

  // Each cluster of lines joined through neighbouring cells, by its longest line (the first
  // in diagonal order of equally long ones).
  std::vector<bline> skeleton() const {
    const int64_t n = c.n;
    std::vector<int64_t> id(static_cast<size_t>(n * n), -1);
    for (size_t a = 0; a < lines.size(); ++a)
      for (int64_t j = 0; j < lines[a].len; ++j)
        id[static_cast<size_t>(lines[a].col(j) * n + lines[a].row(j))] = static_cast<int64_t>(a);
    std::vector<int64_t> component(lines.size(), -1);
    std::vector<bline> kept;
    for (size_t start = 0; start < lines.size(); ++start) {
      if (component[start] >= 0) continue;
      std::vector<size_t> todo{start};
      component[start] = static_cast<int64_t>(start);
      bline best = lines[start];
      while (!todo.empty()) {
        const bline l = lines[todo.back()];
        todo.pop_back();
        if (l.len > best.len || (l.len == best.len && (l.d < best.d || (l.d == best.d && l.q < best.q))))
          best = l;
        for (int64_t j = 0; j < l.len; ++j) {
          const int64_t k = l.col(j), i = l.row(j);
          const int64_t nb[4][2] = {{k + 1, i}, {k - 1, i}, {k, i + 1}, {k, i - 1}};
          for (const auto& cell : nb) {
            if (cell[0] < 0 || cell[0] >= n || cell[1] < 0 || cell[1] >= n) continue;
            const int64_t other = id[static_cast<size_t>(cell[0] * n + cell[1])];
            if (other < 0 || component[static_cast<size_t>(other)] >= 0) continue;
            component[static_cast<size_t>(other)] = static_cast<int64_t>(start);
            todo.push_back(static_cast<size_t>(other));
          }
        }
      }
      kept.push_back(best);
    }
    return kept;
  }
};

std::vector<int64_t> head(const std::vector<int64_t>& h, int64_t n) {
  return std::vector<int64_t>(h.begin(), h.begin() + n + 1);
}

struct random_plot {
  engine::plot_kind kind;
  engine::distance_norm norm;
  int64_t m, t, w;
  int data;  // 0: uniform, 1: small integers (ties at the threshold), 2: uniform with NaNs
};

// A series of `n` values of the given kind of data.
std::vector<float> series(std::mt19937& gen, int data, size_t n) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::uniform_int_distribution<int> small(0, 3);
  std::vector<float> x(n);
  for (float& v : x) v = data == 1 ? static_cast<float>(small(gen)) : u(gen);
  if (data == 2)
    for (size_t at : {n / 5, n / 2 + 1, n - 2}) x[at] = kNaN;
  return x;
}

float threshold(const random_plot& c) {
  if (c.data == 1) return c.norm == engine::MAX ? 1.0f : 1.5f;
  if (c.norm == engine::OP) return 1.0f;
  if (c.norm == engine::COS) return 0.98f;
  return c.norm == engine::MIN ? 0.35f * static_cast<float>(c.m) : 0.3f;
}

}  // namespace

// The scan entry's corrected histograms (the scan's counting rule) and the passes under the
// rule that counts every diagonal once, against the brute force, on every kind, several norms
// (the fast distance path and the per-pair one), Theiler windows 0 to 3, ties and NaNs.
TEST(DiagonalLines, EveryCorrectionAndTheSkeletonMatchTheFullMatrix) {
  std::mt19937 gen(31);
  std::vector<random_plot> cases;
  for (auto kind : {engine::RP, engine::CRP, engine::JRP})
    for (auto norm : {engine::EUCLIDEAN, engine::MAX, engine::MIN, engine::COS, engine::OP})
      for (int64_t w = 0; w <= 3; ++w)
        for (int data = 0; data < 3; ++data) {
          if (norm == engine::OP && data == 2) continue;
          cases.push_back({kind, norm, norm == engine::OP ? 3 : 1 + w % 2, 1 + data % 2, w, data});
        }
  int checked_lines = 0;
  for (const random_plot& c : cases) {
    const size_t n = 36 + gen() % 12;
    std::vector<float> x = series(gen, c.data, n), y = series(gen, c.data, n);
    engine::params p;
    p.kind = c.kind;
    p.norm = c.norm;
    p.m = c.m;
    p.t = c.t;
    p.w = c.w;
    p.e = threshold(c);
    p.skip_missing = c.data == 2;
    p.threads = 1;  // (other counts: ThreadCountsAndKernelsGiveTheSameHistogram)
    const int64_t nvec = static_cast<int64_t>(n) - (c.m - 1) * c.t;
    engine::prepared_plot plot;
    engine::prepare_plot(p, x.data(), n, c.kind == engine::RP ? nullptr : y.data(), n, nvec, plot);
    const std::string what = "kind " + std::to_string(c.kind) + " norm " + std::to_string(c.norm) +
                             " w " + std::to_string(c.w) + " data " + std::to_string(c.data);
    for (line_counting rule : {line_counting::upper_twice, line_counting::every_diagonal}) {
      const brute b(matrix(plot.scan, plot.series), rule, c.w);
      checked_lines += static_cast<int>(b.lines.size());
      const std::vector<bline> skeleton = b.skeleton();
      for (bool skel : {false, true}) {
        for (border_correction corr : {border_correction::none, border_correction::discard,
                                       border_correction::longest, border_correction::censi}) {
          if (!skel && corr == border_correction::none && rule == line_counting::every_diagonal)
            continue;
          const std::vector<int64_t> want = b.histogram(b.corrected(corr, skel ? skeleton : b.lines));
          std::vector<int64_t> got;
          // The scan counts by the first rule, and a cross plot by either (--cross-lines).
          if (rule == line_counting::upper_twice || c.kind == engine::CRP) {
            engine::params q = p;
            q.border = corr;
            q.skeleton = skel;
            q.lines = rule == line_counting::upper_twice ? engine::cross_lines::mirrored
                                                        : engine::cross_lines::every;
            const engine::result r = engine::scan(q, x.data(), n, c.kind == engine::RP ? nullptr : y.data(), n);
            ASSERT_TRUE(r.ok()) << r.message;
            got = head(r.histL, nvec);
          } else {
            std::vector<engine::border_line> lines;
            if (skel) {
              ASSERT_TRUE(engine::skeleton_lines(plot.scan, plot.series, rule, got, lines));
            } else {
              got = b.histogram(b.lines);
              got.resize(static_cast<size_t>(nvec + 2), 0);
              ASSERT_TRUE(engine::find_border_lines(plot.scan, plot.series, rule, lines));
            }
            engine::correct_border(corr, lines, got);
            got = head(got, nvec);
          }
          ASSERT_EQ(got, want) << what << (skel ? " skeleton" : "") << " border "
                               << static_cast<int>(corr) << " rule " << static_cast<int>(rule);
        }
      }
    }
  }
  EXPECT_GT(checked_lines, 10000);  // the plots hold lines to correct
}

// The passes of a larger plot (the distances of whole chunks of a diagonal at once) agree with
// the brute force and give the same histogram on 1, 2 and 7 threads, on every kind, with and
// without missing values, and on every kernel.
TEST(DiagonalLines, ThreadCountsAndKernelsGiveTheSameHistogram) {
  std::mt19937 gen(7);
  for (auto kind : {engine::RP, engine::CRP, engine::JRP}) {
    for (int variant = 0; variant < 3; ++variant) {
      const bool missing = variant == 1;
      const int ncols = variant == 2 ? 2 : 1;  // (two columns: the words' other path)
      std::vector<float> x(1500), y(1500);
      for (size_t i = 0; i < x.size(); ++i) {
        x[i] = std::sin(0.05f * static_cast<float>(i)) + 0.05f * static_cast<float>(gen() % 100) / 100;
        y[i] = std::cos(0.05f * static_cast<float>(i)) + 0.05f * static_cast<float>(gen() % 100) / 100;
      }
      if (missing) x[700] = y[300] = kNaN;
      engine::params p;
      p.kind = kind;
      p.m = 3;
      p.t = 4;
      p.e = ncols == 2 ? 0.3f : 0.2f;
      p.ncols = ncols;
      p.skip_missing = missing;
      engine::prepared_plot plot;
      const int64_t nvec = static_cast<int64_t>(x.size()) / ncols - 8;
      engine::prepare_plot(p, x.data(), x.size(), kind == engine::RP ? nullptr : y.data(), y.size(),
                           nvec, plot);
      // (a cross plot counts every diagonal once, the symmetric ones the upper side twice)
      const brute b(matrix(plot.scan, plot.series),
                    kind == engine::CRP ? line_counting::every_diagonal : line_counting::upper_twice,
                    p.w);
      for (bool skel : {false, true}) {
        p.skeleton = skel;
        p.border = skel ? border_correction::longest : border_correction::discard;
        const std::vector<int64_t> want = b.histogram(b.corrected(p.border, skel ? b.skeleton() : b.lines));
        std::vector<int64_t> first;
        for (int threads : {1, 2, 7}) {
          p.threads = threads;
          p.kernel = engine::kernel_choice::automatic;
          const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
          ASSERT_TRUE(r.ok()) << r.message;
          if (first.empty()) {
            first = r.histL;
            EXPECT_EQ(head(r.histL, nvec), want) << "kind " << kind << " skeleton " << skel;
          }
          EXPECT_EQ(r.histL, first) << "kind " << kind << " threads " << threads;
        }
        // Every kernel's words give the same lines.
        for (kernel::scan_isa isa : available_isas()) {
          p.threads = 2;
          p.kernel = static_cast<engine::kernel_choice>(static_cast<int>(engine::kernel_choice::baseline) +
                                                        static_cast<int>(isa));
          const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
          ASSERT_TRUE(r.ok()) << r.message;
          EXPECT_EQ(r.histL, first) << "kind " << kind << " kernel " << isa_name(isa);
        }
      }
    }
  }
  name_the_kernels_checked();
}

namespace {

engine::result scan_of(const std::vector<float>& x, float e, int64_t w, border_correction b,
                       bool skeleton, engine::distance_norm norm = engine::EUCLIDEAN) {
  engine::params p;
  p.e = e;
  p.w = w;
  p.norm = norm;
  p.border = b;
  p.skeleton = skeleton;
  return engine::scan(p, x.data(), x.size());
}

// The nonzero entries of a histogram: length -> count.
std::vector<std::pair<int64_t, int64_t>> entries(const engine::result& r) {
  std::vector<std::pair<int64_t, int64_t>> e;
  for (int64_t l = 1; l <= r.nvec; ++l)
    if (r.histL[static_cast<size_t>(l)] != 0) e.emplace_back(l, r.histL[static_cast<size_t>(l)]);
  return e;
}

using counts = std::vector<std::pair<int64_t, int64_t>>;

}  // namespace

// Recurrence at equal values: 1 2 3 repeated three times, cut differently. The lines: diagonal
// 5 from row 0 (1 2 3 = 1 2 3, length 3, cut by the top edge), diagonal 8 to the last column
// (2 3 4, length 3, cut by the right edge), diagonal 3 inside (2 3, length 2); with -w 0 also
// the whole main diagonal (12, once), cut at both ends.
TEST(DiagonalLines, HandMadeBorderLines) {
  const std::vector<float> x{1, 2, 3, 4, 9, 1, 2, 3, 7, 2, 3, 4};
  struct row {
    int64_t w;
    border_correction b;
    counts want;
  } table[] = {
      {1, border_correction::none, {{2, 2}, {3, 4}}},
      {1, border_correction::discard, {{2, 2}}},
      {1, border_correction::longest, {{2, 2}, {3, 2}}},
      {1, border_correction::censi, {{2, 2}, {3, 4}}},
      {0, border_correction::none, {{2, 2}, {3, 4}, {12, 1}}},
      {0, border_correction::discard, {{2, 2}}},
      {0, border_correction::longest, {{2, 2}, {12, 1}}},
      {0, border_correction::censi, {{2, 2}, {3, 4}}},
  };
  for (const row& r : table) {
    const engine::result got = scan_of(x, 0.5f, r.w, r.b, false);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(entries(got), r.want) << "w " << r.w << " border " << static_cast<int>(r.b);
  }
  // No two of these lines touch: the skeleton keeps them all.
  EXPECT_EQ(entries(scan_of(x, 0.5f, 1, border_correction::none, true)), (counts{{2, 2}, {3, 4}}));
}

// A slow flow: a ramp whose neighbours within two steps recur, so the plot is a band of
// parallel lines along the main diagonal, all touching, all cut at both ends. The skeleton keeps
// the longest (the first diagonal outside the Theiler window); every norm's pass agrees.
TEST(DiagonalLines, HandMadeClusterOfParallelLines) {
  std::vector<float> ramp(40);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.125f * static_cast<float>(i);
  struct row {
    int64_t w;
    bool skeleton;
    border_correction b;
    engine::distance_norm norm;
    counts want;
  } table[] = {
      {1, false, border_correction::none, engine::EUCLIDEAN, {{38, 2}, {39, 2}}},
      {1, true, border_correction::none, engine::EUCLIDEAN, {{39, 2}}},
      {2, true, border_correction::none, engine::MAX, {{38, 2}}},
      {0, true, border_correction::none, engine::MIN, {{40, 1}}},
      {1, true, border_correction::discard, engine::EUCLIDEAN, {}},
      {1, true, border_correction::longest, engine::EUCLIDEAN, {{39, 2}}},
      {1, false, border_correction::censi, engine::EUCLIDEAN, {}},
  };
  for (const row& r : table) {
    const engine::result got = scan_of(ramp, 0.3f, r.w, r.b, r.skeleton, r.norm);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(entries(got), r.want) << "w " << r.w << " skeleton " << r.skeleton;
  }
  // Under the RR norm every pair recurs: one cluster of whole diagonals.
  EXPECT_EQ(entries(scan_of(ramp, 0.5f, 1, border_correction::none, true, engine::RR)),
            (counts{{39, 2}}));
  EXPECT_EQ(entries(scan_of(ramp, 0.5f, 1, border_correction::longest, false, engine::RR)),
            (counts{{39, 2}}));
}

// The command line: the results file and the histogram follow the correction, the thread
// count changes no byte, and what has no lines or no such correction is refused.
TEST(DiagonalLines, CommandLine) {
  temp_dir dir;
  std::string data;
  for (int i = 0; i < 600; ++i)
    data += std::to_string(std::sin(0.21 * i) + 0.3 * std::sin(0.037 * (i * i % 7))) + "\n";
  write_file(dir.file("x.txt"), data);
  std::string plain;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--border", "discard"}, {"--border", "censi"},
        {"--skeleton"}, {"--skeleton", "--border", "longest"}}) {
    std::string first;
    for (const char* threads : {"1", "2", "7"}) {
      std::vector<std::string> args{"-i", dir.file("x.txt"), "-m", "3", "-t", "4", "-e", "0.3",
                                    "-s", "-o", dir.file("o.txt"), "-p", dir.file("p.txt")};
      args.insert(args.end(), extra.begin(), extra.end());
      std::remove(dir.file("o.txt").c_str());  // (the results file is appended to)
      const cli_result r = run_rp(args, "", {std::string("OMP_NUM_THREADS=") + threads});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string bytes = read_file(dir.file("o.txt")) + read_file(dir.file("p.txt"));
      if (first.empty()) first = bytes;
      EXPECT_EQ(bytes, first) << "threads " << threads;
    }
    if (extra.empty()) {
      plain = first;
    } else if (extra.back() != "censi") {
      EXPECT_NE(first, plain) << extra[0];
    }
  }
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {{"--border", "both"}, "ERROR: option --border: unknown value \"both\" (use none, discard, longest or censi)"},
      {{"--skeleton", "-e", "-1"}, "ERROR: a distance plot (negative threshold) has no lines to correct or skeletonise; give -e 0 or more, or leave out --border and --skeleton"},
      {{"--border", "longest", "-e", "-1"}, "ERROR: a distance plot"},
  };
  for (const refusal& f : refusals) {
    std::vector<std::string> args{"-i", dir.file("x.txt"), "-s", "-o", dir.file("refused.txt")};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const cli_result r = run_rp(args);
    EXPECT_EQ(r.status, 1) << f.args[0];
    EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("refused.txt")));
  }
}
