// The time-out thread. The answer and the time-out's line exclude each other under the
// mutex, so standard output never holds both.
#include "history/watchdog.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/console.h"

namespace rowprobe::history {

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::start(int seconds) {
  thread_ = std::thread([this, seconds] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finishing_; })) return;
    fired_ = true;
    writeStdout("UNKNOWN: rowprobe-history timed out after " + std::to_string(seconds) +
                (seconds == 1 ? " second\n" : " seconds\n"));
    std::_Exit(3);
  });
}

bool Watchdog::finishing() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fired_) return false;
  finishing_ = true;
  return true;
}

}  // namespace rowprobe::history
