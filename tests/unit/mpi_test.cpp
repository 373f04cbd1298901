// rp_mpi against rp: the same command lines on 1 to 4 ranks give the same console text, exit
// status and output files, byte for byte; errors end every rank once; a rank killed mid-run
// leaves the results file as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"
#include "support/sandbox.h"

namespace {

// Open MPI refuses to start as root unless told so; on a 2-core machine four ranks need
// --oversubscribe; with -q the runtime adds no notice of its own when a run ends with an error
// status, so the console text is the program's alone.
const std::vector<std::string> kMpiEnv = {"OMPI_ALLOW_RUN_AS_ROOT=1",
                                          "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"};

std::vector<std::string> mpirun_args(int ranks, const std::vector<std::string>& args) {
  std::vector<std::string> a = {"-q", "-np", std::to_string(ranks), "--oversubscribe",
                                RP_MPI_BINARY};
  a.insert(a.end(), args.begin(), args.end());
  return a;
}

cli_result run_mpi(int ranks, const std::vector<std::string>& args, const std::string& dir) {
  return run_binary(RP_MPIEXEC, mpirun_args(ranks, args), dir, kMpiEnv);
}

// What two runs of the same command may write differently: the figures of the computation
// time line and the date and time in a TIFF image (same length, so every other byte is still
// compared in place).
std::string without_clock(const std::string& text) {
  static const std::regex clock("Computation time: [^\n]*");
  static const std::regex tiff_date("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(std::regex_replace(text, clock, "Computation time: <clock>"),
                            tiff_date, "YYYY:MM:DD hh:mm:ss");
}

// A chaotic-looking series with a few plateaus (vertical lines) and repeated stretches
// (diagonal lines): every histogram gets entries.
std::string series_text(int n, int columns, int seed) {
  std::ostringstream o;
  o.precision(7);
  double v = 0.1 + 0.01 * seed;
  for (int i = 0; i < n; ++i) {
    if (i % 37 >= 33) {
      // plateau: v unchanged
    } else {
      v = 3.9 * v * (1 - v);
    }
    for (int c = 0; c < columns; ++c) {
      if (c > 0) o << '\t';
      o << v + 0.25 * c * std::sin(i * 0.1);
    }
    o << '\n';
  }
  return o.str();
}

// One folder per program; both get the same input files and the same prior results file.
struct paired_dirs {
  temp_dir single, parallel;
  void put(const std::string& name, const std::string& bytes) {
    write_file(single.file(name), bytes);
    write_file(parallel.file(name), bytes);
  }
};

const char* const kOutputs[] = {"rp.out", "results.txt", "hl.txt", "hv.txt"};

// Runs each command line with rp, then with rp_mpi on `first` to `last` ranks: the same status,
// console text (the clock aside) and output files. `written`: a file rp must have written.
void expect_mpi_as_rp(paired_dirs& d, const std::vector<std::vector<std::string>>& cases,
                      int first, int last, const char* written = nullptr) {
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    for (const char* name : kOutputs) ::unlink(d.single.file(name).c_str());
    const cli_result want = run_rp(args, d.single.path);
    ASSERT_EQ(want.status, 0) << want.err;
    if (written != nullptr) {
      ASSERT_TRUE(file_exists(d.single.file(written)));
    }
    for (int ranks = first; ranks <= last; ++ranks) {
      SCOPED_TRACE("ranks " + std::to_string(ranks));
      for (const char* name : kOutputs) ::unlink(d.parallel.file(name).c_str());
      const cli_result got = run_mpi(ranks, args, d.parallel.path);
      EXPECT_EQ(got.status, want.status) << got.err;
      EXPECT_EQ(without_clock(got.out), without_clock(want.out));
      EXPECT_EQ(got.err, want.err);
      for (const char* name : kOutputs)
        EXPECT_TRUE(without_clock(read_file(d.parallel.file(name))) ==
                    without_clock(read_file(d.single.file(name))))
            << name;
    }
  }
}

// Command lines that rp ends with an error (or a usage or version text), on 1 and 3 ranks:
// the same status and console text, and no rank left behind.
void expect_errors_as_rp(paired_dirs& d, const std::vector<std::vector<std::string>>& cases) {
  for (const auto& args : cases) {
    const cli_result want = run_rp(args, d.single.path);
    for (int ranks : {1, 3}) {
      std::string shown;
      for (const std::string& a : args) shown += a + " ";
      SCOPED_TRACE(shown + "on " + std::to_string(ranks) + " ranks");
      const cli_result got = run_mpi(ranks, args, d.parallel.path);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(without_clock(got.out), without_clock(want.out));
      EXPECT_EQ(got.err, want.err);
    }
  }
}

struct mpi_case {
  const char* name;
  std::vector<std::string> args;
};

// Every kind, several norms, Theiler windows, a distance plot, the point list as ASCII and
// TIF, both histogram files (plain and cumulative) and the results file.
const mpi_case kCases[] = {
    {"rp_euclid_ascii", {"-i", "a.txt", "-m", "3", "-t", "2", "-e", "0.2", "-r", "rp.out", "-o",
                         "results.txt", "-p", "hl.txt", "-q", "hv.txt"}},
    {"rp_max_tif_w0", {"-i", "a.txt", "-n", "MAX", "-e", "0.1", "-w", "0", "-r", "rp.out", "-f",
                       "TIF", "-o", "results.txt"}},
    {"rp_min_w5_cumulative", {"-i", "a.txt", "-m", "2", "-n", "MIN", "-e", "0.15", "-w", "5", "-c",
                              "-p", "hl.txt", "-q", "hv.txt", "-o", "results.txt"}},
    {"crp_euclid", {"-i", "a.txt", "-j", "b.txt", "-m", "2", "-e", "0.3", "-r", "rp.out", "-o",
                    "results.txt", "-l", "3", "-v", "3"}},
    {"jrp_max_tif", {"-i", "a.txt", "-j", "b.txt", "-J", "-n", "MAX", "-e", "0.3", "-w", "2",
                     "-r", "rp.out", "-f", "TIF", "-p", "hl.txt", "-o", "results.txt"}},
    {"rp_order_patterns", {"-i", "a.txt", "-n", "OP", "-m", "3", "-t", "1", "-r", "rp.out", "-o",
                           "results.txt"}},
    {"rp_fixed_rate", {"-i", "a.txt", "-n", "RR", "-e", "0.05", "-o", "results.txt", "-q",
                       "hv.txt"}},
    {"distance_plot", {"-i", "a.txt", "-m", "2", "-e", "-1", "-r", "rp.out", "-o",
                       "results.txt"}},
    {"two_columns_silent", {"-i", "c.txt", "-m", "2", "-e", "0.3", "-s", "-r", "rp.out", "-o",
                            "results.txt", "-p", "hl.txt"}},
    {"jrp_without_second_file", {"-i", "a.txt", "-J", "-e", "0.2", "-o", "results.txt"}},
    // The threshold scaled on rank 0, before the scan that every rank takes part in.
    {"crp_mean_scale", {"-i", "a.txt", "-j", "b.txt", "-m", "2", "-e", "0.5", "--e-scale",
                        "mean", "-r", "rp.out", "-o", "results.txt"}},
    {"rp_max_scale_w3", {"-i", "a.txt", "-m", "3", "-e", "0.1", "-w", "3", "--e-scale", "max",
                         "-p", "hl.txt", "-o", "results.txt"}},
};

class mpi_test : public ::testing::TestWithParam<mpi_case> {};

TEST_P(mpi_test, every_output_is_byte_identical_to_rp_on_1_to_4_ranks) {
  const mpi_case& c = GetParam();
  paired_dirs d;
  d.put("a.txt", series_text(400, 1, 1));
  d.put("b.txt", series_text(400, 1, 2));
  d.put("c.txt", series_text(300, 2, 3));
  const std::string prior = "an earlier row\n";
  d.put("results.txt", prior);
  const cli_result want = run_rp(c.args, d.single.path);
  ASSERT_EQ(want.status, 0) << want.err;

  for (int ranks = 1; ranks <= 4; ++ranks) {
    SCOPED_TRACE("ranks " + std::to_string(ranks));
    for (const char* name : kOutputs) ::unlink(d.parallel.file(name).c_str());
    write_file(d.parallel.file("results.txt"), prior);
    const cli_result got = run_mpi(ranks, c.args, d.parallel.path);
    EXPECT_EQ(got.status, want.status) << got.err;
    EXPECT_EQ(without_clock(got.out), without_clock(want.out));
    EXPECT_EQ(got.err, want.err);
    for (const char* name : kOutputs) {
      EXPECT_EQ(file_exists(d.parallel.file(name)), file_exists(d.single.file(name))) << name;
      EXPECT_TRUE(without_clock(read_file(d.parallel.file(name))) ==
                  without_clock(read_file(d.single.file(name))))
          << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(cases, mpi_test, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<mpi_case>& info) {
                           return std::string(info.param.name);
                         });

// Plots with fewer columns than ranks (empty blocks), a recurrence plot whose diagonal lines
// all run through every block (e large: every pair recurs) and one with a Theiler window as
// wide as the plot: on 4 ranks as rp, frames included.
TEST(mpi_edges, tiny_and_degenerate_plots_as_rp) {
  paired_dirs d;
  d.put("a.txt", series_text(400, 1, 5));
  d.put("three.txt", "0.1\n0.5\n0.2\n");
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "three.txt", "-e", "0.5", "-o", "results.txt", "-p", "hl.txt", "-q", "hv.txt"},
      {"-i", "three.txt", "-m", "2", "-e", "0.5", "-r", "rp.out", "-o", "results.txt"},
      {"-i", "a.txt", "-e", "100", "-o", "results.txt", "-p", "hl.txt", "-q", "hv.txt"},
      {"-i", "a.txt", "-e", "0.3", "-w", "400", "-o", "results.txt", "-q", "hv.txt"},
      {"-i", "a.txt", "-J", "-e", "0.2", "-w", "3", "-o", "results.txt", "-p", "hl.txt"},
  };
  expect_mpi_as_rp(d, cases, 4, 4);
}

// Recurrence and joint recurrence plots without a point list are split among the ranks by
// rows (each pair once): plots of several thousand vectors, so that every rank gets rows, with
// lines and recurrence times that cross the ranks' edges; frames included.
TEST(mpi_rows, symmetric_plots_split_by_rows_as_rp) {
  paired_dirs d;
  d.put("a.txt", series_text(7000, 1, 6));
  d.put("b.txt", series_text(7000, 1, 7));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-m", "3", "-t", "2", "-e", "0.2", "-o", "results.txt", "-p", "hl.txt",
       "-q", "hv.txt"},
      {"-i", "a.txt", "-n", "MAX", "-e", "0.05", "-w", "0", "-c", "-p", "hl.txt", "-q", "hv.txt"},
      {"-i", "a.txt", "-j", "b.txt", "-J", "-m", "2", "-e", "0.3", "-w", "40", "-o",
       "results.txt", "-q", "hv.txt"},
      {"-i", "a.txt", "-e", "100", "-w", "3", "-p", "hl.txt", "-q", "hv.txt"},
  };
  expect_mpi_as_rp(d, cases, 2, 4);
}

// The point list, image and reduced picture of a plot kept without its points come from block
// scans of a few columns, dealt to the ranks in turn (block b to rank b mod K) and written by
// rank 0 in the plot's order: plots of several blocks, so that every rank scans some and 4
// ranks come round to rank 0 again; frames included.
TEST(mpi_points, point_lists_of_several_blocks_as_rp) {
  paired_dirs d;
  d.put("a.txt", series_text(5000, 1, 8));
  d.put("b.txt", series_text(5000, 1, 9));
  d.put("c.txt", series_text(3000, 2, 10));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-m", "3", "-t", "2", "-e", "0.05", "-w", "4", "-r", "rp.out", "-o",
       "results.txt"},
      {"-i", "a.txt", "-j", "b.txt", "-m", "2", "-n", "MAX", "-e", "0.02", "-r", "rp.out"},
      {"-i", "a.txt", "-j", "b.txt", "-J", "-e", "0.1", "-r", "rp.out", "-f", "TIF"},
      {"-i", "c.txt", "-m", "2", "-e", "-1", "-r", "rp.out", "-f", "TIF", "-o", "results.txt"},
      {"-i", "c.txt", "-j", "c.txt", "-n", "COS", "-e", "0.001", "-s", "-r", "rp.out"},
      {"-i", "a.txt", "-e", "0.05", "-r", "rp.out", "-f", "PNG", "--max-side", "700"},
  };
  expect_mpi_as_rp(d, cases, 2, 4, "rp.out");
}

// Errors found by rank 0 before or after the scan: the message once, rp's status, on any
// number of ranks; usage and version texts likewise.
TEST(mpi_errors, messages_and_status_as_rp) {
  paired_dirs d;
  d.put("a.txt", series_text(50, 1, 1));
  d.put("short.txt", series_text(20, 1, 2));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "missing.txt"},                       // file not found
      {"-i", "a.txt", "-m", "0"},                  // refused parameter
      {"-i", "a.txt", "-m", "30", "-t", "2"},      // embedding longer than the series
      {"-i", "a.txt", "-j", "short.txt"},          // series of different lengths
      {"-i", "a.txt", "-e", "0.2", "-r", "no/such/dir/rp.out"},  // output not writable
      {"-x"},                                      // unknown option: usage, status 2
      {},                                          // no input file
      {"-h"},
      {"-V"},
  };
  expect_errors_as_rp(d, cases);
}

// A fixed amount of nearest neighbours is rp's alone: refused before anything is read.
TEST(mpi_errors, nearest_neighbours_are_refused) {
  paired_dirs d;
  d.put("a.txt", series_text(50, 1, 1));
  for (const char* option : {"--fan", "--local-rr"}) {
    const cli_result got = run_mpi(2, {"-i", "a.txt", option, "1", "-o", "out.txt"}, d.parallel.path);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, std::string("ERROR: ") + option + " is not available in rp_mpi; use rp\n");
    EXPECT_FALSE(file_exists(d.parallel.file("out.txt")));
  }
}

// Sweeps: every window and threshold group is a unit of work, dealt round robin to the ranks
// and written by rank 0 in order. Small windows (several scanned at once in a rank), windows
// large enough that each is scanned by a rank's threads, thresholds of one plot (fewer windows
// than ranks: the thresholds are regrouped), more than one group of thresholds per window,
// --rr per window (with the short-rate warning counted over every rank), distance plots and
// order patterns (whose warning rank 0 alone shows): rp's console text, frames, warnings and
// results file on 1 to 4 ranks.
TEST(mpi_sweeps, windows_thresholds_and_rates_as_rp) {
  paired_dirs d;
  d.put("a.txt", series_text(600, 1, 11));
  d.put("b.txt", series_text(600, 1, 12));
  d.put("long.txt", series_text(9000, 1, 13));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-m", "2", "-e", "0.2", "--window", "100", "--step", "45", "-o",
       "results.txt"},
      {"-i", "a.txt", "-j", "b.txt", "-e", "0.3", "--window", "150", "--step", "50"},
      {"-i", "long.txt", "-m", "2", "-e", "0.05", "--window", "5000", "--step", "1000", "-o",
       "results.txt"},
      {"-i", "a.txt", "-m", "3", "--thresholds", "0.05,0.1,0.2,0.3,0.4", "-o", "results.txt"},
      {"-i", "a.txt", "-n", "MAX", "--thresholds", "0.05,0.1,0.2"},
      {"-i", "a.txt", "--window", "200", "--step", "200", "--thresholds", "0.01:0.5:70", "-o",
       "results.txt"},
      {"-i", "a.txt", "-m", "2", "--window", "100", "--step", "30", "--rr", "0.05", "-o",
       "results.txt"},
      {"-i", "a.txt", "--window", "20", "--step", "7", "-w", "12", "--rr", "0.9"},
      {"-i", "a.txt", "-m", "2", "--rr", "0.1", "-o", "results.txt"},
      {"-i", "a.txt", "-m", "2", "-e", "-1", "--window", "120", "--step", "60"},
      {"-i", "a.txt", "-n", "OP", "-m", "3", "--window", "100", "-s", "-o", "results.txt"},
  };
  expect_mpi_as_rp(d, cases, 1, 4);
}

// The units really are spread: with RP_MPI_STATS each rank tells how many it scanned, and on 3
// ranks every rank scans its round-robin share of 13 windows (5, 4, 4); the 5 thresholds of
// one plot are cut into 3 groups (2, 2, 1) for 4 ranks, the fourth then idle.
TEST(mpi_sweeps, every_rank_scans_its_share_of_the_units) {
  temp_dir d;
  write_file(d.file("a.txt"), series_text(600, 1, 15));
  struct share_case {
    int ranks;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const share_case cases[] = {
      {3, {"-i", "a.txt", "-e", "0.2", "--window", "120", "--step", "40", "-s"},
       {"rank 0: 5 of 13 units", "rank 1: 4 of 13 units", "rank 2: 4 of 13 units"}},
      {4, {"-i", "a.txt", "--thresholds", "0.1,0.2,0.3,0.4,0.5", "-s"},
       {"rank 0: 1 of 3 units", "rank 1: 1 of 3 units", "rank 2: 1 of 3 units",
        "rank 3: 0 of 3 units"}},
  };
  for (const share_case& c : cases) {
    std::vector<std::string> args = {"-q", "-np", std::to_string(c.ranks), "--oversubscribe",
                                      "-x", "RP_MPI_STATS", RP_MPI_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = kMpiEnv;
    env.push_back("RP_MPI_STATS=1");
    const cli_result got = run_binary(RP_MPIEXEC, args, d.path, env);
    EXPECT_EQ(got.status, 0) << got.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(got.err.find("rp_mpi " + line + " of a sweep"), std::string::npos)
          << line << "\n" << got.err;
  }
}

// A sweep whose results file cannot be written (found after every rank has scanned its
// units), one that holds rows of a plain run (refused before any scan) and a window longer
// than the series: rp's message and status, and every rank ends.
TEST(mpi_sweeps, errors_end_every_rank_as_rp) {
  paired_dirs d;
  d.put("a.txt", series_text(300, 1, 14));
  d.put("plain.txt", "");
  const std::vector<std::string> plain = {"-i", "a.txt", "-e", "0.2", "-o", "plain.txt"};
  ASSERT_EQ(run_rp(plain, d.single.path).status, 0);
  ASSERT_EQ(run_rp(plain, d.parallel.path).status, 0);
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-e", "0.2", "--window", "50", "-o", "no/such/dir/results.txt"},
      {"-i", "a.txt", "--thresholds", "0.1,0.2", "-o", "plain.txt"},
      {"-i", "a.txt", "-e", "0.2", "--window", "5000"},
  };
  expect_errors_as_rp(d, cases);
  EXPECT_EQ(read_file(d.parallel.file("plain.txt")), read_file(d.single.file("plain.txt")));
}

// The process of the given rank of the job running in folder `dir`, found through its
// environment and working folder (other jobs may run at the same time); -1 when none.
pid_t find_rank(int rank, const std::string& dir) {
  const std::string mark = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || found > 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    const std::string cmd = read_file(base + "/cmdline");
    if (cmd.find("rp_mpi") == std::string::npos) continue;
    char cwd[4096];
    const ssize_t len = ::readlink((base + "/cwd").c_str(), cwd, sizeof cwd);
    if (len < 0 || std::string(cwd, static_cast<size_t>(len)) != dir) continue;
    const std::string env = read_file(base + "/environ");
    size_t start = 0;
    while (start < env.size()) {
      const size_t end = env.find('\0', start);
      if (env.compare(start, (end == std::string::npos ? env.size() : end) - start, mark) == 0)
        found = pid;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  ::closedir(proc);
  return found;
}

// Starts the job below, kills rank 1 once rank 0 has drawn a frame with `label`, and checks
// that the job ends with a failure and rank 0 with it, the results file as it was. With
// `prior_plot`, the point list of an earlier run stays as it was too, and nothing is left
// beside it.
void kill_rank_1_at(const std::string& label, bool prior_plot = false,
                    const std::vector<std::string>& run = {"-i", "a.txt", "-m", "3", "-e", "0.05",
                                                           "-r", "rp.out", "-o",
                                                           "results.txt"}) {
  temp_dir d;
  write_file(d.file("a.txt"), series_text(60000, 1, 4));
  const std::string prior = "an earlier row\n";
  write_file(d.file("results.txt"), prior);
  if (prior_plot) write_file(d.file("rp.out"), "an earlier plot\n");
  const std::vector<std::string> args = mpirun_args(2, run);

  const pid_t job = ::fork();
  ASSERT_GE(job, 0);
  if (job == 0) {
    if (::chdir(d.path.c_str()) != 0) ::_exit(127);
    for (const std::string& kv : kMpiEnv) ::putenv(const_cast<char*>(kv.c_str()));
    std::vector<char*> argv = {const_cast<char*>(RP_MPIEXEC)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("stdout.txt", "w", stdout) == nullptr) ::_exit(127);
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) ::_exit(127);
    ::execv(RP_MPIEXEC, argv.data());
    ::_exit(127);
  }
  // Waits for the job to end, at most `seconds`; false if it is still running.
  int status = 0;
  auto ended_within = [&](int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (::waitpid(job, &status, WNOHANG) == job) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // Every rank has started once rank 0 draws the first frame of the scan.
  pid_t victim = -1;
  for (int tries = 0; tries < 1200 && victim < 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (read_file(d.file("stderr.txt")).find(label) != std::string::npos)
      victim = find_rank(1, d.path);
  }
  if (victim <= 0) {
    ::kill(job, SIGKILL);
    ended_within(60);
    FAIL() << "the scan never started: " << read_file(d.file("stderr.txt"));
  }
  ::kill(victim, SIGKILL);
  if (!ended_within(120)) {
    ::kill(job, SIGKILL);
    ended_within(60);
    FAIL() << "the job did not end after rank 1 was killed";
  }
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(d.file("results.txt")), prior);
  EXPECT_FALSE(file_exists(d.file("sweep.txt")));
  EXPECT_EQ(find_rank(0, d.path), -1) << "rank 0 outlived the job";
  if (!prior_plot) return;
  EXPECT_EQ(read_file(d.file("rp.out")), "an earlier plot\n");
  EXPECT_EQ(entries(d.path), (std::set<std::string>{"a.txt", "results.txt", "rp.out",
                                                     "stderr.txt", "stdout.txt"}));
}

// A rank killed while the job scans (rank 0 is drawing the progress bar) brings the job down
// before rank 0 appends its row.
TEST(mpi_failure, a_killed_rank_leaves_the_results_file_unchanged) {
  kill_rank_1_at("Calculate recurrence points");
}

// Killed while the ranks scan the point list's blocks (the row comes after the point list), it
// brings the job down as well: rank 0 does not wait for its blocks forever.
TEST(mpi_failure, a_rank_killed_in_the_point_pass_fails_the_job) {
  kill_rank_1_at("Write RP file");
}

// The point list being written then is written to a temporary file, removed as the job ends:
// the plot of an earlier run is kept.
TEST(mpi_failure, a_rank_killed_in_the_point_pass_keeps_the_earlier_plot) {
  kill_rank_1_at("Write RP file", true);
}

// Killed while the ranks scan the units of a sweep (rank 0 draws the frames of its own), it
// brings the job down before rank 0 appends the sweep's rows.
TEST(mpi_failure, a_rank_killed_in_a_sweep_fails_the_job) {
  kill_rank_1_at("Calculate recurrence points", false,
                 {"-i", "a.txt", "-m", "3", "-e", "0.05", "--window", "20000", "--step", "2000",
                  "-o", "sweep.txt"});
}

}  // namespace

TEST(mpi_estimates, k2_lacunarity_and_trend_as_rp) {
  // The first rank computes them, with rp's text and file, plain and windowed.
  paired_dirs d;
  d.put("a.txt", series_text(400, 1, 3));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-m", "2", "-e", "0.3", "--k2", "--lacunarity", "lac.txt", "--box-sizes",
       "1,3,40"},
      {"-i", "a.txt", "-e", "0.2", "--window", "100", "--step", "50", "--lacunarity", "lac.txt",
       "-o", "results.txt"},
  };
  for (const auto& args : cases) {
    expect_mpi_as_rp(d, {args}, 1, 2, "lac.txt");
    EXPECT_EQ(read_file(d.parallel.file("lac.txt")), read_file(d.single.file("lac.txt")));
  }
  // TREND from the blocks of every rank, their diagonal points joined in the merge.
  d.put("b.txt", series_text(400, 1, 5));
  expect_mpi_as_rp(d, {{"-i", "a.txt", "-m", "2", "-e", "0.3", "-w", "2", "--trend",
                        "--trend-border", "7"},
                       {"-i", "a.txt", "-j", "b.txt", "-e", "0.3", "-s", "--trend"}},
                   1, 4);
}

TEST(mpi_lines, border_corrections_and_skeleton_as_rp) {
  // The plot's scan is spread; the passes over its diagonals run on the first rank (a sweep's
  // units on every rank), with rp's numbers.
  paired_dirs d;
  d.put("a.txt", series_text(600, 1, 5));
  d.put("b.txt", series_text(600, 1, 6));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-m", "2", "-e", "0.2", "--border", "discard", "-o", "results.txt", "-p",
       "hl.txt"},
      {"-i", "a.txt", "-j", "b.txt", "-J", "-e", "0.3", "--skeleton", "--border", "longest",
       "-p", "hl.txt"},
      {"-i", "a.txt", "-e", "0.2", "--skeleton", "--window", "150", "--step", "50", "-o",
       "results.txt"},
      {"-i", "a.txt", "-m", "2", "--border", "censi", "--thresholds", "0.1,0.2,0.3", "-o",
       "results.txt"},
  };
  expect_mpi_as_rp(d, cases, 1, 3);
}

TEST(mpi_estimates, diagonal_profile_as_rp) {
  // The first rank computes it, with rp's console line and file, plain and windowed.
  paired_dirs d;
  d.put("a.txt", series_text(400, 1, 3));
  d.put("b.txt", series_text(400, 1, 4));
  const std::vector<std::vector<std::string>> cases = {
      {"-i", "a.txt", "-j", "b.txt", "-m", "2", "-e", "0.3", "--profile", "p.txt", "--lags", "25"},
      {"-i", "a.txt", "-e", "0.2", "--window", "100", "--step", "50", "--profile", "p.txt", "-o",
       "results.txt"},
  };
  for (const auto& args : cases) {
    expect_mpi_as_rp(d, {args}, 1, 2, "p.txt");
    EXPECT_NE(read_file(d.single.file("p.txt")), "");
    EXPECT_EQ(read_file(d.parallel.file("p.txt")), read_file(d.single.file("p.txt")));
  }
}
