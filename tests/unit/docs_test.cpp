// The newcomer's documents against the program: every option of the usage text is documented,
// the README's commands run, its sample outputs are what the program really writes, the man
// page renders cleanly and the gallery script still works.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = RP_SOURCE_DIR;

// The README promises these two lines byte for byte; CI runs the second one literally.
const std::string kExampleCommand =
    "cmake -S . -B build && cmake --build build -j2 --target rp && ./build/rp -i "
    "examples/lorenz_x.txt -m 3 -t 5 -e 1.5 -r lorenz_rp.txt -p lorenz_histL.txt";
const std::string kTestCommand =
    "cmake -S . -B build && cmake --build build -j2 && ctest --test-dir build --output-on-failure "
    "-j2";


std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Lines of the first fenced code block after the line `heading`; empty if there is none.
std::vector<std::string> code_block_after(const std::vector<std::string>& doc,
                                          const std::string& heading) {
  std::vector<std::string> block;
  size_t i = 0;
  while (i < doc.size() && !starts_with(doc[i], heading)) ++i;
  while (i < doc.size() && !starts_with(doc[i], "```")) ++i;
  for (++i; i < doc.size() && !starts_with(doc[i], "```"); ++i) block.push_back(doc[i]);
  return block;
}

// Option letters as the usage text lists them ("    -i <string>   ...").
std::vector<char> usage_letters() {
  const cli_result r = run_rp({"-h"});
  std::vector<char> letters;
  const std::regex option_line("^    -([A-Za-z?]) ");
  for (const std::string& line : lines_of(r.err)) {
    std::smatch m;
    if (std::regex_search(line, m, option_line)) letters.push_back(m[1].str()[0]);
  }
  return letters;
}

// The README's command run in a folder where examples/ is the source tree's, as after a clone.
struct example_run {
  temp_dir dir;
  cli_result result;
  example_run() {
    fs::create_directory_symlink(kSource + "/examples", dir.file("examples"));
    const std::string prefix =
        "cmake -S . -B build && cmake --build build -j2 --target rp && ./build/rp ";
    result = run_binary(RP_BINARY, split_words(kExampleCommand.substr(prefix.size())), dir.path,
                        {"OMP_NUM_THREADS=2"});
  }
};

TEST(docs_test, every_usage_option_is_documented) {
  const std::vector<char> letters = usage_letters();
  ASSERT_EQ(letters.size(), 21u) << "the usage text changed shape; adjust the scan above";
  const std::vector<std::string> readme = lines_of(read_file(kSource + "/README.md"));
  const std::vector<std::string> man = lines_of(read_file(kSource + "/docs/rp.1"));
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(man.empty());

  std::vector<char> documented(letters);
  documented.push_back('?');  // accepted like -h, though the usage text leaves it out
  for (char c : documented) {
    SCOPED_TRACE(std::string("-") + c);
    const std::string row = std::string("| `-") + c + "` |";
    bool in_table = false;
    for (const std::string& line : readme) in_table = in_table || starts_with(line, row);
    EXPECT_TRUE(in_table) << "no options-table row in README.md";

    // A man page option tag right after .TP: ".B \-J", ".BI \-i " string"", ".BR \-h ", " \-?".
    const std::string letter = c == '?' ? "\\?" : std::string(1, c);
    const std::regex tag("^\\.(B|BI|BR) (.*[ \"])?\\\\-" + letter + "( |\"|$)");
    bool tagged = false;
    for (size_t i = 1; i < man.size(); ++i) {
      tagged = tagged || (man[i - 1] == ".TP" && std::regex_search(man[i], tag));
    }
    EXPECT_TRUE(tagged) << "no option tag in docs/rp.1";
  }
}

TEST(docs_test, every_long_option_is_documented) {
  // The names of the long-option table, read from its source.
  const std::string source = read_file(kSource + "/src/cli/options.cpp");
  const size_t table = source.find("kLongOptions[] = {");
  ASSERT_NE(table, std::string::npos);
  const std::string body = source.substr(table, source.find("};", table) - table);
  std::vector<std::string> names;
  const std::regex entry("\\{\"([a-z-]+)\", ");
  for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it)
    names.push_back((*it)[1]);
  ASSERT_GE(names.size(), 10u);
  const std::string readme = read_file(kSource + "/README.md");
  const std::vector<std::string> man = lines_of(read_file(kSource + "/docs/rp.1"));
  for (const std::string& name : names) {
    SCOPED_TRACE("--" + name);
    EXPECT_NE(readme.find("`--" + name + "`"), std::string::npos) << "not in README.md";
    std::string escaped;
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    const std::string tag = "\\-\\-" + escaped;
    bool tagged = false;
    for (size_t i = 1; i < man.size(); ++i) {
      tagged = tagged || (man[i - 1] == ".TP" && (man[i] == ".B " + tag ||
                                                  starts_with(man[i], ".BI " + tag + " ")));
    }
    EXPECT_TRUE(tagged) << "no option tag in docs/rp.1";
  }
}

TEST(docs_test, documented_norm_keywords_are_the_accepted_ones) {
  // The rows of the README's norm table, each run through the program: a keyword the program
  // does not know would draw a warning.
  const std::vector<std::string> readme = lines_of(read_file(kSource + "/README.md"));
  std::set<std::string> keywords;
  bool in_table = false;
  const std::regex row("^\\| `([A-Z]+)` \\|");
  for (const std::string& line : readme) {
    if (starts_with(line, "| `-n` keyword |"))
      in_table = true;
    else if (in_table && !starts_with(line, "|"))
      break;
    std::smatch m;
    if (in_table && std::regex_search(line, m, row)) keywords.insert(m[1]);
  }
  EXPECT_EQ(keywords,
            (std::set<std::string>{"EUCLIDEAN", "MAX", "MIN", "OP", "RR", "COR", "COS", "TAN"}));
  const std::string man = read_file(kSource + "/docs/rp.1");
  temp_dir dir;
  write_file(dir.file("a.txt"), "1\n3\n2\n5\n4\n");
  for (const std::string& k : keywords) {
    SCOPED_TRACE(k);
    EXPECT_NE(man.find(".B " + k + "\n"), std::string::npos) << "not in the man page's NORMS";
    const cli_result r = run_rp({"-s", "-i", dir.file("a.txt"), "-m", "2", "-n", k});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(docs_test, readme_commands_are_the_promised_ones) {
  const std::string readme = read_file(kSource + "/README.md");
  for (const std::string& command : {kExampleCommand, kTestCommand}) {
    SCOPED_TRACE(command);
    EXPECT_NE(readme.find("\n" + command + "\n"), std::string::npos);
  }
  EXPECT_LT(readme.find(kExampleCommand), readme.find(kTestCommand));
}

TEST(docs_test, readme_example_runs_and_its_samples_are_real) {
  example_run run;
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const std::vector<std::string> rp_lines = lines_of(read_file(run.dir.file("lorenz_rp.txt")));
  const std::vector<std::string> hist_lines = lines_of(read_file(run.dir.file("lorenz_histL.txt")));
  ASSERT_FALSE(rp_lines.empty());
  EXPECT_EQ(hist_lines.size(), 2990u);  // one line per length up to nvec = 3000 - (3 - 1) * 5

  const std::vector<std::string> readme = lines_of(read_file(kSource + "/README.md"));
  // The RQA block of the console sample, from its title down to the T2 line.
  std::vector<std::string> rqa;
  bool inside = false;
  for (const std::string& line : code_block_after(readme, "### Console report")) {
    inside = inside || line == "Recurrence quantification analysis:";
    if (inside) rqa.push_back(line);
    if (inside && line.find("T2:") != std::string::npos) break;
  }
  ASSERT_EQ(rqa.size(), 9u);
  std::string block;
  for (const std::string& line : rqa) block += line + "\n";
  EXPECT_NE(run.result.out.find(block), std::string::npos)
      << "README's RQA sample differs from the run:\n"
      << run.result.out;

  const struct {
    const char* heading;
    const std::vector<std::string>& actual;
  } samples[] = {
      {"### Recurrence plot, ASCII point list", rp_lines},
      {"### Histograms", hist_lines},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.heading);
    const std::vector<std::string> sample = code_block_after(readme, s.heading);
    ASSERT_FALSE(sample.empty());
    ASSERT_LE(sample.size(), s.actual.size());
    EXPECT_EQ(sample, std::vector<std::string>(
                          s.actual.begin(), s.actual.begin() + static_cast<long>(sample.size())));
  }
}

TEST(docs_test, man_page_renders_without_warnings) {
  if (!fs::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
  const cli_result r = run_binary("/usr/bin/groff", {"-man", "-ww", "-z", kSource + "/docs/rp.1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(docs_test, gallery_runs_and_readme_pictures_exist) {
  temp_dir dir;
  const cli_result r =
      run_binary("/bin/bash", {kSource + "/examples/run_gallery.sh", RP_BINARY, dir.path}, "",
                 {"OMP_NUM_THREADS=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* image : {"sine_rp", "logistic_rp", "lorenz_x_rp", "noise_rp", "lorenz_crp",
                            "lorenz_jrp", "lorenz_x_distance"}) {
    SCOPED_TRACE(image);
    const std::string tif = read_file(dir.file(std::string(image) + ".tif"));
    EXPECT_EQ(tif.substr(0, 4), std::string("II*\0", 4));
    EXPECT_TRUE(fs::exists(kSource + "/docs/img/" + image + ".png"));
  }
  // The long series drawn reduced, as a PNG picture.
  const std::string reduced = read_file(dir.file("drift_reduced.png"));
  EXPECT_EQ(reduced.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(fs::exists(kSource + "/docs/img/drift_reduced.png"));
  const std::vector<std::string> all = lines_of(read_file(dir.file("all.txt")));
  ASSERT_EQ(all.size(), 7u);  // one header, then a row per run
  EXPECT_TRUE(starts_with(all[0], "#RR\tDET\t"));
  for (size_t i = 1; i < all.size(); ++i) EXPECT_FALSE(starts_with(all[i], "#"));

  // Every picture the README shows is committed.
  const std::string readme = read_file(kSource + "/README.md");
  const std::regex picture("\\]\\((docs/img/[^)]+\\.png)\\)");
  int pictures = 0;
  for (std::sregex_iterator it(readme.begin(), readme.end(), picture), end; it != end; ++it) {
    ++pictures;
    EXPECT_TRUE(fs::exists(kSource + "/" + (*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_EQ(pictures, 13);
}

}  // namespace
