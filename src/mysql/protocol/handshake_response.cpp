// Builds the handshake response and the connection attributes.
#include "mysql/protocol/handshake_response.h"

#include "mysql/protocol/constants.h"
#include "mysql/protocol/wire.h"

namespace mysql::detail {

// Serialises the client's side of the login. Both builders take their flags from
// clientCapabilities, so the SSL request and the later response announce the same bits as long as
// the input is the same. The flags tell the server which optional fields to expect, so a condition
// changed here must also change in buildHandshakeResponse.
uint32_t clientCapabilities(const HandshakeInput& in) {
  uint32_t caps = cap::kBase;
  if (in.serverCapabilities & cap::kLongFlag) caps |= cap::kLongFlag;
  if (!in.database.empty()) caps |= cap::kConnectWithDb;
  // A length-encoded integer fits in a single byte only up to 250; an auth response of 251 bytes
  // needs the longer form, which this flag announces.
  if (in.authResponse.size() > 250) caps |= cap::kPluginAuthLenencData;
  if (in.ssl) caps |= cap::kSsl;
  return caps;
}

std::string buildSslRequest(const HandshakeInput& in) {
  std::string out;
  putU32(out, clientCapabilities(in));
  putU32(out, kMaxPacketSize);
  putU8(out, kCharsetUtf8mb4GeneralCi);
  out.append(kHandshakeFiller, '\0');
  return out;
}

std::string buildHandshakeResponse(const HandshakeInput& in) {
  const uint32_t caps = clientCapabilities(in);
  // The response opens with the same 32 bytes as the SSL request, with or without TLS.
  std::string out = buildSslRequest(in);
  putNulString(out, in.user);
  if (caps & cap::kPluginAuthLenencData) {
    putLenencString(out, in.authResponse);
  } else {
    putU8(out, static_cast<uint8_t>(in.authResponse.size()));
    out.append(in.authResponse);
  }
  if (!in.database.empty()) putNulString(out, in.database);
  putNulString(out, in.pluginName);
  // Attributes are collected separately because their total length in bytes must precede them.
  std::string attrs;
  for (const auto& [key, value] : in.attributes) {
    putLenencString(attrs, key);
    putLenencString(attrs, value);
  }
  putLenencString(out, attrs);
  return out;
}

std::vector<std::pair<std::string, std::string>> connectionAttributes(std::string_view clientName,
                                                                      const HostFacts& facts,
                                                                      std::string_view host) {
  std::vector<std::pair<std::string, std::string>> attrs;
  if (!clientName.empty()) attrs.emplace_back("_client_name", std::string(clientName));
  attrs.emplace_back("_os", facts.os);
  attrs.emplace_back("_platform", facts.platform);
  attrs.emplace_back("_pid", facts.pid);
  if (!host.empty()) attrs.emplace_back("_server_host", std::string(host));
  return attrs;
}

}  // namespace mysql::detail
