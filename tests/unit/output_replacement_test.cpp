// Output files under a full disk, a signal, a lack of memory, a dangling link and a second run
// on the same file, through the built binary: a plot or histogram file is replaced whole or
// left as it was, with no temporary file behind; a results file only gains whole rows of one
// kind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/cli_run.h"
#include "support/sandbox.h"

namespace {

using strings = std::vector<std::string>;

// Uniform random numbers in [0, 1), one a line, the same ones for every seed.
std::string uniform_series(int n, unsigned seed) {
  std::string s;
  char buf[32];
  unsigned x = seed * 2654435761u + 1;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    std::snprintf(buf, sizeof buf, "%.6f\n", (x >> 8) / 16777216.0);
    s += buf;
  }
  return s;
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// How a child run is started: an optional resource limit, the thread count, its user.
struct setup {
  int resource = -1;
  rlim_t limit = 0;
  bool as_nobody = false;  // as root: the run is made by user and group 65534
};

// A started run whose stdout and stderr go to files of its own.
struct child {
  pid_t pid = -1;
  temp_dir io;
  std::string out() const { return read_file(io.file("stdout")); }
  std::string err() const { return read_file(io.file("stderr")); }
};

void start(child& c, const strings& args, const std::string& dir, const setup& how = {}) {
  const std::string out = c.io.file("stdout"), err = c.io.file("stderr");
  c.pid = ::fork();
  if (c.pid != 0) return;
  const int in_fd = ::open("/dev/null", O_RDONLY);
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);  // as a shell starts it
  // The limits are sized for two threads (each takes address space of its own).
  ::setenv("OMP_NUM_THREADS", "2", 1);
  if (how.resource >= 0) {
    const rlimit limit = {how.limit, how.limit};
    if (::setrlimit(how.resource, &limit) != 0) ::_exit(127);
  }
  if (how.as_nobody && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    ::_exit(127);
  }
  std::vector<char*> argv = {const_cast<char*>(RP_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(RP_BINARY, argv.data());
  ::_exit(127);
}

// The exit status, or 128 + the signal that ended the run.
int finish(const child& c) {
  int status = 0;
  if (c.pid <= 0 || ::waitpid(c.pid, &status, 0) != c.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(child& c, const strings& args, const std::string& dir, const setup& how = {}) {
  start(c, args, dir, how);
  return finish(c);
}

// Waits until `done` holds or the run ends (false then), up to 60 s.
template <class F>
bool wait_until(const child& c, F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    if (::waitpid(c.pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Size of the largest file of `dir` not among `known`, -1 when there is none.
off_t largest_new_file(const std::string& dir, const std::set<std::string>& known) {
  off_t largest = -1;
  for (const std::string& name : entries(dir)) {
    struct stat st;
    if (known.count(name) == 0 && ::lstat((dir + "/" + name).c_str(), &st) == 0) {
      largest = std::max<off_t>(largest, st.st_size);
    }
  }
  return largest;
}

}  // namespace

// The file-size limit (a full disk shows the same way) stops every kind of plot and histogram
// file part way: the run reports it and ends with status 1, the file of an earlier run stays as
// it was, the other outputs are written. Replaced later, the file keeps its permission bits.
TEST(output_replacement, a_failed_write_keeps_the_previous_file) {
  struct row {
    const char* name;
    strings args;
  };
  const row rows[] = {
      {"out.txt", {"-r", "out.txt"}},
      {"out.tif", {"-f", "TIF", "-r", "out.tif"}},
      {"out.png", {"-f", "PNG", "-r", "out.png"}},
      {"out.hl", {"-p", "out.hl"}},
      {"out.hv", {"-q", "out.hv"}},
  };
  constexpr rlim_t kLimit = 2048;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    write_file(dir.file("a.txt"), uniform_series(800, 1));
    strings args = {"-s", "-i", "a.txt", "-e", "0.1", "-o", "res.txt"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    child full;
    ASSERT_EQ(run(full, args, dir.path), 0) << full.err();
    const std::string want = read_file(dir.file(r.name));
    ASSERT_GT(want.size(), kLimit) << "the output fits under the limit and shows nothing";
    ASSERT_EQ(::unlink(dir.file("res.txt").c_str()), 0);

    write_file(dir.file(r.name), "previous\n");
    ASSERT_EQ(::chmod(dir.file(r.name).c_str(), 0640), 0);
    const std::set<std::string> before = entries(dir.path);
    child cut;
    ASSERT_EQ(run(cut, args, dir.path, {RLIMIT_FSIZE, kLimit}), 1);
    EXPECT_EQ(cut.err(), "ERROR: could not write " + std::string(r.name) + "\n");
    EXPECT_EQ(read_file(dir.file(r.name)), "previous\n");
    EXPECT_EQ(line_count(read_file(dir.file("res.txt"))), 2u);
    std::set<std::string> after = before;
    after.insert("res.txt");
    EXPECT_EQ(entries(dir.path), after);

    child again;
    ASSERT_EQ(run(again, args, dir.path), 0) << again.err();
    if (r.name != std::string("out.tif")) {  // the image holds the time it was made
      EXPECT_EQ(read_file(dir.file(r.name)), want);
    }
    EXPECT_EQ(mode_of(dir.file(r.name)), 0640u);
    EXPECT_EQ(entries(dir.path), after);
  }
}

// Names that are not regular files are written directly, as before: the plot through
// /dev/stdout lands in the file the standard output was opened on, and a device that refuses
// the bytes is an ERROR.
TEST(output_replacement, devices_and_descriptors_are_written_directly) {
  temp_dir dir;
  write_file(dir.file("a.txt"), uniform_series(300, 9));
  const strings args = {"-s", "-i", "a.txt", "-e", "0.2"};
  strings to_file = args, to_stdout = args, to_full = args;
  to_file.insert(to_file.end(), {"-r", "rp.txt"});
  to_stdout.insert(to_stdout.end(), {"-r", "/dev/stdout"});
  to_full.insert(to_full.end(), {"-p", "/dev/full"});
  child want, out, full;
  ASSERT_EQ(run(want, to_file, dir.path), 0);
  EXPECT_EQ(run(out, to_stdout, dir.path), 0) << out.err();
  EXPECT_EQ(out.out(), read_file(dir.file("rp.txt")));
  EXPECT_EQ(run(full, to_full, dir.path), 1);
  EXPECT_EQ(full.err(), "ERROR: could not write /dev/full\n");
  EXPECT_EQ(entries(dir.path), (std::set<std::string>{"a.txt", "rp.txt"}));
}

// SIGTERM, SIGINT or SIGHUP while a plot file is being written: the run ends by the signal,
// the plot of an earlier run stays as it was, and nothing else is left in the folder.
TEST(output_replacement, a_signal_while_writing_keeps_the_previous_file) {
  struct row {
    const char* what;
    strings args;
    int signal;
    off_t at;  // bytes of the new file when the signal is sent
  };
  const row rows[] = {
      {"SIGTERM in a long point list", {"-r", "rp.out"}, SIGTERM, off_t{1} << 20},
      {"SIGHUP in a long point list", {"-r", "rp.out"}, SIGHUP, off_t{1} << 20},
      {"SIGINT as soon as the image is opened", {"-f", "TIF", "-r", "rp.out"}, SIGINT, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    write_file(dir.file("a.txt"), uniform_series(4000, 2));
    write_file(dir.file("rp.out"), "previous\n");  // 9 bytes
    const std::set<std::string> before = entries(dir.path);
    strings args = {"-s", "-i", "a.txt", "-e", "0.3"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    child c;
    start(c, args, dir.path);
    const bool reached = wait_until(c, [&] {
      if (largest_new_file(dir.path, before) >= r.at) return true;
      struct stat st;  // a run that writes in place
      return ::stat(dir.file("rp.out").c_str(), &st) == 0 && st.st_size != 9 &&
             st.st_size >= r.at;
    });
    if (reached) ::kill(c.pid, r.signal);
    const int status = finish(c);
    ASSERT_TRUE(reached) << "the run ended before the file grew: " << c.err();
    EXPECT_EQ(status, 128 + r.signal);
    EXPECT_EQ(read_file(dir.file("rp.out")), "previous\n");
    EXPECT_EQ(entries(dir.path), before);
  }
}

// A writer that runs out of memory (its block scans under an address-space limit, a full-size
// picture that does not fit) fails alone, with its own ERROR: the earlier file stays, and the
// histogram and the results row are written.
TEST(output_replacement, out_of_memory_in_a_writer_fails_that_file_alone) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  struct row {
    const char* what;
    int samples;
    strings args;
    rlim_t limit;
    std::string err;
  };
  const row rows[] = {
      {"a distance plot as a point list", 3000, {"-m", "2", "-e", "-1", "-r", "rp.out"},
       rlim_t{40} << 20, "ERROR: out of memory for the point list rp.out\n"},
      {"a distance plot as a TIFF image", 3000, {"-m", "2", "-e", "-1", "-f", "TIF", "-r", "rp.out"},
       rlim_t{40} << 20, "ERROR: out of memory for the image rp.out\n"},
      {"a full-size picture of 30000 vectors", 30000,
       {"-e", "0.00001", "-f", "PNG", "-r", "rp.out"}, rlim_t{256} << 20,
       "ERROR: out of memory for the image rp.out\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    write_file(dir.file("a.txt"), uniform_series(r.samples, 3));
    write_file(dir.file("rp.out"), "previous\n");
    strings args = {"-s", "-i", "a.txt", "-p", "hl.txt", "-q", "hv.txt", "-o", "res.txt"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    child c;
    EXPECT_EQ(run(c, args, dir.path, {RLIMIT_AS, r.limit}), 1);
    EXPECT_EQ(c.err(), r.err);
    EXPECT_EQ(read_file(dir.file("rp.out")), "previous\n");
    EXPECT_TRUE(file_exists(dir.file("hl.txt")));
    EXPECT_TRUE(file_exists(dir.file("hv.txt")));
    EXPECT_EQ(line_count(read_file(dir.file("res.txt"))), 2u);
    EXPECT_EQ(entries(dir.path),
              (std::set<std::string>{"a.txt", "rp.out", "hl.txt", "hv.txt", "res.txt"}));
  }
}

// A symbolic link whose target does not exist yet names that target: two outputs through it
// are refused like two outputs by one name. Alone, the output goes to the target, and the link
// stays a link.
TEST(output_replacement, dangling_links_are_compared_by_their_target) {
  struct row {
    const char* target;
    strings args;
    std::string err;
  };
  const std::string own = "); give each output a file of its own\n";
  const row rows[] = {
      {"res.txt", {"-p", "link", "-o", "res.txt"}, "ERROR: -p and -o name the same file (res.txt" + own},
      {"rp.txt", {"-r", "rp.txt", "-o", "link"}, "ERROR: -r and -o name the same file (link" + own},
      {"hl.txt", {"-p", "hl.txt", "-q", "link"}, "ERROR: -p and -q name the same file (link" + own},
      {"sub/../hv.txt", {"-q", "hv.txt", "-p", "link"},
       "ERROR: -p and -q name the same file (hv.txt" + own},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("a.txt"), uniform_series(400, 4));
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(r.target, dir.file("link").c_str()), 0);
    const std::set<std::string> before = entries(dir.path);
    strings args = {"-s", "-i", "a.txt", "-e", "0.2"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    child c;
    EXPECT_EQ(run(c, args, dir.path), 1);
    EXPECT_EQ(c.err(), r.err);
    EXPECT_EQ(entries(dir.path), before);
  }

  temp_dir dir;
  write_file(dir.file("a.txt"), uniform_series(400, 4));
  ASSERT_EQ(::symlink("hl.txt", dir.file("link").c_str()), 0);
  child want, through;
  ASSERT_EQ(run(want, {"-s", "-i", "a.txt", "-e", "0.2", "-p", "want.txt"}, dir.path), 0);
  ASSERT_EQ(run(through, {"-s", "-i", "a.txt", "-e", "0.2", "-p", "link"}, dir.path), 0);
  EXPECT_EQ(read_file(dir.file("hl.txt")), read_file(dir.file("want.txt")));
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A sweep and a plain run on one new results file, the second started while the first scans
// (once the first has looked at the file and found none): the file holds the rows of one kind
// only, under their header, and the run that would have mixed them fails with an ERROR.
TEST(output_replacement, runs_racing_on_a_new_results_file_never_mix_kinds) {
  const strings sweep_long = {"-i", "big.txt", "-m", "2", "--window", "5000", "--step", "1000",
                              "--rr", "0.05", "-o", "mixed.txt"};
  const strings plain_long = {"-i", "big.txt", "-e", "0.05", "-o", "mixed.txt"};
  const strings plain_short = {"-s", "-i", "small.txt", "-e", "0.2", "-o", "mixed.txt"};
  const strings sweep_short = {"-s", "-i", "small.txt", "--thresholds", "0.1,0.2", "-o",
                               "mixed.txt"};
  struct row {
    const char* what;
    strings first, second;
    std::string refusal;
  };
  const row rows[] = {
      {"a plain run during a sweep", sweep_long, plain_short,
       "ERROR: the results file mixed.txt does not begin with the header this sweep writes"},
      {"a sweep during a plain run", plain_long, sweep_short,
       "ERROR: the results file mixed.txt holds the rows of a sweep"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    write_file(dir.file("big.txt"), uniform_series(20000, 5));
    write_file(dir.file("small.txt"), uniform_series(500, 6));
    child alone;
    ASSERT_EQ(run(alone, r.second, dir.path), 0) << alone.err();
    const std::string second_rows = read_file(dir.file("mixed.txt"));
    ASSERT_EQ(::unlink(dir.file("mixed.txt").c_str()), 0);

    child first, second;
    start(first, r.first, dir.path);
    // The first run prints its parameters once it has looked at the results file.
    const bool scanning = wait_until(first, [&] { return !first.out().empty(); });
    ASSERT_EQ(run(second, r.second, dir.path), 0) << second.err();
    const int first_status = finish(first);
    ASSERT_TRUE(scanning) << first.err();
    EXPECT_EQ(first_status, 1);
    EXPECT_NE(first.err().find(r.refusal), std::string::npos) << first.err();
    EXPECT_EQ(read_file(dir.file("mixed.txt")), second_rows);
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"big.txt", "small.txt", "mixed.txt"}));
  }
}

// What a killed or stopped run may leave in a results file, and what the next run makes of it:
// a row cut short (SIGKILL) is reported with its line and kept on a line of its own; a file
// that may be appended to but not read gets the line end anyway; SIGTERM during a long sweep
// append leaves whole rows, and during the creation of a new sweep file no temporary file.
TEST(output_replacement, results_file_rows_stay_whole) {
  temp_dir dir;
  write_file(dir.file("a.txt"), uniform_series(300, 7));
  write_file(dir.file("tiny.txt"), uniform_series(60, 8));
  const strings plain = {"-s", "-i", "a.txt", "-e", "0.2", "-o", "r.txt"};
  const strings sweep = {"-s", "-i", "a.txt", "--thresholds", "0.1,0.2", "-o", "r.txt"};
  for (const strings& args : {plain, sweep}) {
    SCOPED_TRACE(args[4]);
    child first;
    ASSERT_EQ(run(first, args, dir.path), 0);
    const std::string rows = read_file(dir.file("r.txt"));
    const std::size_t header_end = rows.find('\n') + 1;
    const std::string header = rows.substr(0, header_end), body = rows.substr(header_end);
    const std::string last_row = body.substr(body.rfind('\n', body.size() - 2) + 1);
    const std::string cut = header + body + last_row.substr(0, last_row.size() / 2);
    write_file(dir.file("r.txt"), cut);
    child next;
    ASSERT_EQ(run(next, args, dir.path), 0);
    EXPECT_EQ(next.err(), "WARNING: r.txt, line " + std::to_string(line_count(rows) + 1) +
                              ": a row cut short, left by a run that was stopped while writing "
                              "it; it is kept on a line of its own\n");
    EXPECT_EQ(read_file(dir.file("r.txt")), cut + "\n" + body);
    ASSERT_EQ(::unlink(dir.file("r.txt").c_str()), 0);
  }

  {
    SCOPED_TRACE("a file that can be appended to but not read");
    child first;
    ASSERT_EQ(run(first, plain, dir.path), 0);
    const std::string rows = read_file(dir.file("r.txt"));
    const std::string header = rows.substr(0, rows.find('\n') + 1);
    write_file(dir.file("r.txt"), header + "no line end");
    ASSERT_EQ(::chmod(dir.file("r.txt").c_str(), 0222), 0);
    if (::getuid() == 0) {
      ASSERT_EQ(::chown(dir.file("r.txt").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    }
    setup nobody;
    nobody.as_nobody = true;
    child next;
    EXPECT_EQ(run(next, plain, dir.path, nobody), 0) << next.err();
    ASSERT_EQ(::chmod(dir.file("r.txt").c_str(), 0644), 0);
    EXPECT_EQ(read_file(dir.file("r.txt")), header + "no line end\n" + rows.substr(header.size()));
    ASSERT_EQ(::unlink(dir.file("r.txt").c_str()), 0);
  }

  const strings many = {"-s", "-i", "tiny.txt", "--thresholds", "0:1:200000", "-o", "r.txt"};
  {
    SCOPED_TRACE("SIGTERM during a sweep append");
    child first;
    ASSERT_EQ(run(first, {"-s", "-i", "tiny.txt", "--thresholds", "0.5", "-o", "r.txt"}, dir.path),
              0);
    const std::string rows = read_file(dir.file("r.txt"));
    child c;
    start(c, many, dir.path);
    const bool appending = wait_until(c, [&] {
      struct stat st;
      return ::stat(dir.file("r.txt").c_str(), &st) == 0 &&
             st.st_size > static_cast<off_t>(rows.size());
    });
    if (appending) ::kill(c.pid, SIGTERM);
    const int status = finish(c);
    ASSERT_TRUE(appending) << c.err();
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::string after = read_file(dir.file("r.txt"));
    EXPECT_EQ(after.back(), '\n');
    EXPECT_EQ(line_count(after), line_count(rows) + 200000);
    ASSERT_EQ(::unlink(dir.file("r.txt").c_str()), 0);
  }
  {
    SCOPED_TRACE("SIGTERM while a new sweep file is created");
    const std::set<std::string> before = entries(dir.path);
    child c;
    start(c, many, dir.path);
    const bool created = wait_until(c, [&] { return largest_new_file(dir.path, before) > 0; });
    if (created) ::kill(c.pid, SIGTERM);
    const int status = finish(c);
    ASSERT_TRUE(created) << c.err();
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::set<std::string> after = entries(dir.path);
    if (after.count("r.txt") != 0) {
      EXPECT_EQ(line_count(read_file(dir.file("r.txt"))), 200001u);
    }
    std::set<std::string> left = after;
    left.erase("r.txt");
    EXPECT_EQ(left, before);
  }
}
