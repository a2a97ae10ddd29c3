// Bounded waits on a socket with poll (WSAPoll on Windows): no threads, no signals.
#pragma once

#include <chrono>
#include <cstdint>

#include "mysql/net/io_timeouts.h"

namespace mysql::detail {

enum class WaitFor { Readable, Writable };
enum class WaitResult { Ready, TimedOut, Failed };

// Waits until the socket (a descriptor, or a Winsock SOCKET) is ready or the wait's limit
// passes: the per-wait time (0: none) or the deadline, whichever ends first. An interrupted
// wait goes on with the time left. Failed leaves the system's error set (errno, or
// WSAGetLastError on Windows).
WaitResult waitReady(uintptr_t socket, WaitFor what, std::chrono::milliseconds perWait,
                     IoTimeouts::Clock::time_point deadline);

}  // namespace mysql::detail
