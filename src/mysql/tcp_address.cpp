// Splitting "host:port" and checking the port, before any socket call.
#include "mysql/tcp_address.h"

#include "mysql/tcp_transport.h"

namespace mysql {

// Turns an address such as "db:3306" into a checked host and port without touching the network.
// dialAddress splits at the last colon and then has the port's range checked, so a bad split is
// reported ahead of a bad port. The range check refuses just a decimal number above 65535; an
// empty or non-numeric port passes it.
bool portInRange(std::string_view port) {
  if (!port.empty() && port[0] == '+') port.remove_prefix(1);
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return true;
  size_t first = port.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  port.remove_prefix(first);
  // With leading zeros gone, equal lengths make text order the same as number order: "70000" sorts
  // after "65535" and is refused.
  return port.size() < 5 || (port.size() == 5 && port <= "65535");
}

std::optional<HostPort> splitHostPort(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  HostPort split;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos || close + 1 != colon) return std::nullopt;
    // For "[::1]:3306", close is 4 and colon 5, which leaves "::1".
    split.host = address.substr(1, close - 1);
  } else {
    split.host = address.substr(0, colon);
    if (split.host.find(':') != std::string::npos) return std::nullopt;
  }
  if (split.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  split.port = address.substr(colon + 1);
  if (split.port.find_first_of("[]") != std::string::npos) return std::nullopt;
  return split;
}

Result<HostPort> dialAddress(const std::string& address) {
  std::optional<HostPort> split = splitHostPort(address);
  if (!split) {
    return Status::failure(Kind::DialFailed,
                           "dial tcp: address " + address + ": missing port in address");
  }
  if (!portInRange(split->port)) {
    return Status::failure(Kind::DialFailed, "dial tcp: address " + address + ": invalid port");
  }
  return std::move(*split);
}

}  // namespace mysql
