// OK, ERR and EOF packets.
#include "mysql/protocol/result_packets.h"

#include <string>

#include "mysql/protocol/constants.h"
#include "mysql/protocol/wire.h"

namespace mysql::detail {

// Recognises and decodes OK, ERR and EOF packets. The tests look at the first byte, and for EOF
// also at the size. parseOk and errorPacketStatus skip that byte unchecked, so the caller must
// know the packet kind beforehand, while parseEof tests it itself.
bool isOk(std::string_view p) {
  return !p.empty() && static_cast<uint8_t>(p[0]) == kOkMarker;
}
bool isErr(std::string_view p) {
  return !p.empty() && static_cast<uint8_t>(p[0]) == kErrMarker;
}
// A row may also start with 0xFE, as the prefix of an 8-byte length, but is then at least 9 bytes
// long; the size tells them apart.
bool isEof(std::string_view p) {
  return !p.empty() && static_cast<uint8_t>(p[0]) == kEofMarker && p.size() < kEofMaxSize;
}

Result<OkPacket> parseOk(std::string_view payload) {
  ByteReader r(payload);
  r.skip(1);
  OkPacket ok;
  if (!r.lenenc(&ok.affectedRows) || !r.lenenc(&ok.insertId)) return malformed();
  ok.status = r.u16();
  ok.warnings = r.u16();
  if (!r.ok()) return malformed();
  return ok;
}

// When it returns false, *status is left untouched.
bool parseEof(std::string_view payload, uint16_t* status) {
  if (!isEof(payload)) return false;
  ByteReader r(payload);
  r.skip(1);
  r.u16();
  uint16_t s = r.u16();
  *status = r.ok() ? s : 0;  // a bare 0xFE from old servers carries no status
  return true;
}

Status errorPacketStatus(std::string_view payload) {
  ByteReader r(payload);
  r.skip(1);
  uint16_t code = r.u16();
  if (!r.ok()) return malformed();
  std::string_view rest = r.rest();
  // "#42000Bad" gives state 42000 and text "Bad"; without the '#' and five more bytes, the whole
  // rest is taken as text.
  if (!rest.empty() && rest[0] == '#' && rest.size() >= 6) {
    std::string state(rest.substr(1, 5));
    return Status::server(code, state,
                          formatText(errors::kServerError, unsigned{code}, state.c_str()) +
                              std::string(rest.substr(6)));
  }
  return Status::server(
      code, {}, formatText(errors::kServerErrorNoState, unsigned{code}) + std::string(rest));
}

}  // namespace mysql::detail
