// The TCP transport: the one place that opens and uses sockets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mysql/net/transport.h"

namespace mysql::detail {

// Connects to "host:port" or "[v6host]:port" with keep-alive (15 s idle, 15 s interval) and
// no Nagle delay. A failure (DialFailed) names the operation, network, address and reason,
// e.g. "dial tcp 127.0.0.1:1: connect: connection refused". The time-outs bound the connect
// (by their deadline only; without one the system's connect time-out applies) and then the
// transport's waits; running out is a Timeout such as "dial tcp 127.0.0.1:3306: i/o timeout".
// Name resolution is not bounded by them.
Result<std::unique_ptr<Transport>> dialTcp(const std::string& address,
                                           const IoTimeouts& timeouts = {});

struct HostPort {
  std::string host;  // without the brackets of a v6 address
  std::string port;
};

// Splits "host:port" / "[host]:port"; nothing when the address has no usable port part.
std::optional<HostPort> splitHostPort(const std::string& address);

}  // namespace mysql::detail
