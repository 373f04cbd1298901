/*
 * Settles the run's thread count by asking the engine for a plan and turns each cut in it into a
 * warning.
 */
#include "cli/thread_setup.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cli/messages.h"
#include "engine/thread_count.h"

void settle_threads() {
  const engine::thread_plan plan = engine::plan_threads(0);
  // The second warning compares with this bounded count, so processors already reported as lacking
  // are not reported again as threads that failed to start.
  const int bounded = std::min(plan.asked, plan.usable);
  if (plan.from_environment && plan.asked > plan.usable) {
    report_warning(engine::environment_cut_warning(std::getenv("OMP_NUM_THREADS"), plan.asked,
                                           plan.usable, bounded));
  }
  if (plan.started < bounded)
    report_warning(engine::start_cut_warning(plan.startable, bounded, plan.started));
}
