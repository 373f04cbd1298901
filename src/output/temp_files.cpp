#include "output/temp_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace rp_output {

namespace {

const int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Registered temporary files. A slot is taken (1) while its path is copied in and ready (2)
// once the handler may remove it; plain arrays and lock-free atomics, so that the handler can
// read them. A run has a few outputs open at a time, never more than one per writer.
constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;
std::atomic<int> slot_state[kSlots];
char slot_path[kSlots][kPathBytes];

std::atomic<int> held_sections{0};
std::atomic<int> pending_signal{0};
std::once_flag handlers_installed;

void remove_registered() {
  for (int i = 0; i < kSlots; ++i) {
    if (slot_state[i].load() == 2) ::unlink(slot_path[i]);
  }
}

// Ends the process as `sig` ends it by default, the temporary files removed first.
void end_by(int sig) {
  remove_registered();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
}

void on_signal(int sig) {
  // Noted first, looked at second: a section ending in between sees the note and acts on it.
  pending_signal.store(sig);
  if (held_sections.load() > 0) return;
  end_by(sig);
}

// Only where the signal would end the process anyway: a signal that is ignored stays ignored,
// and a handler of the program that loaded the engine (an interpreter's) stays in charge.
void install_handlers() {
  std::call_once(handlers_installed, [] {
    for (int sig : kHeldSignals) {
      struct sigaction old;
      if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
          old.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction act;
      std::memset(&act, 0, sizeof act);
      act.sa_handler = on_signal;
      sigemptyset(&act.sa_mask);
      for (int other : kHeldSignals) sigaddset(&act.sa_mask, other);
      act.sa_flags = SA_RESTART;
      ::sigaction(sig, &act, nullptr);
    }
  });
}

bool register_temp(const std::string& temp) {
  if (temp.size() >= kPathBytes) return false;
  for (int i = 0; i < kSlots; ++i) {
    int free_slot = 0;
    if (!slot_state[i].compare_exchange_strong(free_slot, 1)) continue;
    std::memcpy(slot_path[i], temp.c_str(), temp.size() + 1);
    slot_state[i].store(2);
    return true;
  }
  return false;
}

}  // namespace

int create_temp_beside(const std::string& target, std::string& temp) {
  install_handlers();
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) {
    errno = EISDIR;
    return -1;
  }
  // Created and registered in one held section: a signal in between would leave it behind.
  const signals_held hold;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + "." + base + "." + std::to_string(::getpid()) + "." +
           std::to_string(attempt) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (!register_temp(temp)) {
      ::close(fd);
      ::unlink(temp.c_str());
      errno = ENFILE;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void forget_temp(const std::string& temp) {
  for (int i = 0; i < kSlots; ++i) {
    if (slot_state[i].load() == 2 && temp == slot_path[i]) {
      slot_state[i].store(0);
      return;
    }
  }
}

void remove_temp(const std::string& temp) {
  const signals_held hold;
  ::unlink(temp.c_str());
  forget_temp(temp);
}

void remove_unfinished_files() { remove_registered(); }

signals_held::signals_held() {
  install_handlers();
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHeldSignals) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  held_sections.fetch_add(1);
}

signals_held::~signals_held() {
  const int left = held_sections.fetch_sub(1) - 1;
  const int sig = left == 0 ? pending_signal.load() : 0;
  if (sig != 0) end_by(sig);
  if (left > 0) return;
  // A signal blocked on this thread arrives here, and the handler ends the run at once.
  sigset_t set;
  sigemptyset(&set);
  for (int sig_held : kHeldSignals) sigaddset(&set, sig_held);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace rp_output
