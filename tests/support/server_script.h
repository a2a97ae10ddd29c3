// Builders of server-side packets for the byte-level tests: what a server would send,
// assembled by hand so each test shows the bytes it feeds in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mysql/protocol/constants.h"
#include "mysql/protocol/wire.h"

namespace mysql_test {

// A framed packet: 3-byte length, sequence, payload.
inline std::string packet(uint8_t seq, std::string_view payload) {
  std::string out;
  // The payload goes out as one packet and is never split, so its size must fit in 24 bits.
  mysql::detail::putU24(out, static_cast<uint32_t>(payload.size()));
  mysql::detail::putU8(out, seq);
  out.append(payload);
  return out;
}

inline const std::string kScramble = "abcdefghijklmnopqrst";  // 20 bytes

// The default flags of greeting(). kDeprecateEof is offered here, yet resultSet() ends its parts
// with EOF packets, which suits a client that does not take that flag up.
inline uint32_t serverCaps() {
  using namespace mysql::detail::cap;
  return kLongPassword | kFoundRows | kLongFlag | kConnectWithDb | kProtocol41 | kTransactions |
         kSecureConnection | kMultiResults | kPluginAuth | kConnectAttrs | kPluginAuthLenencData |
         kMultiStatements | kDeprecateEof | kSsl;
}

inline std::string greeting(std::string_view plugin = "mysql_native_password",
                            uint32_t caps = serverCaps(), uint8_t version = 10,
                            const std::string& scramble = kScramble) {
  std::string p;
  mysql::detail::putU8(p, version);
  mysql::detail::putNulString(p, "10.11.6-test");
  mysql::detail::putU32(p, 42);
  // The scramble travels in two pieces: 8 bytes here and the rest after the ten reserved bytes, so
  // 20 bytes go as 8 and 12. One shorter than 8 bytes makes the later substr throw.
  p.append(scramble.substr(0, 8));
  mysql::detail::putU8(p, 0);
  // The capability flags are split as well: 0x01020304 sends 0x0304 here and 0x0102 further down.
  mysql::detail::putU16(p, static_cast<uint16_t>(caps & 0xFFFF));
  mysql::detail::putU8(p, 45);
  mysql::detail::putU16(p, 2);
  mysql::detail::putU16(p, static_cast<uint16_t>(caps >> 16));
  // Counts the zero byte that ends the second piece, so a 20-byte scramble is announced as 21.
  mysql::detail::putU8(p, static_cast<uint8_t>(scramble.size() + 1));
  p.append(10, '\0');
  p.append(scramble.substr(8));
  mysql::detail::putU8(p, 0);
  mysql::detail::putNulString(p, plugin);
  return p;
}

inline std::string ok(uint16_t status = 2, uint64_t affected = 0) {
  // Header byte, affected rows, insert id, status, warnings: 7 bytes with the default arguments.
  std::string p(1, '\0');
  mysql::detail::putLenenc(p, affected);
  mysql::detail::putLenenc(p, 0);
  mysql::detail::putU16(p, status);
  mysql::detail::putU16(p, 0);
  return p;
}

inline std::string eof(uint16_t status = 2) {
  std::string p(1, static_cast<char>(0xFE));
  // Warnings come before the status here, the reverse of ok(). The payload is always 5 bytes, and
  // that shortness tells it from a row that starts with 0xFE.
  mysql::detail::putU16(p, 0);
  mysql::detail::putU16(p, status);
  return p;
}

inline std::string err(uint16_t code, std::string_view state, std::string_view message) {
  std::string p(1, static_cast<char>(0xFF));
  mysql::detail::putU16(p, code);
  // An empty state drops the marker too, giving the short form where the message follows the code
  // directly. A state that is given is not checked or padded.
  if (!state.empty()) {
    p += '#';
    p.append(state);
  }
  p.append(message);
  return p;
}

inline std::string columnDef(std::string_view name, uint8_t type = 253, uint16_t flags = 0) {
  std::string p;
  for (std::string_view s : {"def", "db", "t", "t"}) mysql::detail::putLenencString(p, s);
  mysql::detail::putLenencString(p, name);
  mysql::detail::putLenencString(p, name);
  // The length of the fixed fields that follow: 2 + 4 + 1 + 2 + 1 + 2 = 12 bytes. Adding or
  // resizing one means changing this value.
  mysql::detail::putLenenc(p, 0x0c);
  mysql::detail::putU16(p, 45);
  mysql::detail::putU32(p, 64);
  mysql::detail::putU8(p, type);
  mysql::detail::putU16(p, flags);
  mysql::detail::putU8(p, 0);
  mysql::detail::putU16(p, 0);
  return p;
}

inline std::string row(const std::vector<std::optional<std::string>>& values) {
  std::string p;
  for (const auto& v : values) {
    if (v) {
      mysql::detail::putLenencString(p, *v);
    } else {
      // NULL is this single byte with no length or data, while an empty string is written as
      // length 0, so the two stay distinct.
      mysql::detail::putU8(p, 0xFB);
    }
  }
  return p;
}

// A whole result set answering a command: count, definitions, EOF, rows, EOF.
inline std::string resultSet(const std::vector<std::string>& names,
                             const std::vector<std::vector<std::optional<std::string>>>& rows,
                             uint16_t finalStatus = 2, uint8_t firstSeq = 1) {
  // One sequence runs through the whole answer: with two columns, one row and firstSeq 1, the
  // count is 1, the definitions 2 and 3, EOF 4, the row 5 and the last EOF 6. After 255 it wraps
  // to 0.
  uint8_t seq = firstSeq;
  std::string count;
  mysql::detail::putLenenc(count, names.size());
  std::string out = packet(seq++, count);
  for (const auto& n : names) out += packet(seq++, columnDef(n));
  out += packet(seq++, eof());
  for (const auto& r : rows) out += packet(seq++, row(r));
  // Only this closing EOF carries finalStatus; the one after the definitions keeps the default.
  out += packet(seq++, eof(finalStatus));
  return out;
}

}  // namespace mysql_test
