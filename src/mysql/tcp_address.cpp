// Splitting "host:port" and checking the port, before any socket call.
#include "mysql/tcp_address.h"

#include <string>

#include "mysql/tcp_transport.h"

namespace mysql {

bool portInRange(std::string_view port) {
  if (!port.empty() && port[0] == '+') port.remove_prefix(1);
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return true;
  size_t first = port.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  port.remove_prefix(first);
  return port.size() < 5 || (port.size() == 5 && port <= "65535");
}

bool splitHostPort(const std::string& address, std::string* host, std::string* port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos || close + 1 != colon) return false;
    *host = address.substr(1, close - 1);
  } else {
    *host = address.substr(0, colon);
    if (host->find(':') != std::string::npos) return false;
  }
  if (host->find_first_of("[]") != std::string::npos) return false;
  *port = address.substr(colon + 1);
  return port->find_first_of("[]") == std::string::npos;
}

}  // namespace mysql
