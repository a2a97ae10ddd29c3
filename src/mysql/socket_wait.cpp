// poll with a limit that survives interruptions.
#include "mysql/socket_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace mysql {

WaitResult waitReady(int fd, short events, std::chrono::milliseconds perWait,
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
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, budget);
    if (ready > 0) return WaitResult::Ready;  // errors and hang-ups show in the next call
    if (ready == 0) {
      if (budget >= 0 && Clock::now() >= end) return WaitResult::TimedOut;
      continue;
    }
    if (errno != EINTR) return WaitResult::Failed;
  }
}

}  // namespace mysql
