/*
 * One shared flag decides whether callers get terminal escapes or empty strings.
 */
#include "output/text_style.h"

#include <atomic>

namespace rp_output {
namespace {
std::atomic<bool> bold{true};
}

const char* bold_on() { return bold.load(std::memory_order_relaxed) ? "\x1b[1m" : ""; }
// Code 0 resets colours and other attributes too, not bold alone.
const char* bold_off() { return bold.load(std::memory_order_relaxed) ? "\x1b[0m" : ""; }
void set_bold(bool on) { bold.store(on, std::memory_order_relaxed); }

}  // namespace rp_output
