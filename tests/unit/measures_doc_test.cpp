// docs/measures.md against the program: each worked example (a fenced block "```example")
// names a command and a series; its plot, its measures and its histograms must be what rp
// prints and what the engine counts for that command. A failure prints the block as it should
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/engine.h"
#include "support/cli_run.h"

namespace {

// Cuts the worked examples out of the document, rebuilds each block from its own command and
// series, and compares the two texts whole. The rebuilding takes two routes with the same
// arguments: the engine is called in process for the plot and the histograms, and rp is run as a
// program for the printed measures. An engine error or a failed run is returned in place of the
// block, so it shows up as a mismatch.
const std::string kDoc = std::string(RP_SOURCE_DIR) + "/docs/measures.md";

struct example {
  size_t line = 0;                 // of the opening fence
  std::vector<std::string> text;   // the block's lines
  std::vector<std::string> args;   // after "rp"
  std::string x, y;                // the series as written
};

std::vector<example> examples() {
  std::vector<example> found;
  const std::vector<std::string> doc = lines_of(read_file(kDoc));
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] != "```example") continue;
    example ex;
    ex.line = i + 1;
    // Shares i with the outer loop, so the search resumes after the closing fence. A block that is
    // never closed runs to the end of the document.
    for (++i; i < doc.size() && doc[i] != "```"; ++i) ex.text.push_back(doc[i]);
    for (const std::string& l : ex.text) {
      if (l.rfind("rp ", 0) == 0) {
        std::istringstream in(l.substr(3));
        for (std::string w; in >> w;) ex.args.push_back(w);
      } else if (l.rfind("x: ", 0) == 0) {
        ex.x = l.substr(3);
      } else if (l.rfind("y: ", 0) == 0) {
        ex.y = l.substr(3);
      }
    }
    found.push_back(ex);
  }
  return found;
}

std::vector<float> values_of(const std::string& words) {
  std::vector<float> v;
  std::istringstream in(words);
  // std::stof throws on a word that does not start with a number, which fails the test.
  for (std::string w; in >> w;) v.push_back(w == "nan" ? NAN : std::stof(w));
  return v;
}

std::string one_per_line(const std::string& words) {
  std::istringstream in(words);
  std::string out;
  for (std::string w; in >> w;) out += w + "\n";
  return out;
}

// "len:count ..." of the nonzero entries 1 ... nvec.
std::string histogram_text(const std::vector<int64_t>& h, int64_t nvec) {
  // h needs at least nvec + 1 entries. With nvec = 3, {0, 2, 0, 1} gives "1:2 3:1"; entries past
  // nvec are not shown.
  std::string s;
  for (int64_t l = 1; l <= nvec; ++l)
    if (h[l] != 0) s += (s.empty() ? "" : " ") + std::to_string(l) + ":" + std::to_string(h[l]);
  return s.empty() ? "none" : s;
}

// The block the example should be: its own command and series, then what the program gives.
std::string expected_block(const example& ex, const temp_dir& dir) {
  std::vector<std::string> args = ex.args;
  args.insert(args.end(), {"-i", "x.txt"});
  // y.txt is written in either case but named only for an example with a second series.
  if (!ex.y.empty()) args.insert(args.end(), {"-j", "y.txt"});
  write_file(dir.file("x.txt"), one_per_line(ex.x));
  write_file(dir.file("y.txt"), one_per_line(ex.y));

  // The same words go to the parser here and to the run below, so the engine and rp work from the
  // same settings.
  std::vector<std::string> words = {"rp"};
  words.insert(words.end(), args.begin(), args.end());
  const parse_result parsed = parse_options(words);
  engine::params p = scan_params(parsed.settings);
  p.store_points = true;
  const std::vector<float> x = values_of(ex.x), y = values_of(ex.y.empty() ? ex.x : ex.y);
  const engine::result r = engine::scan(p, x.data(), x.size(), y.data(), y.size());
  if (!r.ok()) return "engine: " + r.message;
  engine::params all = p;
  // A second scan without the Theiler window finds the recurrences that the first one left out; a
  // point in this scan alone becomes '+'.
  all.w = 0;
  const engine::result inside = engine::scan(all, x.data(), x.size(), y.data(), y.size());

  std::string block;
  for (const std::string& l : ex.text) {
    if (l.rfind("rp ", 0) == 0 || l.rfind("x: ", 0) == 0 || l.rfind("y: ", 0) == 0) block += l + "\n";
  }
  const int64_t n = r.nvec;
  // The plot, first row on top: '#' a counted recurrence, '+' one inside the Theiler window,
  // '.' none, '~' a pair left out; for a distance plot the distances.
  std::map<std::pair<int64_t, int64_t>, float> counted, any;
  // Points come as triples of column, row and value, with indices from 1; the map keys count from
  // 0.
  for (size_t i = 0; i < r.points.size(); i += 3)
    counted[{int64_t(r.points[i]) - 1, int64_t(r.points[i + 1]) - 1}] = r.points[i + 2];
  for (size_t i = 0; i < inside.points.size(); i += 3)
    any[{int64_t(inside.points[i]) - 1, int64_t(inside.points[i + 1]) - 1}] = inside.points[i + 2];
  std::vector<unsigned char> col_lost, row_lost;
  if (p.skip_missing) {
    col_lost = engine::missing_vectors(engine::missing_samples(x.data(), x.size(), 1), p.m, p.t, n);
    row_lost = engine::missing_vectors(engine::missing_samples(y.data(), y.size(), 1), p.m, p.t, n);
    if (p.kind == engine::plot_kind::RP) row_lost = col_lost;
    if (p.kind == engine::plot_kind::JRP) {
      // A joint plot loses a pair when either series has a gap at either index, so both axes share
      // the union: {0, 1, 0} and {1, 0, 0} give {1, 1, 0}.
      for (size_t k = 0; k < col_lost.size() && k < row_lost.size(); ++k) col_lost[k] |= row_lost[k];
      // An empty list means no gaps. If only y has some, the loop above did not run and y's flags
      // stand for both.
      if (col_lost.empty()) col_lost = row_lost;
      row_lost = col_lost;
    }
  }
  block += r.distplot ? "distances:\n" : "plot:\n";
  for (int64_t i = 0; i < n; ++i) {
    std::string row;
    for (int64_t k = 0; k < n; ++k) {
      const auto at = std::make_pair(k, i);
      if (r.distplot) {
        char buf[32];
        if (counted.count(at) == 0)
          std::snprintf(buf, sizeof buf, "%6s", "-");
        else
          std::snprintf(buf, sizeof buf, "%6.3f", counted[at]);
        row += buf;
      } else {
        // Tested before the points, so '~' wins over the other marks.
        const bool lost = (!col_lost.empty() && col_lost[k]) || (!row_lost.empty() && row_lost[i]);
        row += lost ? '~' : counted.count(at) ? '#' : any.count(at) ? '+' : '.';
      }
    }
    block += row + "\n";
  }

  // The measures as rp prints them.
  const cli_result run = run_rp(args, dir.path, {"OMP_NUM_THREADS=2"});
  if (run.status != 0) return "rp failed: " + run.err;
  const size_t report = run.out.find("Recurrence quantification analysis:");
  if (!r.distplot && report != std::string::npos) {
    const std::string text = run.out.substr(report);
    // The value must follow the colon after spaces on the same line, so a heading that ends in a
    // colon yields no measure. Of a label of several words only the last is kept.
    const std::regex label("([A-Za-z][A-Za-z0-9_/]*): +(\\S+)");
    std::string measures;
    for (std::sregex_iterator it(text.begin(), text.end(), label), end; it != end; ++it)
      measures += (*it)[1].str() + ": " + (*it)[2].str() + "\n";
    block += measures;
    block += "histL: " + histogram_text(r.histL, n) + "\n";
    block += "histV: " + histogram_text(r.histV, n) + "\n";
    block += "histW: " + histogram_text(r.histW, n) + "\n";
    block += "histT1: " + histogram_text(r.histT1, n) + "\n";
    block += "histT2: " + histogram_text(r.histT2, n) + "\n";
  }
  return block;
}

TEST(MeasuresDoc, EveryExampleIsWhatTheProgramGives) {
  const std::vector<example> found = examples();
  for (const example& ex : found) {
    temp_dir dir;
    std::string written;
    for (const std::string& l : ex.text) written += l + "\n";
    const std::string expected = expected_block(ex, dir);
    EXPECT_EQ(written, expected) << "docs/measures.md, the example at line " << ex.line
                                 << " should read:\n```example\n"
                                 << expected << "```";
  }
  // Without a minimum the test would pass on a document whose fences are no longer recognised.
  EXPECT_GE(found.size(), 10u) << "worked examples missing from " << kDoc;
}

TEST(MeasuresDoc, IsLinkedFromTheReadmeAndTheManualPage) {
  EXPECT_NE(read_file(std::string(RP_SOURCE_DIR) + "/README.md").find("docs/measures.md"),
            std::string::npos);
  EXPECT_NE(read_file(std::string(RP_SOURCE_DIR) + "/docs/rp.1").find("measures.md"),
            std::string::npos);
}

}  // namespace
