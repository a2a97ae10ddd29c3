// Reads the server's greeting.
#include "mysql/protocol/greeting.h"

#include "mysql/protocol/constants.h"
#include "mysql/protocol/result_packets.h"
#include "mysql/protocol/wire.h"

namespace mysql::detail {

// Decodes the server's first packet in wire order; the reads share one ByteReader, so their order
// must not change. The error marker is tested first, because 0xFF read as a version would pass the
// minimum check.
Result<Greeting> parseGreeting(std::string_view payload) {
  if (!payload.empty() && static_cast<uint8_t>(payload[0]) == kErrMarker) {
    return errorPacketStatus(payload);
  }
  ByteReader r(payload);
  Greeting g;
  g.protocolVersion = r.u8();
  if (!r.ok()) return malformed();
  if (g.protocolVersion < kMinProtocolVersion) {
    return Status::failure(
        Kind::UnsupportedServer,
        formatText(errors::kProtocolVersion, g.protocolVersion, kMinProtocolVersion));
  }
  g.serverVersion = r.nulString();
  g.connectionId = r.u32();
  g.scramble = r.bytes(8);
  r.skip(1);
  g.capabilities = r.u16();
  if (!r.ok()) return malformed();
  if ((g.capabilities & cap::kProtocol41) == 0) {
    return Status::failure(Kind::UnsupportedServer, errors::kOldProtocol);
  }
  // A short greeting may end after the low capability bits; the scramble then has 8 bytes and
  // pluginName stays empty.
  if (r.atEnd()) return g;

  r.skip(1 + 2);  // charset, status
  g.capabilities |= static_cast<uint32_t>(r.u16()) << 16;
  uint8_t scrambleLength = r.u8();
  r.skip(10);
  if (!r.ok()) return malformed();
  if (g.capabilities & cap::kSecureConnection) {
    // A length of 21 or less reads 13 bytes; less the closing NUL that is 12, or 20 with the first
    // 8. The min below accepts a packet that ends sooner.
    size_t part2 = scrambleLength > 8 + 13 ? scrambleLength - 8u : 13u;
    std::string_view rest = r.bytes(std::min(part2, r.remaining()));
    if (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
    g.scramble.append(rest);
  }
  if (g.capabilities & cap::kPluginAuth) {
    std::string_view name = r.rest();
    size_t nul = name.find('\0');
    // Some servers leave out the final NUL.
    g.pluginName = name.substr(0, nul);
  }
  return g;
}

}  // namespace mysql::detail
