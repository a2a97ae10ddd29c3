// How long the socket layer may wait. Nothing set means what the system gives: a blocking
// call with no limit of the client's own, at no extra cost.
#pragma once

#include <chrono>

namespace mysql::detail {

struct IoTimeouts {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds read{0};   // each wait for data; 0: no limit
  std::chrono::milliseconds write{0};  // each wait for room to send; 0: no limit
  Clock::time_point deadline{};        // every wait ends by then (connecting); epoch: none

  bool any() const { return read.count() > 0 || write.count() > 0 || hasDeadline(); }
  bool hasDeadline() const { return deadline != Clock::time_point{}; }
};

}  // namespace mysql::detail
