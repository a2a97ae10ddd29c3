// OK, ERR and EOF packets: each reader takes any payload without reading past it, and the
// failure an ERR packet carries always reads as an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mysql/protocol/result_packets.h"
#include "mysql/text/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  int kinds = mysql::isOk(payload) + mysql::isErr(payload) + mysql::isEof(payload);
  if (kinds > 1) std::abort();

  (void)mysql::detail::parseOk(payload);
  uint16_t status = 0;
  if (mysql::detail::parseEof(payload, &status) != mysql::isEof(payload)) std::abort();

  mysql::Status s = mysql::detail::errorPacketStatus(payload);
  if (s.ok()) std::abort();
  if (s.kind() == mysql::Kind::Malformed
          ? s.text() != mysql::detail::errors::kMalformed
          : s.kind() != mysql::Kind::ServerError || s.text().rfind("Error ", 0) != 0)
    std::abort();
  return 0;
}
