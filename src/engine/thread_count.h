// How many threads this process may use: the processors it may run on (its affinity mask and
// its cgroup's CPU quota), those other processes leave free, and those the system lets it start.
#pragma once

#include <string>

namespace engine {

/// The processors this process may run on: those of its affinity mask, no more than its
/// cgroup's CPU quota (rounded up), at least 1. Read anew at each call.
int usable_processors();

/// The CPU quota, in processors, of the cgroup that `self_cgroup` (the text of
/// /proc/self/cgroup) names under the hierarchies mounted at `root` (/sys/fs/cgroup): the
/// smallest of its own and its ancestors' (v2 cpu.max; v1 cpu.cfs_quota_us over
/// cpu.cfs_period_us). 0 when none is set or none can be read.
double cgroup_cpu_quota(const std::string& self_cgroup, const std::string& root);

/// Of the `mask` processors this process may run on (of `online`), and with a quota of
/// `quota` processors (0: none), those free for it while `busy` threads of other processes
/// are runnable. The others are taken to fill the processors outside the mask first (a job's
/// cpuset is not shared with them); at least 1.
int free_processors(int mask, int online, double quota, int busy);

/// OpenMP's thread count (OMP_NUM_THREADS, or omp_set_num_threads), no more than
/// usable_processors(): the count for work that does not wait at barriers.
int runtime_threads();

/// The threads a scan takes when its caller names none (default_scan_threads of the kernel's
/// scan_kernel.h): OpenMP's count, no more than the processors this process may run on, and
/// when OMP_NUM_THREADS is not set, no more than those of them that other processes leave free
/// right now (at least one).
int scan_threads();

/// Threads of other processes runnable right now, as the kernel counts them (/proc/loadavg,
/// less this process's own runnable threads); 0 where that cannot be read.
int busy_elsewhere();

/// Of the processors this process may run on, those that other processes leave free right now
/// (free_processors with busy_elsewhere()); at least 1.
int free_processors_now();

/// How many of `threads` threads, with the OpenMP runtime's stack size, the system lets this
/// process have at once (tried with threads that start, wait and end), from 0 to `threads`.
int startable_threads(int threads);

/// The team of at most `threads` threads (this one included) to start: all of them where all
/// could be started (startable_threads), else two fewer than could, which leaves room for what
/// the runtime maps beside their stacks; from 1 to `threads`. Starts nothing that stays. With
/// `startable`, also says how many could be started.
int fitting_team(int threads, int* startable = nullptr);

/// Starts the OpenMP worker threads of a team of `threads` (parked by the runtime for later
/// parallel regions) once the system has shown it lets them be started: with an address-space
/// or process limit the runtime would end the process when it cannot start one. Returns the
/// threads the team may have (fitting_team), from 1 to `threads`; `startable` as there.
int start_threads(int threads, int* startable = nullptr);

/// The thread count a driver settles on at its start (plan_threads).
struct thread_plan {
  int asked = 0;       ///< the caller's count, or OpenMP's (OMP_NUM_THREADS or its default)
  bool from_environment = false;  ///< `asked` came from OMP_NUM_THREADS
  int usable = 0;      ///< usable_processors()
  int started = 0;     ///< the threads a team may have: min(asked, usable), less any that
                       ///< could not be started and the room left beside them (start_threads)
  int startable = 0;   ///< of min(asked, usable), the threads that could be started
};

/// Bounds `asked` (0: OpenMP's count) by the processors this process may run on, starts that
/// many threads, and makes the threads that could be started OpenMP's count for the rest of
/// the process (omp_set_num_threads), so that no later parallel region asks for more.
thread_plan plan_threads(int asked);

/// "OMP_NUM_THREADS=<text> asks for <asked> threads, but this process may run on <usable>
/// processors; using <use>": a driver's warning when the count is cut.
std::string environment_cut_warning(const std::string& text, long asked, int usable, int use);

/// "only <started> of <wanted> threads could be started; using <use>"
std::string start_cut_warning(int started, int wanted, int use);

}  // namespace engine
