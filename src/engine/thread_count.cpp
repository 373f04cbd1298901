// The threads this process may use: processors from its affinity mask and cgroup quota, less
// those that other processes keep busy, and the worker threads the system lets it start.
#include "engine/thread_count.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

#include "kernel/scan_kernel.h"

namespace engine {

namespace {

// The first two numbers of a file ("max 100000" gives one), or 0 numbers read.
int read_numbers(const std::string& path, std::string& first, std::string& second) {
  std::ifstream f(path);
  if (!f) return 0;
  if (!(f >> first)) return 0;
  return (f >> second) ? 2 : 1;
}

// Quota in processors of one cgroup folder, 0 when it sets none.
double folder_quota(const std::string& dir, bool v2) {
  std::string a, b;
  double quota = 0, period = 0;
  if (v2) {
    if (read_numbers(dir + "/cpu.max", a, b) != 2 || a == "max") return 0;
    quota = std::strtod(a.c_str(), nullptr);
    period = std::strtod(b.c_str(), nullptr);
  } else {
    std::string unused;
    if (read_numbers(dir + "/cpu.cfs_quota_us", a, unused) < 1 ||
        read_numbers(dir + "/cpu.cfs_period_us", b, unused) < 1)
      return 0;
    quota = std::strtod(a.c_str(), nullptr);  // -1: no quota
    period = std::strtod(b.c_str(), nullptr);
  }
  if (!(quota > 0) || !(period > 0)) return 0;
  return quota / period;
}

// The smallest quota of `path` and its ancestors under the mount `mount`, 0 for none.
double walk_up(const std::string& mount, std::string path, bool v2) {
  double least = 0;
  for (;;) {
    const double q = folder_quota(mount + path, v2);
    if (q > 0 && (least == 0 || q < least)) least = q;
    if (path.empty() || path == "/") break;
    const size_t cut = path.find_last_of('/');
    path = cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
  }
  return least;
}

}  // namespace

double cgroup_cpu_quota(const std::string& self_cgroup, const std::string& root) {
  double least = 0;
  std::istringstream lines(self_cgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "hierarchy:controllers:path"; v2 has hierarchy 0 and no controllers
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    if (path.empty() || path[0] != '/') continue;
    if (path == "/") path.clear();
    double q = 0;
    if (controllers.empty()) {
      q = walk_up(root, path, true);
    } else {
      bool cpu = false;
      std::istringstream names(controllers);
      std::string name;
      while (std::getline(names, name, ','))
        if (name == "cpu") cpu = true;
      if (!cpu) continue;
      // mounted under the list of its controllers ("cpu,cpuacct"), or under "cpu"
      q = walk_up(root + "/" + controllers, path, false);
      if (q == 0) q = walk_up(root + "/cpu", path, false);
    }
    if (q > 0 && (least == 0 || q < least)) least = q;
  }
  return least;
}

int free_processors(int mask, int online, double quota, int busy) {
  mask = std::max(mask, 1);
  online = std::max(online, mask);
  // Other processes' runnable threads that the processors outside the mask cannot hold.
  const int inside = std::max(0, busy - (online - mask));
  long free = mask - inside;
  if (quota > 0) free = std::min(free, static_cast<long>(std::ceil(quota - 1e-9)));
  return static_cast<int>(std::max(1L, free));
}

#if defined(__linux__)

namespace {

// Processors of this process's affinity mask (any number of them), 0 when it cannot be read.
int mask_processors() {
  for (size_t cpus = 1024; cpus <= (size_t{1} << 20); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count;
    if (errno != EINVAL) return 0;  // EINVAL: the kernel's mask is larger
  }
  return 0;
}

// The processors of the process's mask as the OpenMP runtime found it at its start: with
// OMP_PROC_BIND it binds the thread that reads the mask to the first of its places, and its
// places (OMP_PLACES) hold the rest. 0 without binding.
int bound_processors() {
  if (omp_get_proc_bind() == omp_proc_bind_false) return 0;
  const int places = omp_get_num_places();
  long procs = 0;
  for (int i = 0; i < places; ++i) procs += std::max(0, omp_get_place_num_procs(i));
  return static_cast<int>(std::min(procs, static_cast<long>(INT_MAX)));
}

// The processors this process may run on by its mask, 0 when that cannot be read.
int process_processors() {
  const int bound = bound_processors();
  return bound > 0 ? bound : mask_processors();
}

double own_cgroup_quota() {
  std::ifstream f("/proc/self/cgroup");
  if (!f) return 0;
  std::stringstream text;
  text << f.rdbuf();
  return cgroup_cpu_quota(text.str(), "/sys/fs/cgroup");
}

int online_processors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : static_cast<int>(std::min(online, static_cast<long>(INT_MAX)));
}

}  // namespace

int usable_processors() {
  const int online = online_processors();
  const int mask = process_processors();
  return free_processors(mask > 0 ? mask : online, online, own_cgroup_quota(), 0);
}

int runtime_threads() { return std::min(std::max(1, omp_get_max_threads()), usable_processors()); }

int busy_elsewhere() {
  long running = 0;
  {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return 0;
    // "0.50 0.40 0.30 4/249 12345": the fourth field, runnable/all
    const int got = std::fscanf(f, "%*s %*s %*s %ld/", &running);
    std::fclose(f);
    if (got != 1) return 0;
  }
  if (running <= 1) return 0;  // (the thread reading it)
  long own = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%.32s/stat", e->d_name);
      std::FILE* f = std::fopen(path, "r");
      if (f == nullptr) continue;
      char line[512];
      const size_t got = std::fread(line, 1, sizeof line - 1, f);
      std::fclose(f);
      line[got] = '\0';
      // "tid (name) S ...": the state follows the last ')' (a name may hold one)
      const char* close = std::strrchr(line, ')');
      if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++own;
    }
    closedir(dir);
  }
  return static_cast<int>(std::min(static_cast<long>(INT_MAX), std::max(0L, running - own)));
}

int scan_threads() {
  const int threads = std::max(1, omp_get_max_threads());
  if (threads == 1) return 1;
  const int online = online_processors();
  const int mask = process_processors();
  const double quota = own_cgroup_quota();
  const int usable = free_processors(mask > 0 ? mask : online, online, quota, 0);
  const char* asked = std::getenv("OMP_NUM_THREADS");
  if (asked != nullptr && asked[0] != '\0') return std::min(threads, usable);
  // Every band of a scan ends at a barrier that waits for all its workers: a worker whose
  // processor another process holds stops them all until the scheduler gives it a turn. With
  // two compilers running beside it, N = 100,237 took 1.65 s on 15 workers on 15 processors
  // and 0.16 s on 13.
  return std::min(threads, free_processors_now());
}

int free_processors_now() {
  const int online = online_processors();
  const int mask = process_processors();
  return free_processors(mask > 0 ? mask : online, online, own_cgroup_quota(), busy_elsewhere());
}

namespace {

// The stack size the OpenMP runtime gives its threads when OMP_STACKSIZE (or GOMP_STACKSIZE)
// sets one ("size[B|K|M|G]", kilobytes by default), else 0 (the system's default).
size_t runtime_stack_size() {
  const char* text = std::getenv("OMP_STACKSIZE");
  if (text == nullptr || text[0] == '\0') text = std::getenv("GOMP_STACKSIZE");
  if (text == nullptr || text[0] == '\0') return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  while (*end == ' ') ++end;
  double unit = 1024;
  switch (*end) {
    case 'b': case 'B': unit = 1; break;
    case 'm': case 'M': unit = 1024.0 * 1024; break;
    case 'g': case 'G': unit = 1024.0 * 1024 * 1024; break;
    default: break;
  }
  const double bytes = v * unit;
  return bytes > 0 && bytes < 1e18 ? static_cast<size_t>(bytes) : 0;
}

struct probe_gate {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t open = PTHREAD_COND_INITIALIZER;
  bool done = false;
};

void* wait_at_gate(void* arg) {
  probe_gate* gate = static_cast<probe_gate*>(arg);
  pthread_mutex_lock(&gate->lock);
  while (!gate->done) pthread_cond_wait(&gate->open, &gate->lock);
  pthread_mutex_unlock(&gate->lock);
  return nullptr;
}

}  // namespace

int startable_threads(int count) {
  if (count <= 0) return 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  const size_t stack = runtime_stack_size();
  if (stack > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(stack, PTHREAD_STACK_MIN));
  probe_gate gate;
  std::vector<pthread_t> started;
  started.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    pthread_t id;
    if (pthread_create(&id, &attr, wait_at_gate, &gate) != 0) break;
    started.push_back(id);
  }
  pthread_attr_destroy(&attr);
  pthread_mutex_lock(&gate.lock);
  gate.done = true;
  pthread_cond_broadcast(&gate.open);
  pthread_mutex_unlock(&gate.lock);
  for (const pthread_t id : started) pthread_join(id, nullptr);
  return static_cast<int>(started.size());
}

int fitting_team(int threads, int* startable) {
  if (startable != nullptr) *startable = std::max(1, threads);
  if (threads <= 1) return 1;
  // Where not all of them could start, the team leaves room for two stacks: what the runtime
  // maps beside the workers' stacks when the team starts (about 12 MiB under a tight
  // address-space limit) must still fit once they run, or the runtime ends the process with its
  // own message. (Trying two more than the team instead costs the room of their stacks, which
  // the C library keeps for later threads, in every run under a limit.)
  constexpr int kReserve = 2;
  const int fit = startable_threads(threads);
  if (startable != nullptr) *startable = std::max(1, fit);
  return fit >= threads ? threads : std::max(1, fit - kReserve);
}

int start_threads(int threads, int* startable) {
  if (startable != nullptr) *startable = std::max(1, threads);
  if (threads <= 1) return 1;
  const int team = fitting_team(threads, startable);
#if defined(__GNUC__) && !defined(__clang__)
  if (team <= 1) return team;
  // GCC's runtime: the team starts now, while the room its stacks take is still free (the probe's
  // stacks, of the same size, are still at hand), and stays for the scans. (Each thread counts
  // itself: the compiler would leave out an empty region.) LLVM's runtime takes stacks of
  // another size, for which a tight address-space limit may leave no room after the probe: there
  // the team starts with the first scan.
  std::atomic<int> joined{0};
#pragma omp parallel num_threads(team)
  joined.fetch_add(1, std::memory_order_relaxed);
  return std::max(1, joined.load());
#else
  return team;
#endif
}

#else

int usable_processors() { return std::max(1, omp_get_num_procs()); }
int runtime_threads() { return std::max(1, omp_get_max_threads()); }
int busy_elsewhere() { return 0; }
int scan_threads() { return std::max(1, omp_get_max_threads()); }
int free_processors_now() { return usable_processors(); }
int startable_threads(int threads) { return std::max(0, threads); }
int fitting_team(int threads, int* startable) {
  if (startable != nullptr) *startable = std::max(1, threads);
  return std::max(1, threads);
}
int start_threads(int threads, int* startable) { return fitting_team(threads, startable); }

#endif

std::string environment_cut_warning(const std::string& text, long asked, int usable, int use) {
  return "OMP_NUM_THREADS=" + text + " asks for " + std::to_string(asked) +
         " threads, but this process may run on " + std::to_string(usable) +
         (usable == 1 ? " processor" : " processors") + "; using " + std::to_string(use);
}

std::string start_cut_warning(int started, int wanted, int use) {
  return "only " + std::to_string(started) + " of " + std::to_string(wanted) +
         " threads could be started; using " + std::to_string(use);
}

thread_plan plan_threads(int asked) {
  thread_plan plan;
  const char* env = std::getenv("OMP_NUM_THREADS");
  plan.from_environment = asked <= 0 && env != nullptr && env[0] != '\0';
  plan.asked = asked > 0 ? asked : std::max(1, omp_get_max_threads());
  plan.usable = usable_processors();
  plan.started = start_threads(std::min(plan.asked, plan.usable), &plan.startable);
  if (asked <= 0 || plan.started < plan.asked) omp_set_num_threads(plan.started);
  return plan;
}

}  // namespace engine

// The kernel's default (scan_kernel.h), counted here with the rest.
int kernel::default_scan_threads() { return engine::scan_threads(); }
