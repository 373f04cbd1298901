// The thread count: processors from the affinity mask and the cgroup quota, less those others
// keep busy; OMP_NUM_THREADS bounded by them with a warning; threads that cannot be started
// under an address-space limit; memory that does not follow an absurd thread count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/scan_kernel.h"
#include "engine/thread_count.h"
#include "support/cli_run.h"
#include "support/sandbox.h"

namespace {

// Of the mask, the online processors, the quota and the busy threads elsewhere: the free ones.
TEST(thread_count_test, free_processors_leave_others_the_processors_outside_the_mask_first) {
  struct row {
    int mask, online;
    double quota;
    int busy, free;
  } const rows[] = {
      {15, 15, 0, 0, 15},   // an idle machine
      {15, 15, 0, 2, 13},   // two busy processes take two of ours
      {15, 15, 0, 40, 1},   // at least one
      {2, 15, 0, 13, 2},    // a cpuset job of 2 on a busy node: the others fill the other 13
      {2, 15, 0, 14, 1},    // one more than the other 13 hold
      {1, 15, 0, 0, 1},     // taskset -c 0
      {15, 15, 2, 0, 2},    // a quota of 2 processors
      {15, 15, 1.5, 0, 2},  // rounded up
      {15, 15, 0.2, 0, 1},
      {15, 15, 4, 12, 3},   // the quota and the busy ones: the smaller
      {0, 0, 0, 0, 1},      // nothing could be read
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mask) + " of " + std::to_string(r.online) + ", quota " +
                 std::to_string(r.quota) + ", busy " + std::to_string(r.busy));
    EXPECT_EQ(free_processors(r.mask, r.online, r.quota, r.busy), r.free);
  }
}

void write_text(const std::string& path, const std::string& text) {
  std::string dir = path.substr(0, path.find_last_of('/'));
  std::string made;
  std::istringstream parts(dir);
  std::string part;
  while (std::getline(parts, part, '/')) {
    made += part + "/";
    ::mkdir(made.c_str(), 0755);
  }
  write_file(path, text);
}

// Quotas from fake cgroup trees: v2 and v1, the smallest of the folder and its ancestors.
TEST(thread_count_test, cgroup_quota_of_the_folder_and_its_ancestors) {
  temp_dir dir;
  const std::string root = dir.path;
  write_text(root + "/cpu.max", "max 100000\n");
  write_text(root + "/job/cpu.max", "400000 100000\n");
  write_text(root + "/job/step/cpu.max", "max 100000\n");
  write_text(root + "/job/step/task/cpu.max", "150000 100000\n");
  write_text(root + "/cpu,cpuacct/docker/cpu.cfs_quota_us", "200000\n");
  write_text(root + "/cpu,cpuacct/docker/cpu.cfs_period_us", "100000\n");
  write_text(root + "/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "-1\n");
  write_text(root + "/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n");
  struct row {
    const char* self;
    double quota;
  } const rows[] = {
      {"0::/\n", 0},
      {"0::/job\n", 4},
      {"0::/job/step\n", 4},  // no limit of its own: the parent's
      {"0::/job/step/task\n", 1.5},
      {"0::/elsewhere\n", 0},  // a folder not mounted here
      {"12:cpu,cpuacct:/docker/c1\n11:memory:/docker/c1\n", 2},
      {"11:memory:/docker/c1\n", 0},  // no cpu controller
      {"garbage\n", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.self);
    EXPECT_DOUBLE_EQ(cgroup_cpu_quota(r.self, root), r.quota);
  }
}

// In a child pinned to one processor (taskset -c 0), a scan takes one thread, whether
// OMP_NUM_THREADS asks for more or not.
TEST(thread_count_test, one_thread_on_one_processor) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(100);
    int bad = 0;
    if (usable_processors() != 1) bad |= 1;
    ::unsetenv("OMP_NUM_THREADS");
    if (kernel::default_scan_threads() != 1) bad |= 2;
    ::setenv("OMP_NUM_THREADS", "8", 1);
    if (kernel::default_scan_threads() != 1) bad |= 4;
    if (runtime_threads() != 1) bad |= 8;
    ::_exit(bad);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Under an address-space limit too small for all their stacks, fewer threads are started and
// the process goes on (the runtime would end it).
TEST(thread_count_test, start_threads_under_an_address_space_limit) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    rlimit now{};
    ::getrlimit(RLIMIT_AS, &now);
    // what the process has now, and room for about three stacks of 8 MB
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    if (f == nullptr || std::fscanf(f, "%ld", &pages) != 1) ::_exit(100);
    std::fclose(f);
    const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit = {bytes + (rlim_t{28} << 20), now.rlim_max};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
    const int got = start_threads(64);
    if (got < 1 || got >= 64) ::_exit(102);
#pragma omp parallel num_threads(got)
    {
    }
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct child_run {
  int status = -1;
  long max_rss_kb = 0;
  std::string err;
};

// Runs rp in `dir` with OMP_NUM_THREADS = threads (null: unset), pinned to CPU 0 when `pin`,
// under an address-space limit when `as_limit` > 0; its peak RSS from wait4.
child_run run_rp_child(const std::string& dir, const std::vector<std::string>& args,
                       const char* threads, bool pin = false, rlim_t as_limit = 0) {
  child_run r;
  const std::string err_path = dir + "/stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    if (threads != nullptr) {
      ::setenv("OMP_NUM_THREADS", threads, 1);
    } else {
      ::unsetenv("OMP_NUM_THREADS");
    }
    if (pin) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(0, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(126);
    }
    if (as_limit > 0) {
      const rlimit limit = {as_limit, as_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(RP_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RP_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.max_rss_kb = usage.ru_maxrss;
  }
  r.err = read_file(err_path);
  return r;
}

std::string uniform_series(int n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::ostringstream s;
  s.precision(9);
  for (int i = 0; i < n; ++i) s << u(gen) << '\n';
  return s.str();
}

// OMP_NUM_THREADS=1000 on 30,000 samples at RR 5 %: cut to the processors with a warning; the
// peak memory within twice that of two threads, the results the same.
TEST(thread_count_test, absurd_thread_count_is_cut_and_costs_no_memory) {
  temp_dir dir;
  write_file(dir.file("x.txt"), uniform_series(30000));
  const child_run two =
      run_rp_child(dir.path, {"-i", "x.txt", "-s", "--rr", "0.05", "-o", "two.txt"}, "2");
  const child_run many =
      run_rp_child(dir.path, {"-i", "x.txt", "-s", "--rr", "0.05", "-o", "many.txt"}, "1000");
  ASSERT_EQ(two.status, 0) << two.err;
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(two.err, "");
  const std::string usable = std::to_string(usable_processors());
  EXPECT_EQ(many.err, "WARNING: OMP_NUM_THREADS=1000 asks for 1000 threads, but this process may "
                      "run on " + usable + (usable == "1" ? " processor" : " processors") +
                      "; using " + usable + "\n");
#ifndef RP_UNDER_ASAN  // (the sanitizer's own memory per thread says nothing of the program's)
  EXPECT_LE(many.max_rss_kb, 2 * two.max_rss_kb) << two.max_rss_kb;
#endif
  EXPECT_EQ(read_file(dir.file("two.txt")), read_file(dir.file("many.txt")));
}

// Pinned to one processor (taskset -c 0), the run takes one thread and says so when
// OMP_NUM_THREADS asks for more; without it, nothing is said.
TEST(thread_count_test, pinned_run_warns_only_when_asked_for_more) {
  temp_dir dir;
  write_file(dir.file("x.txt"), uniform_series(500));
  const child_run asked =
      run_rp_child(dir.path, {"-i", "x.txt", "-s", "-e", "0.2", "-o", "a.txt"}, "4", true);
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.err, "WARNING: OMP_NUM_THREADS=4 asks for 4 threads, but this process may run "
                       "on 1 processor; using 1\n");
  const child_run plain =
      run_rp_child(dir.path, {"-i", "x.txt", "-s", "-e", "0.2", "-o", "b.txt"}, nullptr, true);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(read_file(dir.file("a.txt")), read_file(dir.file("b.txt")));
}

// Under an address-space limit that holds only a few thread stacks, the run takes the threads
// it could start and says so, or ends with an ERROR line: never the OpenMP runtime's own
// message.
TEST(thread_count_test, threads_that_cannot_start_give_a_warning_not_an_abort) {
#ifdef RP_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  temp_dir dir;
  write_file(dir.file("x.txt"), uniform_series(5000));
  // (Between about 80 and 100 MB, on 15 processors, the threads could be started one by one but
  // the team then found no room for what the runtime maps beside their stacks.)
  for (const rlim_t mb :
       {rlim_t{30}, rlim_t{60}, rlim_t{80}, rlim_t{90}, rlim_t{100}, rlim_t{130}}) {
    SCOPED_TRACE(std::to_string(mb) + " MB");
    const child_run r = run_rp_child(dir.path, {"-i", "x.txt", "-s", "-e", "0.2", "-o", "r.txt"},
                                     "64", false, mb << 20);
    EXPECT_EQ(r.err.find("libgomp"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("OMP:"), std::string::npos) << r.err;
    if (r.status == 0) {
      EXPECT_TRUE(file_exists(dir.file("r.txt")));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
    }
  }
}

}  // namespace
