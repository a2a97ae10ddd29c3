// The handshake response and SSL request against recorded bytes, their capabilities and the
// connection attributes.
#include "mysql/protocol/handshake_response.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mysql/protocol/constants.h"
#include "mysql/system/host_facts.h"
#include "support/hex.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;
using testing_support::fromHex;

// Checks the client's side of the login: how a HandshakeInput becomes capability flags, the full
// response and the shorter SSL request. This function supplies the input shared by the
// recorded-bytes and SSL tests, while the capability test fills its own so that flags can be tied
// to single fields. Connection attributes are tested apart from fixed host facts, so their result
// does not depend on the machine running the tests.
mysql::detail::HandshakeInput recordedInput() {
  mysql::detail::HandshakeInput in;
  in.serverCapabilities = t::serverCaps();
  in.user = "rp";
  in.authResponse = "\x01\x02\x03";
  in.database = "db";
  in.pluginName = "mysql_native_password";
  in.attributes = {{"_os", "Linux"}};
  return in;
}

// The end of the recorded bytes shows how attributes are coded: 0x0a is the total of 10 bytes,
// made up of 0x03 with "_os" (4 bytes) and 0x05 with "Linux" (6 bytes).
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
  in.serverCapabilities = kProtocol41;  // no long flag on offer
  EXPECT_EQ(mysql::detail::clientCapabilities(in), kBase);
  // A length of 256 no longer fits in one byte, so kPluginAuthLenencData must appear; the
  // three-byte response of recordedInput() does without it.
  std::string longResponse(256, 'r');
  in.authResponse = longResponse;
  in.database = "d";
  in.serverCapabilities = t::serverCaps();
  uint32_t caps = mysql::detail::clientCapabilities(in);
  EXPECT_EQ(caps, kBase | kLongFlag | kConnectWithDb | kPluginAuthLenencData);
  // kSsl is absent because in.ssl was not set here; the SSL test below turns it on.
  for (uint32_t never : {kSsl, kMultiStatements, kFoundRows, kCompress, kDeprecateEof}) {
    EXPECT_EQ(caps & never, 0u);
  }
  // The long response is lenenc-coded: 0xFC 0x00 0x01 after the user's NUL.
  in.user = "u";
  std::string bytes = mysql::detail::buildHandshakeResponse(in);
  // The offset skips the 32-byte fixed head, then "u" and its NUL. The explicit count of 3 is
  // needed because the literal contains a zero byte, where a plain C string would end.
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
  // Read as little-endian this is 0x001aaa8d, against 0x001aa28d in the recorded response without
  // SSL; the difference is the single bit 0x0800, CLIENT_SSL.
  EXPECT_EQ(request.substr(0, 4), fromHex("8daa1a00"));
}

TEST(HandshakeResponse, AttributesNameClientSystemAndHost) {
  const mysql::detail::HostFacts facts{"SomeOS", "riscv64", "777"};
  using Attr = std::pair<std::string, std::string>;
  // The vectors are compared in order, so the sequence counts too. The shorter expectations below
  // are ranges of this one: they rely on the host being last and the client name first.
  const std::vector<Attr> expected = {{"_client_name", "rowprobe-mysql"},
                                      {"_os", "SomeOS"},
                                      {"_platform", "riscv64"},
                                      {"_pid", "777"},
                                      {"_server_host", "db.example"}};
  EXPECT_EQ(mysql::detail::connectionAttributes("rowprobe-mysql", facts, "db.example"), expected);
  EXPECT_EQ(mysql::detail::connectionAttributes("rowprobe-mysql", facts, ""),
            std::vector<Attr>(expected.begin(), expected.end() - 1));
  // Without a name from the program the attribute is left out.
  EXPECT_EQ(mysql::detail::connectionAttributes("", facts, ""),
            std::vector<Attr>(expected.begin() + 1, expected.end() - 1));
}

}  // namespace
