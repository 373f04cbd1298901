// The rp object's progress frames, handed to its console (which draws them, or not).
#include "rp/rp.h"

int rp::progressmeter(long done, long total, std::string label) const {
  if (console != nullptr && console->meter != nullptr) console->meter(done, total, label.c_str());
  return 0;
}
