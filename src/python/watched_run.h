// The analysis on a thread of its own while the caller's thread watches for an interrupt: the
// wait of the Python module and of the R package, which differ only in how they look.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

/// How a watched run ended.
enum class watched_end { done, interrupted, out_of_memory };

/// Runs `work` (given the cancel flag) on a thread of its own while this thread waits for it
/// and calls `interrupted()` every 50 ms. Once that returns true the flag is set, it is not
/// called again, and the work is waited for. After an interrupt: interrupted; when the work ran
/// out of memory: out_of_memory; any other exception of the work is thrown again here.
template <typename Work, typename Poll>
watched_end run_watched(Work&& work, Poll&& interrupted) {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::exception_ptr failure;
  std::atomic<bool> cancel{false};
  bool stopped = false;
  std::thread worker([&] {
    try {
      work(&cancel);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    finished_cv.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) {
      if (stopped) continue;
      lock.unlock();
      stopped = interrupted();
      if (stopped) cancel.store(true);
      lock.lock();
    }
  }
  worker.join();
  if (stopped) return watched_end::interrupted;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      return watched_end::out_of_memory;
    }
  }
  return watched_end::done;
}
