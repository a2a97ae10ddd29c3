// The server's short answers: OK, ERR and EOF packets.
// OK:  0x00, affected rows(lenenc), last insert id(lenenc), status(2), warnings(2), info.
// ERR: 0xFF, code(2), ["#" SQLSTATE(5)], message.
// EOF: 0xFE, warnings(2), status(2); always shorter than 9 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "mysql/text/errors.h"

namespace mysql::detail {

struct OkPacket {
  uint64_t affectedRows = 0;
  uint64_t insertId = 0;
  uint16_t status = 0;
  uint16_t warnings = 0;
};

bool isOk(std::string_view payload);
bool isErr(std::string_view payload);
bool isEof(std::string_view payload);

Result<OkPacket> parseOk(std::string_view payload);
// Status of an EOF packet; false when it is not one.
bool parseEof(std::string_view payload, uint16_t* status);
// The failure an ERR packet carries (ServerError): "Error %d (%s): %s", or "Error %d: %s"
// without SQLSTATE; Malformed when the packet is too short for its code.
Status errorPacketStatus(std::string_view payload);

}  // namespace mysql::detail
