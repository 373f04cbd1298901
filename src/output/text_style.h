// Bold file names on the console, unless the driver turned them off (NO_COLOR).
#pragma once

namespace rp_output {

/// Escape that switches the terminal to bold, or "" after set_bold(false).
const char* bold_on();
/// Escape that switches back to normal, or "" after set_bold(false).
const char* bold_off();
/// Chosen once by the driver before any output; true (bold) by default.
void set_bold(bool on);

}  // namespace rp_output
