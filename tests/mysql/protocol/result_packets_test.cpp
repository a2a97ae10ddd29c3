// The OK, ERR and EOF packets.
#include "mysql/protocol/result_packets.h"

#include <gtest/gtest.h>

#include <string>

#include "mysql/text/errors.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;
using mysql::Kind;

TEST(ResultPackets, OkErrAndEof) {
  mysql::Result<mysql::detail::OkPacket> ok = mysql::detail::parseOk(t::ok(0x000A, 300));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->affectedRows, 300u);
  EXPECT_EQ(ok->status, 0x000A);
  ok = mysql::detail::parseOk(std::string("\x00\xFC\x01", 3));
  ASSERT_FALSE(ok.ok());
  EXPECT_EQ(ok.status().text(), mysql::detail::errors::kMalformed);

  mysql::Status withState = mysql::detail::errorPacketStatus(t::err(1064, "42000", "syntax"));
  EXPECT_EQ(withState.text(), "Error 1064 (42000): syntax");
  EXPECT_EQ(withState.kind(), Kind::ServerError);
  EXPECT_EQ(withState.number(), 1064);
  EXPECT_EQ(withState.sqlState(), "42000");
  mysql::Status noState = mysql::detail::errorPacketStatus(t::err(2000, "", "no state"));
  EXPECT_EQ(noState.text(), "Error 2000: no state");
  EXPECT_EQ(noState.number(), 2000);
  EXPECT_EQ(noState.sqlState(), "");
  mysql::Status cut = mysql::detail::errorPacketStatus("\xFF\x01");
  EXPECT_EQ(cut.text(), mysql::detail::errors::kMalformed);
  EXPECT_EQ(cut.kind(), Kind::Malformed);

  mysql::Result<mysql::detail::EofPacket> eof = mysql::detail::parseEof(t::eof(0x0008));
  ASSERT_TRUE(eof.ok());
  EXPECT_EQ(eof->status, 0x0008);
  // A bare 0xFE from an old server carries neither warnings nor status.
  eof = mysql::detail::parseEof("\xFE");
  ASSERT_TRUE(eof.ok());
  EXPECT_EQ(eof->status, 0);
  // 0xFE with 9 bytes or more is a row whose first value has an 8-byte length.
  eof = mysql::detail::parseEof(std::string("\xFE\x01\x00\x00\x00\x00\x00\x00\x00", 9));
  ASSERT_FALSE(eof.ok());
  EXPECT_EQ(eof.status().kind(), Kind::Malformed);
}

}  // namespace
