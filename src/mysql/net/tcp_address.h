// The address rules every platform's transport shares, applied before any socket call.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mysql/net/tcp_transport.h"
#include "mysql/status.h"

struct addrinfo;
struct sockaddr;

namespace mysql::detail {

// The system's resolver wraps a numeric port above 65535 around to another port; such a
// port is refused instead. Names are left to the resolver.
bool portInRange(std::string_view port);

// The resolver's answer for one address, freed with it.
using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

// The stream addresses of "host:port" / "[host]:port", numeric first and then through the
// resolver; or the dial failure that says why there are none ("dial tcp: address ADDRESS:
// missing port in address", "...: invalid port", "dial tcp: lookup HOST: REASON", with the
// platform's text for the resolver's code). On Windows, Winsock must have been started.
Result<AddressList> resolveTcp(const std::string& address, std::string (*lookupReason)(int code));

// "127.0.0.1:3306" or "[::1]:3306", as the dial failures name an address.
std::string endpointText(const sockaddr* address);

// The Timeout of a wait that ran out: "<operation> tcp <address>: i/o timeout", the
// operation being dial, read or write.
Status ioTimeout(const char* operation, const std::string& peer);

}  // namespace mysql::detail
