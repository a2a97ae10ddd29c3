// The check's time-out (-t SECONDS): a thread that waits and, when the check has not started
// writing its answer by then, writes UNKNOWN and ends the process with status 3, as
// monitoring plugins do. Only the program's main owns one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rowprobe::history {

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void start(int seconds);
  // Called before the answer is written: true when the time-out has not fired and now never
  // will, false when it has (the process is ending).
  bool finishing();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finishing_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace rowprobe::history
