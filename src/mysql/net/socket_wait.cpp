// poll with a limit that survives interruptions.
#include "mysql/net/socket_wait.h"

#if __has_include(<poll.h>)
#include <poll.h>

#include <cerrno>
#else
#include <winsock2.h>
#endif

#include <algorithm>
#include <climits>

namespace mysql::detail {
namespace {

// One poll of the socket: 1 ready, 0 timed out, -1 failed, -2 interrupted (try again).
int pollOnce(uintptr_t socket, WaitFor what, int budgetMs) {
#if __has_include(<poll.h>)
  pollfd p{static_cast<int>(socket),
           static_cast<short>(what == WaitFor::Readable ? POLLIN : POLLOUT), 0};
  int ready = ::poll(&p, 1, budgetMs);
  if (ready < 0 && errno == EINTR) return -2;
#else
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = what == WaitFor::Readable ? POLLRDNORM : POLLWRNORM;
  int ready = WSAPoll(&p, 1, budgetMs);
#endif
  // Errors and hang-ups count as ready: the next call on the socket reports them.
  return ready > 0 ? 1 : ready;
}

}  // namespace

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
    switch (pollOnce(socket, what, budget)) {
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
