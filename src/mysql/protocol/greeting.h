// The server's first packet (protocol version 10 handshake), or an error in its place.
// Layout: version(1) server-version NUL, connection id(4), scramble part 1(8), filler(1),
// capabilities low(2), [charset(1), status(2), capabilities high(2), scramble length(1),
// reserved(10), scramble part 2 (max(13, length-8), NUL-ended), method name NUL].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mysql/text/errors.h"

namespace mysql::detail {

struct Greeting {
  uint8_t protocolVersion = 0;
  std::string serverVersion;
  uint32_t connectionId = 0;
  uint32_t capabilities = 0;
  std::string scramble;    // without the trailing NUL
  std::string pluginName;  // empty when the server named none
};

// The greeting, or the error packet sent in its place, Malformed or UnsupportedServer.
Result<Greeting> parseGreeting(std::string_view payload);

}  // namespace mysql::detail
