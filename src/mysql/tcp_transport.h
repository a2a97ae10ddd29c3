// The TCP transport: the one place that opens and uses sockets.
#pragma once

#include <memory>
#include <string>

#include "mysql/transport.h"

namespace mysql {

// Connects to "host:port" or "[v6host]:port" with keep-alive (15 s idle, 15 s interval) and
// no Nagle delay; the system's connect time-out applies. On failure returns nullptr and a
// text naming the operation, network, address and reason, e.g.
// "dial tcp 127.0.0.1:1: connect: connection refused".
std::unique_ptr<Transport> dialTcp(const std::string& address, std::string* error);

// Splits "host:port" / "[host]:port"; false when the address has no usable port part.
bool splitHostPort(const std::string& address, std::string* host, std::string* port);

}  // namespace mysql
