#include "cli/thread_setup.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cli/messages.h"
#include "rp/thread_count.h"

void settle_threads() {
  const thread_plan plan = plan_threads(0);
  const int bounded = std::min(plan.asked, plan.usable);
  if (plan.from_environment && plan.asked > plan.usable) {
    report_warning("OMP_NUM_THREADS=" + std::string(std::getenv("OMP_NUM_THREADS")) +
                   " asks for " + std::to_string(plan.asked) +
                   " threads, but this process may run on " + std::to_string(plan.usable) +
                   (plan.usable == 1 ? " processor" : " processors") + "; using " +
                   std::to_string(bounded));
  }
  if (plan.started < bounded) {
    report_warning("only " + std::to_string(plan.started) + " of " + std::to_string(bounded) +
                   " threads could be started; using " + std::to_string(plan.started));
  }
}
