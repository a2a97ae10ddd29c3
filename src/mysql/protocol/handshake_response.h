// The client's answer to the greeting.
// Layout: capabilities(4), max packet(4), charset(1), 23 zero bytes, user NUL, auth response
// (1-byte length, or lenenc when longer than 250 bytes), [database NUL], method name NUL,
// attributes (lenenc total length, then lenenc key and value strings).
// Before TLS the client sends an SSL request: the first 32 bytes of that layout alone, with
// CLIENT_SSL among the capabilities; the full response then follows inside TLS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mysql/system/host_facts.h"

namespace mysql::detail {

struct HandshakeInput {
  uint32_t serverCapabilities = 0;
  std::string_view user;
  std::string_view authResponse;
  std::string_view database;
  std::string_view pluginName;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool ssl = false;  // the session is encrypted: CLIENT_SSL is announced
};

uint32_t clientCapabilities(const HandshakeInput& in);
std::string buildHandshakeResponse(const HandshakeInput& in);
// The SSL request, with the same capabilities as the response that follows it.
std::string buildSslRequest(const HandshakeInput& in);

// _client_name (when not empty), _os, _platform, _pid and (when not empty) _server_host.
std::vector<std::pair<std::string, std::string>> connectionAttributes(std::string_view clientName,
                                                                      const HostFacts& facts,
                                                                      std::string_view host);

}  // namespace mysql::detail
