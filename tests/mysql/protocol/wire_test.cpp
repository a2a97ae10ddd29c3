// Bounded byte reading: every encoding, and never a byte past the end.
#include "mysql/protocol/wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mysql::detail::ByteReader;

// Values written by the put functions are read back in the same order by ByteReader, and damaged
// input is then read directly. A failed read is recorded in the reader, so callers ask ok() after
// reading.
TEST(ByteReader, ReadsEveryEncodingAndNeverPastTheEnd) {
  std::string data;
  mysql::detail::putU16(data, 0x1234);
  // These values sit on both sides of the encoding limits: 250 is the last one-byte length, 251
  // needs the two-byte form, 70000 is above 65535 and needs three bytes, and 2^40 needs eight.
  mysql::detail::putLenenc(data, 250);
  mysql::detail::putLenenc(data, 251);
  mysql::detail::putLenenc(data, 70000);
  mysql::detail::putLenenc(data, 1ull << 40);
  mysql::detail::putNulString(data, "name");
  mysql::detail::putLenencString(data, "abc");
  ByteReader r(data);
  EXPECT_EQ(r.u16(), 0x1234);
  for (uint64_t want : {250ull, 251ull, 70000ull, 1ull << 40}) EXPECT_EQ(r.lenenc(), want);
  EXPECT_EQ(r.nulString(), "name");
  EXPECT_EQ(r.lenencString(), "abc");
  EXPECT_TRUE(r.atEnd());
  r.u8();
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, ShortOrInconsistentInputFails) {
  struct Case {
    std::string bytes;
    const char* what;
  } cases[] = {
      {"\xFC\x01", "two-byte length cut short"},
      {"\xFE\x01\x02\x03", "eight-byte length cut short"},
      {"\x05"
       "abc",
       "string longer than the input"},
      {std::string("\xFD\xFF\xFF\xFF", 4) + "x", "huge length, one byte present"},
      {"\xFF", "0xFF is no length"},
      {"\xFB", "0xFB (null) is no length outside a text row"},
      {"noterminator", "NUL string without NUL"},
  };
  for (const Case& c : cases) {
    ByteReader r(c.bytes);
    // The description also selects the read: only a text containing "NUL" in capitals goes to
    // nulString(). The 0xFB case says "null" in lower case and so stays with lenencString().
    if (std::string_view(c.what).find("NUL") != std::string_view::npos) {
      r.nulString();
    } else {
      r.lenencString();
    }
    EXPECT_FALSE(r.ok()) << c.what;
    // A failure also gives up the unread bytes: the 0xFD case claims 16777215 bytes, has one, and
    // still ends with none remaining.
    EXPECT_EQ(r.remaining(), 0u) << c.what;
  }
}

}  // namespace
