// The server's greeting: its fields, old servers refused, an error in its place.
#include "mysql/protocol/greeting.h"

#include <gtest/gtest.h>

#include <string>

#include "mysql/protocol/constants.h"
#include "mysql/text/errors.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;
using mysql::Kind;

// Greeting payloads from the script helper go through parseGreeting(), which gives either the
// filled fields or a status with a kind and a text. The tests cover a complete greeting, servers
// refused for their version or capabilities, an error packet in the greeting's place, and payloads
// that end too early.
TEST(Greeting, ReadsScrambleCapabilitiesAndMethod) {
  mysql::Result<mysql::detail::Greeting> g =
      mysql::detail::parseGreeting(t::greeting("caching_sha2_password"));
  ASSERT_TRUE(g.ok()) << g.status().text();
  EXPECT_EQ(g->protocolVersion, 10);
  EXPECT_EQ(g->serverVersion, "10.11.6-test");
  EXPECT_EQ(g->scramble, t::kScramble);
  // The protocol sends the scramble in two pieces with other fields between them, so the full
  // length shows that both were joined.
  EXPECT_EQ(g->scramble.size(), mysql::detail::kScrambleLength);
  EXPECT_EQ(g->pluginName, "caching_sha2_password");
  EXPECT_EQ(g->capabilities, t::serverCaps());
}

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
  // With the version text "10.11.6-test", 1 leaves only the protocol byte, 5 ends inside the
  // version text before its NUL, 16 splits the four-byte connection id at offsets 14 to 17, and 18
  // stops just before the scramble.
  for (size_t cut : {1u, 5u, 16u, 18u}) {
    mysql::Result<mysql::detail::Greeting> g = mysql::detail::parseGreeting(full.substr(0, cut));
    ASSERT_FALSE(g.ok()) << cut;
    EXPECT_EQ(g.status().text(), mysql::detail::errors::kMalformed) << cut;
    EXPECT_EQ(g.status().kind(), Kind::Malformed) << cut;
  }
}

// A login's answer to the greeting, as the recorded bytes below were made from.

}  // namespace
