// Timing the socket layer's waits in its tests: how long a call took, and the writes that
// fill the buffers of a peer that never reads until a time-out or a failure ends them.
#pragma once

#include <chrono>
#include <string>

#include "mysql/net/transport.h"

namespace testing_support {

// How long f took, in seconds.
template <typename F>
double timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes chunks of 1 MiB, at most 256, until one fails: that write's status (ok only if all
// 256 went out).
inline mysql::Status writeUntilItFails(mysql::detail::Transport& transport) {
  const std::string chunk(1 << 20, 'x');
  mysql::Status sent;
  for (int i = 0; i < 256 && sent.ok(); ++i) sent = transport.write(chunk.data(), chunk.size());
  return sent;
}

}  // namespace testing_support
