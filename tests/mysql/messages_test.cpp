// Each message of the protocol on its own: greeting, handshake response, OK/ERR/EOF, column
// definitions, text rows and the local-file refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "mysql/protocol/column_definition.h"
#include "mysql/protocol/constants.h"
#include "mysql/protocol/greeting.h"
#include "mysql/protocol/handshake_response.h"
#include "mysql/protocol/local_file.h"
#include "mysql/protocol/result_packets.h"
#include "mysql/protocol/text_row.h"
#include "mysql/system/host_facts.h"
#include "mysql/text/errors.h"
#include "support/hex.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;
using mysql::Field;
using mysql::Kind;
using testing_support::fromHex;

// Feeds payloads built by the t:: helpers to the protocol parsers and compares the fields or
// errors they return, and checks the handshake builders' output against expected bytes, flags and
// attributes. Parsers report through a Result, a Status or a bool, and broken input is expected to
// come back as the malformed error instead of partial data. The cases share no mutable state;
// recordedInput gives the byte comparison and the SSL case the same login, so their expected bytes
// belong together.
TEST(Greeting, ReadsScrambleCapabilitiesAndMethod) {
  mysql::Result<mysql::detail::Greeting> g =
      mysql::detail::parseGreeting(t::greeting("caching_sha2_password"));
  ASSERT_TRUE(g.ok()) << g.status().text();
  EXPECT_EQ(g->protocolVersion, 10);
  EXPECT_EQ(g->serverVersion, "10.11.6-test");
  // The protocol sends the scramble in two pieces, so equality here shows that they were joined in
  // order and that the trailing NUL was left out.
  EXPECT_EQ(g->scramble, t::kScramble);
  EXPECT_EQ(g->scramble.size(), mysql::detail::kScrambleLength);
  EXPECT_EQ(g->pluginName, "caching_sha2_password");
  // The capability word also arrives split, as two 16-bit halves; comparing the whole value
  // catches halves that are swapped or dropped.
  EXPECT_EQ(g->capabilities, t::serverCaps());
}

// Three greetings are refused for different reasons: version 9, a missing 4.1 capability bit, and
// an ERR packet sent in place of a greeting. The last must keep the server's own number and
// message, and because it has no SQL state the text shows no parentheses.
TEST(Greeting, RefusesOldServersAndReportsErrors) {
  struct Case {
    std::string payload;
    Kind kind;
    std::string text;
  } cases[] = {
      {t::greeting("x", t::serverCaps(), 9), Kind::UnsupportedServer,
       "unsupported protocol version 9. Version 10 or higher is required"},
      {t::greeting("x", t::serverCaps() & ~mysql::detail::cap::kProtocol41),
       Kind::UnsupportedServer, mysql::detail::errors::kOldProtocol},
      {t::err(1130, "", "Host 'x' is not allowed"), Kind::ServerError,
       "Error 1130: Host 'x' is not allowed"},
  };
  for (const Case& c : cases) {
    mysql::Result<mysql::detail::Greeting> g = mysql::detail::parseGreeting(c.payload);
    ASSERT_FALSE(g.ok()) << c.text;
    EXPECT_EQ(g.status().kind(), c.kind) << c.text;
    EXPECT_EQ(g.status().text(), c.text);
  }
  // Cut anywhere inside the fixed part: malformed, never an over-read.
  std::string full = t::greeting();
  // The version byte and the NUL-ended "10.11.6-test" fill bytes 0 to 13, and the connection id
  // fills 14 to 17. So the cuts leave the version alone (1), an unterminated string (5), half an
  // id (16), and a complete id with no scramble after it (18).
  for (size_t cut : {1u, 5u, 16u, 18u}) {
    mysql::Result<mysql::detail::Greeting> g = mysql::detail::parseGreeting(full.substr(0, cut));
    ASSERT_FALSE(g.ok()) << cut;
    EXPECT_EQ(g.status().text(), mysql::detail::errors::kMalformed) << cut;
    EXPECT_EQ(g.status().kind(), Kind::Malformed) << cut;
  }
}

// A login's answer to the greeting, as the recorded bytes below were made from.
mysql::detail::HandshakeInput recordedInput() {
  mysql::detail::HandshakeInput in;
  in.serverCapabilities = t::serverCaps();
  in.user = "rp";
  in.authResponse = "\x01\x02\x03";
  in.database = "db";
  in.pluginName = "mysql_native_password";
  // One pair encodes to ten bytes: 03 "_os" 05 "Linux". That is why the recorded attribute block
  // starts with 0a. Changing any input here means the recorded bytes must change too.
  in.attributes = {{"_os", "Linux"}};
  return in;
}

TEST(HandshakeResponse, MatchesRecordedBytes) {
  mysql::detail::HandshakeInput in = recordedInput();
  EXPECT_EQ(mysql::detail::buildHandshakeResponse(in),
            fromHex("8da21a00000000042d00000000000000000000000000000000000000000000007270000301"
                    "02036462006d7973716c5f6e61746976655f70617373776f7264000a035f6f73054c696e"
                    "7578"));
}

TEST(HandshakeResponse, CapabilitiesFollowTheInputs) {
  using namespace mysql::detail::cap;
  mysql::detail::HandshakeInput in;
  // With no database and an empty auth response, nothing is added to kBase. The long flag must not
  // be announced when the server did not offer it.
  in.serverCapabilities = kProtocol41;  // no long flag on offer
  EXPECT_EQ(mysql::detail::clientCapabilities(in), kBase);
  // 256 is one more than a single length byte can hold, so this response needs the length-encoded
  // form and its capability flag.
  std::string longResponse(256, 'r');
  in.authResponse = longResponse;
  in.database = "d";
  in.serverCapabilities = t::serverCaps();
  uint32_t caps = mysql::detail::clientCapabilities(in);
  // Each extra flag has its own cause: kLongFlag the server's offer, kConnectWithDb the database,
  // kPluginAuthLenencData the long response.
  EXPECT_EQ(caps, kBase | kLongFlag | kConnectWithDb | kPluginAuthLenencData);
  // None of these may be announced from these inputs. Leaving kDeprecateEof out matters to the
  // readers, since result sets then still end in EOF packets.
  for (uint32_t never : {kSsl, kMultiStatements, kFoundRows, kCompress, kDeprecateEof}) {
    EXPECT_EQ(caps & never, 0u);
  }
  // The long response is lenenc-coded: 0xFC 0x00 0x01 after the user's NUL.
  in.user = "u";
  std::string bytes = mysql::detail::buildHandshakeResponse(in);
  // The fixed head takes 32 bytes and "u" with its NUL takes 2, so the length starts at offset 34.
  // The expected string is given its size because it contains a NUL.
  EXPECT_EQ(bytes.substr(32 + 2, 3), std::string("\xFC\x00\x01", 3));
}

// The SSL request is the response's fixed head alone; both announce CLIENT_SSL.
TEST(HandshakeResponse, SslRequestIsTheHeadOfTheResponse) {
  mysql::detail::HandshakeInput in = recordedInput();
  in.ssl = true;
  std::string request = mysql::detail::buildSslRequest(in);
  ASSERT_EQ(request.size(), 32u);
  EXPECT_EQ(mysql::detail::buildHandshakeResponse(in).substr(0, 32), request);
  EXPECT_EQ(mysql::detail::clientCapabilities(in),
            mysql::detail::cap::kBase | mysql::detail::cap::kLongFlag |
                mysql::detail::cap::kConnectWithDb | mysql::detail::cap::kSsl);
  // Compared with the recorded 8da21a00, only the second byte differs: a2 becomes aa, the added
  // bit 0x08 being CLIENT_SSL (0x800) in little-endian order.
  EXPECT_EQ(request.substr(0, 4), fromHex("8daa1a00"));
}

TEST(HandshakeResponse, AttributesNameClientSystemAndHost) {
  const mysql::detail::HostFacts facts{"SomeOS", "riscv64", "777"};
  using Attr = std::pair<std::string, std::string>;
  // Vectors compare element by element, so the order of the attributes is checked along with their
  // values.
  const std::vector<Attr> expected = {{"_client_name", "rowprobe-mysql"},
                                      {"_os", "SomeOS"},
                                      {"_platform", "riscv64"},
                                      {"_pid", "777"},
                                      {"_server_host", "db.example"}};
  EXPECT_EQ(mysql::detail::connectionAttributes("rowprobe-mysql", facts, "db.example"), expected);
  // An empty host drops the last pair, _server_host, instead of sending it with an empty value.
  EXPECT_EQ(mysql::detail::connectionAttributes("rowprobe-mysql", facts, ""),
            std::vector<Attr>(expected.begin(), expected.end() - 1));
  // Without a name from the program the attribute is left out.
  EXPECT_EQ(mysql::detail::connectionAttributes("", facts, ""),
            std::vector<Attr>(expected.begin() + 1, expected.end() - 1));
}

TEST(ResultPackets, OkErrAndEof) {
  // 300 is too large for a one-byte length-encoded integer, so the count travels as FC 2C 01 and
  // the status is read after it.
  mysql::Result<mysql::detail::OkPacket> ok = mysql::detail::parseOk(t::ok(0x000A, 300));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->affectedRows, 300u);
  EXPECT_EQ(ok->status, 0x000A);
  // FC announces two more bytes but only one follows, so the affected-row count is cut short.
  ok = mysql::detail::parseOk(std::string("\x00\xFC\x01", 3));
  ASSERT_FALSE(ok.ok());
  EXPECT_EQ(ok.status().text(), mysql::detail::errors::kMalformed);

  mysql::Status withState = mysql::detail::errorPacketStatus(t::err(1064, "42000", "syntax"));
  EXPECT_EQ(withState.text(), "Error 1064 (42000): syntax");
  EXPECT_EQ(withState.kind(), Kind::ServerError);
  EXPECT_EQ(withState.number(), 1064);
  EXPECT_EQ(withState.sqlState(), "42000");
  // An ERR packet without a state still yields number and message; the state stays empty and the
  // parentheses disappear from the text.
  mysql::Status noState = mysql::detail::errorPacketStatus(t::err(2000, "", "no state"));
  EXPECT_EQ(noState.text(), "Error 2000: no state");
  EXPECT_EQ(noState.number(), 2000);
  EXPECT_EQ(noState.sqlState(), "");
  // The header is followed by only half of the two-byte error number, so the result is Malformed
  // and not a ServerError with a made-up number.
  mysql::Status cut = mysql::detail::errorPacketStatus("\xFF\x01");
  EXPECT_EQ(cut.text(), mysql::detail::errors::kMalformed);
  EXPECT_EQ(cut.kind(), Kind::Malformed);

  uint16_t status = 0;
  // The return value says whether the payload is an EOF packet; the status flags come back through
  // the pointer.
  EXPECT_TRUE(mysql::detail::parseEof(t::eof(0x0008), &status));
  EXPECT_EQ(status, 0x0008);
  // 0xFE with 9 bytes or more is a row whose first value has an 8-byte length.
  EXPECT_FALSE(
      mysql::detail::parseEof(std::string("\xFE\x01\x00\x00\x00\x00\x00\x00\x00", 9), &status));
}

TEST(ColumnDefinition, ReadsNameTypeFlagsAndRejectsShortOnes) {
  mysql::Result<mysql::ColumnInfo> c =
      mysql::detail::parseColumnDefinition(t::columnDef("total", 8, 0x20));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->name, "total");
  EXPECT_EQ(c->type, mysql::ColumnType::LongLong);
  EXPECT_EQ(c->flags, 0x20);
  EXPECT_TRUE(c->isUnsigned());
  std::string def = t::columnDef("total", 8, 0x20);
  // The cuts leave nothing, a few bytes at the start, and a definition whose last seven bytes are
  // gone. Type and flags lie in that tail, so they must not be reported from a short packet.
  for (size_t cut : {size_t{0}, size_t{3}, def.size() - 7}) {
    c = mysql::detail::parseColumnDefinition(def.substr(0, cut));
    ASSERT_FALSE(c.ok()) << cut;
    EXPECT_EQ(c.status().text(), mysql::detail::errors::kMalformed) << cut;
  }
}

TEST(TextRow, ParsesInPlace) {
  // 300 bytes force a multi-byte length prefix, so the last field also checks that the value
  // starts after the whole prefix.
  std::string big(300, 'b');
  std::string payload = t::row({std::string("1"), std::nullopt, std::string(""), big});
  std::array<Field, 4> f;
  ASSERT_TRUE(mysql::detail::parseTextRow(payload, f).ok());
  EXPECT_EQ(f[0].view(), "1");
  EXPECT_TRUE(f[1].isNull);
  // NULL and the empty string are different values: both carry no bytes, and only isNull tells
  // them apart.
  EXPECT_FALSE(f[2].isNull);
  EXPECT_EQ(f[2].size, 0u);
  EXPECT_EQ(f[3].view(), big);
  EXPECT_GE(f[3].data, payload.data());  // a view into the packet, not a copy
  EXPECT_LT(f[3].data, payload.data() + payload.size());
}

TEST(TextRow, InconsistentRowsAreMalformed) {
  // The literal "\x05" stands apart from "ab" because a hex escape would otherwise swallow the
  // letters a and b. In the huge-length case the length is 2^64-1, which would wrap if it were
  // added to an offset before the bounds check.
  struct Case {
    std::string payload;
    size_t columns;
    const char* what;
  } cases[] = {
      {t::row({std::string("1")}), 2, "fewer values than columns"},
      {t::row({std::string("1"), std::string("2")}), 1, "more values than columns"},
      {std::string("\x05"
                   "ab"),
       1, "value cut short"},
      {std::string("\xFC\x10"), 1, "length cut short"},
      {std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), 1, "huge length"},
      {std::string("\xFF"), 1, "0xFF is no length"},
  };
  for (const Case& c : cases) {
    // The number of fields passed in is the number of columns expected, so a row must fill them
    // exactly and leave no bytes over.
    std::vector<Field> fields(c.columns);
    mysql::Status s = mysql::detail::parseTextRow(c.payload, fields);
    EXPECT_EQ(s.kind(), Kind::Malformed) << c.what;
    EXPECT_EQ(s.text(), mysql::detail::errors::kMalformed) << c.what;
  }
}

// A name counts as a reader only if its first "Reader::" stands at the start or right after a
// slash: "/srv/Reader::in" does, "aReader::in" does not. Surrounding quotes are stripped from file
// names, even doubled ones, while a reader's name keeps them.
TEST(LocalFile, RefusalTexts) {
  struct Case {
    std::string name, text;
  } cases[] = {
      {"data.csv", "local file 'data.csv' is not registered"},
      {"\"\"/tmp/x.csv\"", "local file '/tmp/x.csv' is not registered"},
      {"Reader::mine", "reader 'mine' is not registered"},
      {"/srv/Reader::in", "reader 'in' is not registered"},
      {"aReader::in", "local file 'aReader::in' is not registered"},
      // Only the first "Reader::" counts, and it is looked for before quotes are stripped.
      {"a/bReader::c/Reader::d", "local file 'a/bReader::c/Reader::d' is not registered"},
      {"\"Reader::q\"", "local file 'Reader::q' is not registered"},
      {"/x/Reader::\"q\"", "reader '\"q\"' is not registered"},
      {"", "local file '' is not registered"},
  };
  for (const Case& c : cases) EXPECT_EQ(mysql::detail::localFileRefusal(c.name), c.text) << c.name;
}

}  // namespace
