// Hostile inputs, output paths that cannot be written, runs that share one results file and a
// run stopped by SIGINT, all through the built binary.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/reader.h"
#include "gtest/gtest.h"
#include "support/cli_run.h"
#include "support/sandbox.h"

namespace {

using strings = std::vector<std::string>;

// Ten samples: enough for the small embeddings below, short enough that every run is instant.
const char kTen[] = "0.1\n0.5\n0.9\n0.2\n0.6\n0.4\n0.8\n0.3\n0.7\n0.0\n";

std::size_t count_lines(const std::string& text, const std::string& prefix) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

std::string columns_text(int rows, int columns) {
  std::string s;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      s += std::to_string((r * 7 + c * 3) % 10);
      s += c + 1 < columns ? '\t' : '\n';
    }
  }
  return s;
}

// A deterministic smooth series, as long as asked: one value per line.
std::string series(int n) {
  std::string s;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.5f\n", std::sin(0.05 * i) + 0.3 * std::sin(0.37 * i));
    s += buf;
  }
  return s;
}

struct hostile_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> inputs;  // written next to a.txt and sub/
  strings args;
  strings err;  // each must appear on stderr
  int status;
  strings left;  // output files that must exist afterwards; no other new file may
};

}  // namespace

TEST(hostile_test, inputs_and_output_paths) {
  std::string binary = "\x89PNG\r\n\x1a\n";
  for (unsigned x = 12345, i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    binary += static_cast<char>(x >> 24);
  }
  const std::string huge_number = "1" + std::string(10'000'000, '0') + "\n5\n";
  const std::string tiny_number = "0." + std::string(10'000'000, '0') + "1\n2\n3\n";
  const std::string wide = columns_text(3, 100'000);
  const std::string nul_inside = std::string("1\n2\n3\n\0\0004\n5\n", 13);

  const hostile_case cases[] = {
      {"empty file",
       {{"e.txt", ""}},
       {"-i", "e.txt", "-o", "rqa.txt", "-r", "rp.txt"},
       {"ERROR: length of data is zero\n"},
       1,
       {}},
      {"data file naming a folder",
       {},
       {"-i", "sub", "-o", "rqa.txt"},
       {"ERROR: could not read file sub\n"},
       1,
       {}},
      {"endless NUL bytes",
       {},
       {"-i", "/dev/zero", "-o", "rqa.txt"},
       {"WARNING: /dev/zero, line 1: reading stopped at \"????????????????????????...\", which "
        "is not a number",
        "ERROR: length of data is zero\n"},
       1,
       {}},
      {"header line only",
       {{"h.txt", "time\tvalue\n"}},
       {"-i", "h.txt", "-o", "rqa.txt"},
       {"WARNING: h.txt, line 1: reading stopped at \"time\", which is not a number",
        "ERROR: length of data is zero\n"},
       1,
       {}},
      {"binary garbage",
       {{"g.bin", binary}},
       {"-i", "g.bin", "-p", "l.txt"},
       {"reading stopped at \"", "ERROR: length of data is zero\n"},
       1,
       {}},
      {"NUL bytes after three values",
       {{"n.txt", nul_inside}},
       {"-i", "n.txt", "-o", "rqa.txt"},
       {"WARNING: n.txt, line 4: reading stopped at \"??4\", which is not a number; the 3 values "
        "before it are used\n"},
       0,
       {"rqa.txt"}},
      {"a 10 MB number beyond float",
       {{"big.txt", huge_number}},
       {"-i", "big.txt"},
       {"WARNING: big.txt, line 1: reading stopped at \"100000000000000000000000...\", which is "
        "out of the single-precision range",
        "ERROR: length of data is zero\n"},
       1,
       {}},
      {"a 10 MB number below float",
       {{"small.txt", tiny_number}},
       {"-i", "small.txt", "-o", "rqa.txt"},
       {},
       0,
       {"rqa.txt"}},
      {"100000 columns",
       {{"wide.txt", wide}},
       {"-i", "wide.txt", "-o", "rqa.txt", "-r", "rp.txt"},
       {},
       0,
       {"rqa.txt", "rp.txt"}},
      {"100000 columns under order patterns",
       {{"wide.txt", wide}},
       {"-i", "wide.txt", "-n", "OP"},
       {"ERROR: order patterns allow at most 10 values per embedded vector, but m * columns = 1 * "
        "100000 = 100000"},
       1,
       {}},
      {"1e39 in the data",
       {{"x.txt", "1\n2\n1e39\n3\n"}},
       {"-i", "x.txt", "-o", "rqa.txt"},
       {"WARNING: x.txt, line 3: reading stopped at \"1e39\", which is out of the single-precision "
        "range; the 2 values before it are used\n"},
       0,
       {"rqa.txt"}},
      {"inf in the data",
       {{"x.txt", "1\ninf\n"}},
       {"-i", "x.txt", "-o", "rqa.txt"},
       {"reading stopped at \"inf\", which is not a number; the 1 value before it is used\n"},
       0,
       {"rqa.txt"}},
      {"nan in the data",
       {{"x.txt", "nan\n1\n"}},
       {"-i", "x.txt", "-o", "rqa.txt"},
       {"reading stopped at \"nan\"", "ERROR: length of data is zero\n"},
       1,
       {}},
      {"m near 2^31",
       {},
       {"-i", "a.txt", "-m", "2147483647", "-o", "rqa.txt"},
       {"ERROR: the data holds 10 samples, too few for m = 2147483647 and t = 1, which need at "
        "least 2147483647"},
       1,
       {}},
      {"t near 2^31",
       {},
       {"-i", "a.txt", "-m", "2", "-t", "2147483647"},
       {"too few for m = 2 and t = 2147483647, which need at least 2147483648"},
       1,
       {}},
      {"t near 2^31 without embedding",
       {},
       {"-i", "a.txt", "-t", "2147483647", "-o", "rqa.txt"},
       {},
       0,
       {"rqa.txt"}},
      {"m beyond int",
       {},
       {"-i", "a.txt", "-m", "2147483648"},
       {"WARNING: option -m: \"2147483648\"", "ERROR: embedding dimension m = -2147483648"},
       1,
       {}},
      {"w larger than the plot",
       {},
       {"-i", "a.txt", "-w", "2147483647", "-o", "rqa.txt", "-r", "rp.txt", "-p", "l.txt", "-q",
        "v.txt"},
       {},
       0,
       {"rqa.txt", "rp.txt", "l.txt", "v.txt"}},
      {"l and v larger than nvec",
       {},
       {"-i", "a.txt", "-l", "11", "-v", "2147483647", "-o", "rqa.txt", "-c", "-p", "l.txt", "-q",
        "v.txt"},
       {},
       0,
       {"rqa.txt", "l.txt", "v.txt"}},
      {"e nan",
       {},
       {"-i", "a.txt", "-e", "nan", "-o", "rqa.txt", "-r", "rp.txt"},
       {"WARNING: option -e: \"nan\""},
       0,
       {"rqa.txt", "rp.txt"}},
      {"e 1e39",
       {},
       {"-i", "a.txt", "-e", "1e39", "-o", "rqa.txt"},
       {"WARNING: option -e: \"1e39\"", "e = inf\n"},
       0,
       {"rqa.txt"}},
      {"outputs in a missing folder",
       {},
       {"-i", "a.txt", "-r", "no/rp.txt", "-p", "no/l.txt", "-q", "no/v.txt", "-o", "no/r.txt"},
       {"ERROR: could not open no/rp.txt\n", "ERROR: could not open no/l.txt\n",
        "ERROR: could not open no/v.txt\n", "ERROR: could not open no/r.txt\n"},
       1,
       {}},
      {"outputs naming a folder",
       {},
       {"-i", "a.txt", "-r", "sub", "-p", "sub", "-q", "sub", "-o", "sub"},
       {"ERROR: could not open sub\n"},
       1,
       {}},
      {"TIF into a folder",
       {},
       {"-i", "a.txt", "-f", "TIF", "-r", "sub", "-o", "rqa.txt"},
       {"ERROR: could not open sub\n"},
       1,
       {"rqa.txt"}},
      {"outputs on a full device",
       {},
       {"-i", "a.txt", "-r", "/dev/full", "-p", "/dev/full", "-q", "/dev/full", "-o", "/dev/full"},
       {"ERROR: could not write /dev/full\n"},
       1,
       {}},
      {"TIF on a full device",
       {},
       {"-i", "a.txt", "-f", "TIF", "-r", "/dev/full", "-o", "rqa.txt"},
       {"ERROR: could not write /dev/full\n"},
       1,
       {"rqa.txt"}},
      {"a second file shorter than the first",
       {{"short.txt", "1\n2\n3\n"}},
       {"-i", "a.txt", "-j", "short.txt", "-o", "rqa.txt"},
       {"ERROR: length of input data series does not match\n"},
       1,
       {}},
      {"a second file of nothing",
       {{"e.txt", ""}},
       {"-i", "a.txt", "-J", "-j", "e.txt"},
       {"ERROR: number of columns in input data series does not match\n"},
       1,
       {}},
  };

  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("a.txt"), kTen);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    std::set<std::string> before = {"a.txt", "sub"};
    for (const auto& in : c.inputs) {
      write_file(dir.file(in.first), in.second);
      before.insert(in.first);
    }
    strings args = {"-s"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const cli_result r = run_rp(args, dir.path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& e : c.err) EXPECT_NE(r.err.find(e), std::string::npos) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }

    std::set<std::string> expected = before;
    expected.insert(c.left.begin(), c.left.end());
    EXPECT_EQ(entries(dir.path), expected);
    EXPECT_TRUE(entries(dir.file("sub")).empty());
    // Every results file that was written holds the header and exactly one whole row.
    if (std::find(c.left.begin(), c.left.end(), "rqa.txt") != c.left.end()) {
      const std::string rows = read_file(dir.file("rqa.txt"));
      EXPECT_EQ(count_lines(rows, "#RR\t"), 1u) << rows;
      EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
      EXPECT_EQ(std::count(rows.begin(), rows.end(), '\t'), 36) << rows;
    }
  }
}

// The reader stops soon after the data ends (so /dev/zero above ends), yet still counts the
// whole first line, however long, and keeps the excerpt of the warning whole.
TEST(hostile_test, early_stop_keeps_the_first_line_whole) {
  temp_dir dir;
  std::string first = "1\t2\tx";
  for (int i = 0; i < 100000; ++i) first += "\t7";
  write_file(dir.file("d.txt"), first + "\n" + std::string(1 << 20, '\x01'));
  data_file d;
  std::string error;
  ASSERT_TRUE(read_data_file(dir.file("d.txt"), '\t', d, error)) << error;
  EXPECT_EQ(d.columns, 100003);
  EXPECT_EQ(d.values, (std::vector<float>{1, 2}));
  EXPECT_NE(d.warning.find("line 1: reading stopped at \"x\""), std::string::npos) << d.warning;

  write_file(dir.file("e.txt"), "1\n2\n" + std::string(70000, '\x01') + "abc\n");
  ASSERT_TRUE(read_data_file(dir.file("e.txt"), '\t', d, error)) << error;
  EXPECT_EQ(d.columns, 1);
  EXPECT_EQ(d.values, (std::vector<float>{1, 2}));
  EXPECT_NE(d.warning.find("line 3: reading stopped at \"????????????????????????...\""),
            std::string::npos)
      << d.warning;
}

// A results file that even root cannot write to: /proc/version opens for appending and then
// refuses every write. (Tests run as root, so a file without write bits would be written; a
// read-only mount is not ours to make.) The run reports it and the file keeps its text.
TEST(hostile_test, results_file_that_refuses_writes) {
  const std::string before = read_file("/proc/version");
  if (before.empty()) GTEST_SKIP() << "no /proc/version here";
  temp_dir dir;
  write_file(dir.file("a.txt"), kTen);
  const cli_result r =
      run_rp({"-s", "-i", "a.txt", "-o", "/proc/version", "-p", "l.txt"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: could not write /proc/version\n");
  EXPECT_EQ(read_file("/proc/version"), before);
  EXPECT_TRUE(file_exists(dir.file("l.txt")));  // the outputs before it are still written
}

namespace {

// Starts `binary args...` in `dir` with stdout and stderr discarded, held at the pipe `gate`
// until the caller closes its write end, so that several runs start together.
pid_t spawn_gated(const std::string& binary, const strings& args, const std::string& dir,
                  const int gate[2]) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(gate[1]);
  char byte;
  while (::read(gate[0], &byte, 1) > 0) {
  }
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

// Runs started together with one -o name, as a job runner starts them: one header in the new
// file and eight whole rows, however the runs interleave. Each run also writes its own plot
// file between probing the results file and appending to it, which is where runs that decide
// the header from the probe alone would both write one.
TEST(hostile_test, concurrent_runs_share_one_results_file) {
  constexpr int kRuns = 8;
  temp_dir dir;
  write_file(dir.file("a.txt"), series(300));
  const auto args = [](int run) {
    return strings{
        "-s", "-i",     "a.txt", "-m", "2", "-e", "0.5", "-r", "rp" + std::to_string(run) + ".txt",
        "-o", "all.txt"};
  };
  const cli_result single = run_rp(args(0), dir.path);
  ASSERT_EQ(single.status, 0) << single.err;
  const std::string one = read_file(dir.file("all.txt"));
  const std::size_t row_at = one.find('\n') + 1;
  const std::string header = one.substr(0, row_at), row = one.substr(row_at);
  ASSERT_EQ(count_lines(one, "#RR"), 1u);
  std::string expected = header;
  for (int i = 0; i < kRuns; ++i) expected += row;

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(::unlink(dir.file("all.txt").c_str()), 0);
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
      const pid_t pid = spawn_gated(RP_BINARY, args(i), dir.path, gate);
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate for all of them at once
    for (const pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(read_file(dir.file("all.txt")), expected);
  }
}

// A named pipe as the results file, read by another process (mkfifo rows; rp -o rows & cat rows).
// Probing it must not wait for a second writer that never comes; the row goes down the pipe,
// without a header, since the name existed.
TEST(hostile_test, results_file_that_is_a_named_pipe) {
  temp_dir dir;
  write_file(dir.file("a.txt"), kTen);
  ASSERT_EQ(run_rp({"-s", "-i", "a.txt", "-o", "plain.txt"}, dir.path).status, 0);
  const std::string plain = read_file(dir.file("plain.txt"));
  const std::string row = plain.substr(plain.find('\n') + 1);

  ASSERT_EQ(::mkfifo(dir.file("rows").c_str(), 0644), 0);
  const int reader = ::open(dir.file("rows").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t pid = spawn_gated(RP_BINARY, {"-s", "-i", "a.txt", "-o", "rows"}, dir.path, gate);
  ASSERT_GT(pid, 0);
  ::close(gate[0]);
  ::close(gate[1]);

  std::string got;
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {reader, POLLIN, 0};
    ::poll(&p, 1, 50);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(reader);
  ASSERT_TRUE(ended) << "the run hung on the pipe";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, row);
}

// SIGINT in the middle of the scan: the results file keeps exactly the rows it had, and no
// other output file has been started.
TEST(hostile_test, interrupted_run_leaves_no_partial_row) {
  temp_dir dir;
  write_file(dir.file("a.txt"), kTen);
  write_file(dir.file("long.txt"), series(20000));
  ASSERT_EQ(run_rp({"-s", "-i", "a.txt", "-o", "all.txt"}, dir.path).status, 0);
  ASSERT_EQ(run_rp({"-s", "-i", "a.txt", "-o", "all.txt"}, dir.path).status, 0);
  const std::string rows = read_file(dir.file("all.txt"));
  ASSERT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);

  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t pid = spawn_gated(RP_REFERENCE_BINARY,
                                {"-i", "long.txt", "-e", "0.2", "-o", "all.txt", "-r", "rp.txt",
                                 "-p", "l.txt", "-q", "v.txt"},
                                dir.path, gate);
  ASSERT_GT(pid, 0);
  ::close(gate[0]);
  ::close(gate[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << "the run ended before the signal; the series is too short to show anything";
  EXPECT_EQ(read_file(dir.file("all.txt")), rows);
  EXPECT_EQ(entries(dir.path), (std::set<std::string>{"a.txt", "long.txt", "all.txt"}));
}

// A plot that does not fit in memory: every pair of 4000 samples recurs and -r keeps them all,
// under a 256 MB address-space limit. The run ends with a message and status 1, not an abort.
// The reference binary, whose scan allocates outside any parallel region.
TEST(hostile_test, plot_too_large_for_memory) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  temp_dir dir;
  write_file(dir.file("long.txt"), series(4000));
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit = {256u << 20, 256u << 20};
    const int err = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::chdir(dir.path.c_str()) != 0 ||
        ::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(127);
    }
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execl(RP_REFERENCE_BINARY, RP_REFERENCE_BINARY, "-s", "-i", "long.txt", "-e", "100", "-r",
            "none", "-o", "rqa.txt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(read_file(dir.file("stderr")), "ERROR: out of memory\n");
  EXPECT_FALSE(file_exists(dir.file("rqa.txt")));
}

namespace {

// How run_child starts the binary, besides what run_rp does.
struct child_setup {
  int resource = -1;        // a setrlimit resource, or -1
  rlim_t limit = 0;         // its soft and hard limit
  bool close_stderr = false;  // start with descriptor 2 closed (err stays empty)
  std::string out_path;     // stdout to this file instead of one that is read back
  const char* threads = nullptr;  // OMP_NUM_THREADS for the child, or as the test has it
};

// The threads of a child under an address-space limit, whatever the machine's cores: the limits
// are sized for the data, and every thread takes address space of its own (its stack, the C
// library's heap for it). LLVM's OpenMP runtime ends the process when it cannot start one, as
// it did for 15 threads under 256 MB.
constexpr const char* kThreadsUnderLimit = "2";

// Runs `binary args...` in `dir` as run_binary does, with the limit or closed descriptor asked.
cli_result run_child(const std::string& binary, const strings& args, const std::string& dir,
                     const child_setup& how) {
  temp_dir io;
  const std::string out = how.out_path.empty() ? io.file("stdout") : how.out_path;
  const std::string err = io.file("stderr");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::close(in_fd);
    ::close(out_fd);
    ::close(err_fd);
    if (how.close_stderr) ::close(2);
    if (how.threads != nullptr) ::setenv("OMP_NUM_THREADS", how.threads, 1);
    if (how.resource >= 0) {
      const rlimit limit = {how.limit, how.limit};
      if (::setrlimit(how.resource, &limit) != 0) ::_exit(127);
    }
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  cli_result r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
  }
  if (how.out_path.empty()) r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Header and row of the results file of `rp -s -i a.txt -o <name>` on kTen, split.
std::pair<std::string, std::string> header_and_row() {
  temp_dir dir;
  write_file(dir.file("a.txt"), kTen);
  EXPECT_EQ(run_rp({"-s", "-i", "a.txt", "-o", "r.txt"}, dir.path).status, 0);
  const std::string text = read_file(dir.file("r.txt"));
  const std::size_t at = text.find('\n') + 1;
  return {text.substr(0, at), text.substr(at)};
}

}  // namespace

// Two outputs naming one file, or an output naming a data file: by name, through links, or by
// another spelling of a new file's path. Refused before anything is read or written.
TEST(hostile_test, outputs_that_name_one_file) {
  struct row {
    const char* name;
    strings args;
    std::string err;
  };
  const std::string own = "); give each output a file of its own\n";
  const std::string data = "); an output must not replace the data\n";
  const row rows[] = {
      {"-r and -o", {"-r", "rqa.txt", "-o", "rqa.txt"},
       "ERROR: -r and -o name the same file (rqa.txt" + own},
      {"a TIF through a symbolic link to the results file",
       {"-f", "TIF", "-r", "soft.tif", "-o", "rqa.txt"},
       "ERROR: -r and -o name the same file (rqa.txt" + own},
      {"a hard link", {"-p", "hard.txt", "-o", "rqa.txt"},
       "ERROR: -p and -o name the same file (rqa.txt" + own},
      {"-p and -q on an existing file", {"-p", "l.txt", "-q", "l.txt", "-o", "x.txt"},
       "ERROR: -p and -q name the same file (l.txt" + own},
      {"-p and -q on a new file, spelt two ways", {"-p", "./new.txt", "-q", "sub/../new.txt"},
       "ERROR: -p and -q name the same file (sub/../new.txt" + own},
      {"three outputs on one new file", {"-r", "new.txt", "-p", "new.txt", "-q", "new.txt"},
       "ERROR: -r and -p name the same file (new.txt" + own +
           "ERROR: -r and -q name the same file (new.txt" + own},
      {"the plot over the data", {"-r", "a.txt"}, "ERROR: -i and -r name the same file (a.txt" + data},
      {"rows appended to the data", {"-o", "./a.txt"},
       "ERROR: -i and -o name the same file (./a.txt" + data},
      {"a histogram over the second file", {"-j", "b.txt", "-q", "b.txt"},
       "ERROR: -j and -q name the same file (b.txt" + data},
  };
  const auto [header, line] = header_and_row();
  const std::string rows_before = header + line + line;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    write_file(dir.file("a.txt"), kTen);
    write_file(dir.file("b.txt"), kTen);
    write_file(dir.file("rqa.txt"), rows_before);
    write_file(dir.file("l.txt"), "1 2\n");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::link(dir.file("rqa.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("rqa.txt", dir.file("soft.tif").c_str()), 0);
    const std::set<std::string> before = entries(dir.path);
    strings args = {"-i", "a.txt"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const cli_result c = run_rp(args, dir.path);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(entries(dir.path), before);
    EXPECT_EQ(read_file(dir.file("rqa.txt")), rows_before);
    EXPECT_EQ(read_file(dir.file("a.txt")), kTen);
    EXPECT_EQ(read_file(dir.file("b.txt")), kTen);
    EXPECT_EQ(read_file(dir.file("l.txt")), "1 2\n");
  }
}

// The results file only ever gains whole rows, on lines of their own: a row that the
// file-size limit or a full disk stops part way is taken back, and a last line without its
// line end (an editor's) gets one before the next row.
TEST(hostile_test, results_file_gains_only_whole_rows) {
  const auto [header, row] = header_and_row();
  const std::string old_rows = header + row + row;
  const strings args = {"-s", "-i", "a.txt", "-o", "rqa.txt"};

  {
    SCOPED_TRACE("file-size limit in the middle of the row");
    temp_dir dir;
    write_file(dir.file("a.txt"), kTen);
    write_file(dir.file("rqa.txt"), old_rows);
    child_setup how;
    how.resource = RLIMIT_FSIZE;
    how.limit = old_rows.size() + row.size() / 2;
    const cli_result r = run_child(RP_BINARY, args, dir.path, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: could not write rqa.txt\n");
    EXPECT_EQ(read_file(dir.file("rqa.txt")), old_rows);
    ASSERT_EQ(run_rp(args, dir.path).status, 0);  // the next run's row stands on its own line
    EXPECT_EQ(read_file(dir.file("rqa.txt")), old_rows + row);

    // The limit fails a plot file like any write error, with its message; the run goes on.
    how.limit = 256;
    const cli_result plot =
        run_child(RP_BINARY, {"-s", "-i", "a.txt", "-r", "rp.txt", "-p", "l.txt"}, dir.path, how);
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.err, "ERROR: could not write rp.txt\n");
    ASSERT_EQ(run_rp({"-s", "-i", "a.txt", "-p", "want.txt"}, dir.path).status, 0);
    EXPECT_EQ(read_file(dir.file("l.txt")), read_file(dir.file("want.txt")));
  }
  {
    SCOPED_TRACE("a last line without its line end");
    temp_dir dir;
    write_file(dir.file("a.txt"), kTen);
    write_file(dir.file("rqa.txt"), header + "edited by hand");
    ASSERT_EQ(run_rp(args, dir.path).status, 0);
    EXPECT_EQ(read_file(dir.file("rqa.txt")), header + "edited by hand\n" + row);
    write_file(dir.file("rqa.txt"), "");  // an empty file still gets its row alone
    ASSERT_EQ(run_rp(args, dir.path).status, 0);
    EXPECT_EQ(read_file(dir.file("rqa.txt")), row);
  }
  {
    SCOPED_TRACE("a full disk in the middle of the row");
    temp_dir dir;
    write_file(dir.file("a.txt"), kTen);
    const std::string disk = dir.file("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (::system(("mount -t tmpfs -o size=4k tmpfs '" + disk + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); the full-disk case is skipped";
    }
    // Whole lines up to a few bytes short of the 4096 bytes the disk holds.
    std::string full = header;
    while (full.size() + row.size() <= 4096 - row.size() / 2) full += row;
    full += std::string(4096 - row.size() / 2 - full.size() - 1, '#') + "\n";
    write_file(disk + "/rqa.txt", full);
    ASSERT_EQ(read_file(disk + "/rqa.txt"), full);
    const cli_result r = run_rp({"-s", "-i", "a.txt", "-o", "disk/rqa.txt"}, dir.path);
    const std::string after = read_file(disk + "/rqa.txt");
    EXPECT_EQ(::system(("umount '" + disk + "'").c_str()), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: could not write disk/rqa.txt\n");
    EXPECT_EQ(after, full);
  }
}

namespace {

// strace with the given extra arguments in front of `binary args...`, all output discarded;
// started at once, not waited for. 0 when strace cannot run here.
pid_t spawn_traced(const strings& strace_args, const strings& args, const std::string& dir) {
  // The leak checker of a sanitizer build cannot run under a tracer and would end the run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  strings all = {"-f", "-qq", "-o", "/dev/null", "-E",
                 std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"};
  all.insert(all.end(), strace_args.begin(), strace_args.end());
  all.push_back(RP_BINARY);
  all.insert(all.end(), args.begin(), args.end());
  int gate[2];
  if (::pipe(gate) != 0) return 0;
  const pid_t pid = spawn_gated("/usr/bin/strace", all, dir, gate);
  ::close(gate[0]);
  ::close(gate[1]);
  return pid;
}

bool strace_works() {
  if (::access("/usr/bin/strace", X_OK) != 0) return false;
  return ::system("/usr/bin/strace -qq -o /dev/null -e inject=flock:delay_enter=1 true "
                  ">/dev/null 2>&1") == 0;
}

// Waits until `done` holds, up to 30 s.
template <class F>
bool wait_for(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

// Two runs into one new results file, each made to stop at the worst moment by strace's delay
// injection. A run that creates the file holds its lock late (delayed flock): another run that
// finds the file then must not be able to put its row above the header. And a run that finds
// no file but is overtaken before its file gets the name (delayed link) appends its row
// below the other run's header instead.
TEST(hostile_test, new_results_file_never_seen_without_header) {
  if (!strace_works()) GTEST_SKIP() << "strace with fault injection is not available here";
  const auto [header, row] = header_and_row();
  const strings args = {"-s", "-i", "a.txt", "-o", "all.txt"};
  struct row_case {
    const char* name;
    const char* delayed;
  };
  for (const row_case& c : {row_case{"the creating run's lock delayed", "flock"},
                            row_case{"the creating run's link delayed", "link"}}) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("a.txt"), kTen);
    const pid_t slow = spawn_traced(
        {"-e", std::string("trace=") + c.delayed, "-e",
         std::string("inject=") + c.delayed + ":delay_enter=3000000"},
        args, dir.path);
    ASSERT_GT(slow, 0);
    // The other run starts once the slow one has made a file appear: the results file itself
    // (when a run creates it by appending) or the temporary file it is written to first.
    int status = 0;
    bool slow_ended = false;
    EXPECT_TRUE(wait_for([&] {
      if (::waitpid(slow, &status, WNOHANG) == slow) slow_ended = true;
      return slow_ended || entries(dir.path).size() > 1;
    }));
    const cli_result fast = run_rp(args, dir.path);
    EXPECT_EQ(fast.status, 0) << fast.err;
    if (!slow_ended) {
      ASSERT_EQ(::waitpid(slow, &status, 0), slow);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(dir.file("all.txt")), header + row + row);
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"a.txt", "all.txt"}));
  }
}

// Started with a standard descriptor closed (daemons, some cron setups), the run's own files
// must not take its place: the progress meter would be written into the image.
TEST(hostile_test, closed_standard_error_keeps_files_clean) {
  temp_dir dir;
  write_file(dir.file("a.txt"), series(200));
  child_setup closed;
  closed.close_stderr = true;
  for (const char* format : {"ASCII", "TIF"}) {
    SCOPED_TRACE(format);
    const strings args = {"-i", "a.txt", "-e", "0.3", "-f", format, "-r", "rp.out"};
    ASSERT_EQ(run_rp(args, dir.path).status, 0);
    const std::string want = read_file(dir.file("rp.out"));
    ASSERT_GT(want.size(), 20u);
    const cli_result r = run_child(RP_BINARY, args, dir.path, closed);
    EXPECT_EQ(r.status, 0);
    const std::string got = read_file(dir.file("rp.out"));
    // All but the image's closing date and time, which may have moved on by a second.
    const std::size_t compared = format[0] == 'T' ? want.size() - 20 : want.size();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(got.substr(0, compared), want.substr(0, compared));
  }
}

// The console report is the only result of a run without -o: losing it is a failure. Nothing
// written on stdout is nothing lost.
TEST(hostile_test, lost_standard_output_is_an_error) {
  temp_dir dir;
  write_file(dir.file("a.txt"), kTen);
  struct row {
    strings args;
    int status;
    std::string err;
  };
  const row rows[] = {
      {{"-i", "a.txt", "-e", "0.5"}, 1, "100% ERROR: could not write the standard output\n"},
      {{"-s", "-i", "a.txt", "-o", "rqa.txt"}, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.back());
    child_setup how;
    how.out_path = "/dev/full";
    const cli_result c = run_child(RP_BINARY, r.args, dir.path, how);
    EXPECT_EQ(c.status, r.status);
    // after the progress meter's frames
    EXPECT_EQ(c.err.substr(c.err.size() - std::min(c.err.size(), r.err.size())), r.err);
    if (r.err.empty()) {
      EXPECT_EQ(c.err, "");
    }
  }
}

// An image of 20000 x 20000 pixels under a 256 MB address-space limit: the TIFF alone fails,
// with its own ERROR, leaving the old image as it was; the other outputs are written.
TEST(hostile_test, image_too_large_for_memory_fails_alone) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  temp_dir dir;
  write_file(dir.file("long.txt"), series(20000));
  write_file(dir.file("rp.tif"), "the image of an earlier run");
  child_setup how;
  how.resource = RLIMIT_AS;
  how.limit = rlim_t{256} << 20;
  how.threads = kThreadsUnderLimit;
  const cli_result r = run_child(RP_BINARY,
                                 {"-s", "-i", "long.txt", "-e", "0.0001", "-f", "TIF", "-r",
                                  "rp.tif", "-p", "l.txt", "-o", "rqa.txt"},
                                 dir.path, how);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: out of memory for the image rp.tif\n");
  EXPECT_EQ(read_file(dir.file("rp.tif")), "the image of an earlier run");
  EXPECT_TRUE(file_exists(dir.file("l.txt")));
  const std::string rows = read_file(dir.file("rqa.txt"));
  EXPECT_EQ(count_lines(rows, "#RR\t"), 1u) << rows;
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
}

// Memory in proportion to the data, under a 300 MB address-space limit: a 2 GiB sparse file
// whose four numbers are followed by NUL bytes, and one row of 10^6 columns (a 2 MB file).
TEST(hostile_test, memory_follows_the_data_not_the_file) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  temp_dir dir;
  write_file(dir.file("sparse.txt"), "1\n2\n3\n4\n");
  ASSERT_EQ(::truncate(dir.file("sparse.txt").c_str(), off_t{2} << 30), 0);
  write_file(dir.file("wide.txt"), columns_text(1, 1'000'000));
  child_setup how;
  how.resource = RLIMIT_AS;
  how.limit = rlim_t{300} << 20;
  how.threads = kThreadsUnderLimit;
  struct row {
    const char* file;
    std::string err;
  };
  const row rows[] = {
      {"sparse.txt",
       "WARNING: sparse.txt, line 5: reading stopped at \"????????????????????????...\", which is "
       "not a number; the 4 values before it are used\n"},
      {"wide.txt", ""},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.file);
    ::unlink(dir.file("rqa.txt").c_str());
    const cli_result r = run_child(RP_BINARY, {"-s", "-i", c.file, "-o", "rqa.txt"}, dir.path, how);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    const std::string rows_written = read_file(dir.file("rqa.txt"));
    EXPECT_EQ(std::count(rows_written.begin(), rows_written.end(), '\n'), 2) << rows_written;
  }
}
