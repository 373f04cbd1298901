// Data files: column count of the first line, value reading, early stops and their warning.
#include "cli/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

TEST(reader_test, column_count_table) {
  struct row {
    std::string text;
    char delimiter;
    int columns;
  };
  const std::vector<row> rows = {
      {"1\n2\n3\n", '\t', 1},
      {"1\t2\n3\t4\n", '\t', 2},
      {"\t\t1\t\t2\t\n", '\t', 2},  // leading, repeated, trailing delimiters add nothing
      {"1\t2\r\n3\t4\r\n", '\t', 2},
      {"1\t2\t3\r4\n", '\t', 3},  // the line ends at the first CR
      {"1 2 3\n", '\t', 1},       // blanks are field characters under a tab delimiter
      {"1 2  3\n", ' ', 3},
      {"1,2,3\n4,5,6\n", ',', 3},
      {"1\t2", '\t', 2},  // no line end at all: the last field counts
      {"7", '\t', 1},
      {"", '\t', 0},
      {"\n1\n", '\t', 0},  // empty first line
      {"\t\t\r\n1\n", '\t', 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text) + " delimiter " +
                 testing::PrintToString(r.delimiter));
    EXPECT_EQ(countColumns(r.text, r.delimiter), r.columns);
  }
}

TEST(reader_test, values_table) {
  struct row {
    std::string text;
    char delimiter;
    std::vector<float> values;
    long stop_at;  // -1: read to the end; else offset of the text that is not a number
    bool out_of_range;
  };
  const std::vector<row> rows = {
      {"1\n2\n3\n", '\t', {1, 2, 3}, -1, false},
      {"1\t2\r\n3\t4\r\n", '\t', {1, 2, 3, 4}, -1, false},
      {"1\r2\r3", '\t', {1, 2, 3}, -1, false},
      {"  1 \t 2\v\f\n\n3", '\t', {1, 2, 3}, -1, false},
      {"1,2,3\n4,5,6", ',', {1, 2, 3, 4, 5, 6}, -1, false},
      {",1,,2, ,3,\n", ',', {1, 2, 3}, -1, false},
      {"1,2,3\n", '\t', {1}, 1, false},  // a comma under the tab delimiter ends the data
      {"1;2", ';', {1, 2}, -1, false},
      {"-1\t-2\n", '-', {-1, -2}, -1, false},  // a delimiter that begins numbers keeps them
      {"1.5e+2\n-.25\n+3\n5.\n", '\t', {150, -0.25f, 3, 5}, -1, false},
      // the stream's grammar: greedy, a second point or sign starts the next number
      {"1.5.25", '\t', {1.5f, 0.25f}, -1, false},
      {"1-2", '\t', {1, -2}, -1, false},
      {"1e5x 7", '\t', {1e5f}, 3, false},
      {"0x10", '\t', {0}, 1, false},
      {"1\n2\nabc\n4\n", '\t', {1, 2}, 4, false},
      {"x\ty\n1\t2\n", '\t', {}, 0, false},  // a header line gives no value
      {"1 1e", '\t', {1}, 2, false},
      {"1 2e+ 3", '\t', {1}, 2, false},
      {"- 1", '\t', {}, 0, false},
      {". 1", '\t', {}, 0, false},
      {"nan", '\t', {}, 0, false},
      {"inf", '\t', {}, 0, false},
      // out of the float range: overflow stops like a non-number, underflow rounds
      {"1 1e39 2", '\t', {1}, 2, true},
      {"-3.5e38", '\t', {}, 0, true},
      {"1e-50 2", '\t', {0, 2}, -1, false},
      {"", '\t', {}, -1, false},
      {" \n\t\n", '\t', {}, -1, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text) + " delimiter " +
                 testing::PrintToString(r.delimiter));
    std::vector<float> values = {42};  // values are appended
    read_stop stop;
    const size_t n = readValues(r.text, r.delimiter, values, stop);
    EXPECT_EQ(n, r.values.size());
    std::vector<float> expected = {42};
    expected.insert(expected.end(), r.values.begin(), r.values.end());
    EXPECT_EQ(values, expected);
    EXPECT_EQ(stop.stopped, r.stop_at >= 0);
    if (r.stop_at >= 0) {
      EXPECT_EQ(stop.offset, static_cast<size_t>(r.stop_at));
      EXPECT_EQ(stop.out_of_range, r.out_of_range);
    }
  }
}

// Every value must be the float strtof gives for its token: correctly rounded, subnormals
// included, whatever the digit count.
TEST(reader_test, values_round_like_strtof) {
  std::mt19937 rng(12345);
  std::string text;
  std::vector<std::string> tokens;
  for (int i = 0; i < 20000; ++i) {
    std::string tok;
    if (rng() % 2) tok += '-';
    const int int_digits = static_cast<int>(rng() % 9);  // stays below the float maximum
    for (int k = 0; k < int_digits; ++k) tok += static_cast<char>('0' + rng() % 10);
    tok += '.';
    const int frac_digits = 1 + static_cast<int>(rng() % 20);
    for (int k = 0; k < frac_digits; ++k) tok += static_cast<char>('0' + rng() % 10);
    if (rng() % 3 == 0) tok += "e" + std::to_string(static_cast<int>(rng() % 80) - 50);
    tokens.push_back(tok);
    text += tok + (i % 3 == 2 ? "\n" : "\t");
  }
  tokens.push_back("16777217");  // halfway between two floats: ties to even
  text += "16777217\n";
  std::vector<float> values;
  read_stop stop;
  ASSERT_EQ(readValues(text, '\t', values, stop), tokens.size());
  EXPECT_FALSE(stop.stopped);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const float expected = std::strtof(tokens[i].c_str(), nullptr);
    if (std::memcmp(&expected, &values[i], sizeof(float)) != 0) {
      ADD_FAILURE() << tokens[i] << " read as " << values[i] << ", strtof gives " << expected;
      break;
    }
  }
  EXPECT_EQ(values.back(), 16777216.0f);
}

TEST(reader_test, stop_warning_names_file_line_and_text) {
  struct row {
    std::string text;
    std::vector<std::string> has;
  };
  const std::vector<row> rows = {
      // LF, CRLF and a lone CR each end one line
      {"1\n2\r\n3\rab 4\n", {"data.txt, line 4", "\"ab\"", "not a number", "3 values"}},
      {"abc\n", {"line 1", "\"abc\"", "the 0 values"}},
      {"1,5\n", {"line 1", "\",5\"", "the 1 value before it is used"}},
      {"1\n1e39\n", {"line 2", "\"1e39\"", "single-precision range"}},
      {"1\n" + std::string(200, 'x') + "\n", {"\"" + std::string(24, 'x') + "...\""}},
      {"1\n\x01\x02z\n", {"\"??z\""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text));
    std::vector<float> values;
    read_stop stop;
    const size_t n = readValues(r.text, '\t', values, stop);
    ASSERT_TRUE(stop.stopped);
    const std::string msg = stop_warning("data.txt", r.text, stop, n, '\t');
    for (const std::string& part : r.has) {
      EXPECT_NE(msg.find(part), std::string::npos) << msg;
    }
    EXPECT_EQ(msg.find('\n'), std::string::npos);
  }
}

TEST(reader_test, data_file_from_disk) {
  temp_dir dir;
  std::string error;
  data_file f;

  EXPECT_FALSE(read_data_file(dir.file("missing.txt"), '\t', f, error));
  EXPECT_EQ(error, "could not open file " + dir.file("missing.txt"));

  EXPECT_FALSE(read_data_file(dir.path, '\t', f, error));  // a folder opens but cannot be read
  EXPECT_NE(error.find(dir.path), std::string::npos);

  write_file(dir.file("a.csv"), "1,2\r\n3,4\r\n5,x\r\n");
  ASSERT_TRUE(read_data_file(dir.file("a.csv"), ',', f, error));
  EXPECT_EQ(f.columns, 2);
  EXPECT_EQ(f.values, (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_NE(f.warning.find(dir.file("a.csv") + ", line 3"), std::string::npos) << f.warning;

  // A file without line end is read whole; its end is no reason for a warning.
  write_file(dir.file("b.txt"), "1.5\t2.5");
  ASSERT_TRUE(read_data_file(dir.file("b.txt"), '\t', f, error));
  EXPECT_EQ(f.columns, 2);
  EXPECT_EQ(f.values, (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(f.warning, "");
}

}  // namespace
