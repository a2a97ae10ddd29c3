// Bounded waits on a socket with poll: no threads, no signals.
#pragma once

#include <chrono>

#include "mysql/io_timeouts.h"

namespace mysql {

enum class WaitResult { Ready, TimedOut, Failed };

// Waits until fd is ready for events (POLLIN or POLLOUT) or the wait's limit passes: the
// per-wait time (0: none) or the deadline, whichever ends first. An interrupted wait goes on
// with the time left. Failed leaves errno set.
WaitResult waitReady(int fd, short events, std::chrono::milliseconds perWait,
                     IoTimeouts::Clock::time_point deadline);

}  // namespace mysql
