// The one-line progress bar: its text, and the rp object's frames handed to its console.
#include <cstdio>
#include <cstring>

#include "kernel/scan_kernel.h"
#include "rp/rp.h"

namespace {
// Appends text within the space left, as snprintf does, so an over-long line is cut.
void append(char* buf, size_t size, size_t& used, const char* text) {
  if (used + 1 >= size) return;
  const size_t n = std::strlen(text);
  const size_t room = size - 1 - used;
  const size_t take = n < room ? n : room;
  std::memcpy(buf + used, text, take);
  used += take;
  buf[used] = '\0';
}
}  // namespace

void progress_frame_text(char* buf, size_t size, long done, long total, const char* label) {
  long cur = done + 1;
  if (cur > total) cur = total;
  const float scale = total == 0 ? 1e-9f : static_cast<float>(total);
  const int stars = static_cast<int>(static_cast<float>(cur * 30) / scale + 0.5);
  const unsigned percent = static_cast<unsigned>(static_cast<float>(cur * 100) / scale + 0.5);

  size_t used = 0;
  buf[0] = '\0';
  int n = std::snprintf(buf, size, "\r%s |", label);
  used = n < 0 ? 0 : (static_cast<size_t>(n) < size ? n : size - 1);
  for (int i = 0; i < stars && used + 1 < size; ++i) append(buf, size, used, "*");
  for (int i = stars; i < 30 && used + 1 < size; ++i) append(buf, size, used, ".");
  char tail[32];
  std::snprintf(tail, sizeof tail, "| %3u%% ", percent);
  append(buf, size, used, tail);
}

int rp::progressmeter(long done, long total, std::string label) const {
  if (console != nullptr && console->meter != nullptr) console->meter(done, total, label.c_str());
  return 0;
}
