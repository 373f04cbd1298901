// End to end: bundled example series through the built rp, compared with the RQA console
// report and the results file kept under tests/golden/rqa/.
// RP_UPDATE_GOLDEN=1 rewrites the golden files; review their diff before committing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_run.h"

namespace {

struct golden_case {
  const char* name;     // folder under tests/golden/rqa/
  const char* example;  // series under examples/
  std::vector<std::string> options;
};

const golden_case kCases[] = {
    {"logistic", "logistic.txt", {"-m", "3", "-t", "1", "-e", "0.1"}},
    {"lorenz_x_max", "lorenz_x.txt",
     {"-m", "3", "-t", "5", "-e", "2.5", "-n", "MAX", "-w", "3", "-l", "3", "-v", "4", "-d", ";"}},
};

}  // namespace

TEST(rqa_golden_test, console_report_and_results_file) {
  for (const golden_case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Run inside a fresh folder on a copy of the series, so the printed file names are the
    // same everywhere.
    temp_dir dir;
    write_file(dir.file(c.example),
               read_file(std::string(RP_SOURCE_DIR) + "/examples/" + c.example));
    const std::string folder = std::string("rqa/") + c.name + "/";

    std::vector<std::string> args = {"-i", c.example};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const cli_result console = run_rp(args, dir.path);
    EXPECT_EQ(console.status, 0) << console.err;
    EXPECT_EQ(golden_mismatch(folder + "console.stdout", without_time(console.out)), "");

    // Two runs on one results file: the header comes only with the first row.
    args.insert(args.end(), {"-o", "rqa.txt"});
    for (int run = 0; run < 2; ++run) {
      const cli_result r = run_rp(args, dir.path);
      EXPECT_EQ(r.status, 0) << r.err;
      if (run == 0) {
        EXPECT_EQ(golden_mismatch(folder + "file_run.stdout", without_time(r.out)), "");
      }
    }
    EXPECT_EQ(golden_mismatch(folder + "rqa.txt", read_file(dir.file("rqa.txt"))), "");
  }
}

TEST(rqa_golden_test, unwritable_results_file_fails_the_run) {
  temp_dir dir;
  write_file(dir.file("s.txt"), "0.1\n0.5\n0.2\n0.9\n0.4\n");
  const cli_result r = run_rp({"-i", "s.txt", "-s", "-o", "/dev/full"}, dir.path);
  EXPECT_EQ(r.err, "ERROR: could not write /dev/full\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}
