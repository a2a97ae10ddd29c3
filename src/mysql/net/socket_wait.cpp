// poll with a limit that survives interruptions.
#include "mysql/net/socket_wait.h"

#include <algorithm>
#include <climits>

#include "mysql/net/socket_ops.h"

namespace mysql::detail {

WaitResult waitReady(uintptr_t socket, WaitFor what, std::chrono::milliseconds perWait,
                     IoTimeouts::Clock::time_point deadline) {
  using Clock = IoTimeouts::Clock;
  Clock::time_point end = Clock::time_point::max();
  if (perWait.count() > 0) end = Clock::now() + perWait;
  if (deadline != Clock::time_point{}) end = std::min(end, deadline);
  for (;;) {
    int budget = -1;
    if (end != Clock::time_point::max()) {
      // Round up, so a wait never ends a little before its time.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return WaitResult::TimedOut;
      budget = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    switch (pollSocket(socket, what == WaitFor::Writable, budget)) {
      case 1:
        return WaitResult::Ready;
      case 0:
        if (budget >= 0 && Clock::now() >= end) return WaitResult::TimedOut;
        break;  // woke early: wait for the rest
      case -2:
        break;
      default:
        return WaitResult::Failed;
    }
  }
}

}  // namespace mysql::detail
