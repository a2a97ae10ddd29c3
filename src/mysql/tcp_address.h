// The address rules every platform's transport shares, applied before any socket call.
#pragma once

#include <string>
#include <string_view>

#include "mysql/status.h"
#include "mysql/tcp_transport.h"

namespace mysql {

// The system's resolver wraps a numeric port above 65535 around to another port; such a
// port is refused instead. Names are left to the resolver.
bool portInRange(std::string_view port);

// The address split into host and port, or the dial failure that says why it cannot be
// ("dial tcp: address ADDRESS: missing port in address" or "...: invalid port").
Result<HostPort> dialAddress(const std::string& address);

}  // namespace mysql
