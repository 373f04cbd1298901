// The one-line progress bar on stderr.
#include <cstdio>
#include <cstring>

#include "rp/kernel/scan_kernel.h"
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

int progress_frame(long done, long total, const char* label) {
  long cur = done + 1;
  if (cur > total) cur = total;
  const float scale = total == 0 ? 1e-9f : static_cast<float>(total);
  const int stars = static_cast<int>(static_cast<float>(cur * 30) / scale + 0.5);
  const unsigned percent = static_cast<unsigned>(static_cast<float>(cur * 100) / scale + 0.5);

  char buf[512];
  size_t used = 0;
  buf[0] = '\0';
  int n = std::snprintf(buf, sizeof buf, "\r%s |", label);
  used = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
  for (int i = 0; i < stars && used + 1 < sizeof buf; ++i) append(buf, sizeof buf, used, "*");
  for (int i = stars; i < 30 && used + 1 < sizeof buf; ++i) append(buf, sizeof buf, used, ".");
  char tail[32];
  std::snprintf(tail, sizeof tail, "| %3u%% ", percent);
  append(buf, sizeof buf, used, tail);
  std::fputs(buf, stderr);
  return 0;
}

int rp::progressmeter(long done, long total, std::string label) const {
  return progress_frame(done, total, label.c_str());
}
