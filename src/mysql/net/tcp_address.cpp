// Splitting "host:port", checking the port and resolving it: the part of dialling that is
// the same with BSD sockets and with Winsock, whose declarations live in other headers.
#include "mysql/net/tcp_address.h"

#if __has_include(<netdb.h>)
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#else
#include <ws2tcpip.h>
#endif

#include "mysql/net/tcp_transport.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

// Works on the text alone, so a port of any length cannot overflow a number: "+0065536" loses its
// plus and zeros, and "65536" is refused.
bool portInRange(std::string_view port) {
  if (!port.empty() && port[0] == '+') port.remove_prefix(1);
  // True here means only that the range check does not apply; an empty port or a name passes on to
  // getaddrinfo.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return true;
  size_t first = port.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  port.remove_prefix(first);
  // With the zeros gone, five-digit texts compare in numeric order, and six digits or more are
  // always too large.
  return port.size() < 5 || (port.size() == 5 && port <= "65535");
}

std::optional<HostPort> splitHostPort(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  HostPort split;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    // The bracket must close right before the last colon: "[::1]:3306" has them at 4 and 5, while
    // "[::1]" ends without a port and is refused.
    if (close == std::string::npos || close + 1 != colon) return std::nullopt;
    split.host = address.substr(1, close - 1);
  } else {
    split.host = address.substr(0, colon);
    // A bare "::1:3306" is refused, since its last colon could belong to the host.
    if (split.host.find(':') != std::string::npos) return std::nullopt;
  }
  if (split.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  // May be empty: "host:" still splits.
  split.port = address.substr(colon + 1);
  if (split.port.find_first_of("[]") != std::string::npos) return std::nullopt;
  return split;
}

Result<AddressList> resolveTcp(const std::string& address, std::string (*lookupReason)(int code)) {
  const auto failed = [](std::string text) {
    return Status::failure(Kind::DialFailed, std::move(text));
  };
  std::optional<HostPort> split = splitHostPort(address);
  if (!split) return failed("dial tcp: address " + address + ": missing port in address");
  const std::string& host = split->host;
  const std::string& port = split->port;
  if (!portInRange(port)) return failed("dial tcp: address " + address + ": invalid port");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A literal address is settled by this first pass without any name lookup.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // An empty host (":3306") means this machine: the system gives its loopback addresses.
  const char* node = host.empty() ? nullptr : host.c_str();
  int rc = getaddrinfo(node, port.c_str(), &hints, &list);
  if (rc != 0) {
    // Only the host may now be a name; the port must still be numeric.
    hints.ai_flags = AI_NUMERICSERV;
    rc = getaddrinfo(node, port.c_str(), &hints, &list);
  }
  if (rc == EAI_SERVICE) return failed("dial tcp: address " + address + ": invalid port");
  if (rc != 0) return failed("dial tcp: lookup " + host + ": " + lookupReason(rc));
  // The entries live only as long as this result, so a caller walking them must keep it.
  return AddressList(list, [](addrinfo* l) { freeaddrinfo(l); });
}

std::string endpointText(const sockaddr* sa) {
  // Zeroed, so a failed inet_ntop leaves an empty host.
  char host[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return std::string("[") + host + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  // Every family but AF_INET6 is read as IPv4.
  auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
  inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(in4->sin_port));
}

// The kind is Timeout even for a dial, which sets a spent deadline apart from DialFailed.
Status ioTimeout(const char* operation, const std::string& peer) {
  return Status::failure(Kind::Timeout, formatText(errors::kIoTimeout, operation, peer.c_str()));
}

}  // namespace mysql::detail
