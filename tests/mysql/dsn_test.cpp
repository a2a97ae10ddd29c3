// Reading the data source name, and the failures that open reports before any connection.
#include "mysql/dsn/dsn.h"

#include <gtest/gtest.h>

#include "mysql/client.h"
#include "mysql/text/quote.h"

namespace {

struct Good {
  std::string dsn, user, password, address, database;
};

TEST(Dsn, SeparatorsFallWhereTheRulesSay) {
  const Good cases[] = {
      {"rp:pw@tcp(127.0.0.1:3306)/db", "rp", "pw", "127.0.0.1:3306", "db"},
      {"a:b:c@tcp(h:1)/d", "a", "b:c", "h:1", "d"},      // user with a colon
      {"u:p@:/x@tcp(h:1)/d", "u", "p@:/x", "h:1", "d"},  // password with @ : /
      {"u:@tcp(h:1)/", "u", "", "h:1", ""},              // empty password and db
      {"u:p@tcp(h:1)/my%20db", "u", "p", "h:1", "my db"},
      {"u:p@tcp(h:1)/a+b%2Fc", "u", "p", "h:1", "a+b/c"},  // "+" stays
      {"u:p@tcp([::1]:3306)/d", "u", "p", "[::1]:3306", "d"},
      {"u:p@tcp(::1:3306)/d", "u", "p", "[::1:3306]:3306", "d"},  // IPv6 without brackets
      {"u:p@tcp(localhost)/d", "u", "p", "localhost:3306", "d"},
  };
  for (const Good& c : cases) {
    mysql::Result<mysql::detail::DsnConfig> parsed = mysql::detail::parseDsn(c.dsn);
    ASSERT_TRUE(parsed.ok()) << c.dsn << ": " << parsed.status().text();
    const mysql::detail::DsnConfig& cfg = *parsed;
    EXPECT_EQ(cfg.user, c.user) << c.dsn;
    EXPECT_EQ(cfg.password, c.password) << c.dsn;
    EXPECT_EQ(cfg.net, "tcp") << c.dsn;
    EXPECT_EQ(cfg.address, c.address) << c.dsn;
    EXPECT_EQ(cfg.database, c.database) << c.dsn;
  }
}

TEST(Dsn, OptionsAfterTheDatabaseName) {
  mysql::Result<mysql::detail::DsnConfig> cfg = mysql::detail::parseDsn(
      "u:p@tcp(h:1)/my%20db?ssl-mode=VERIFY_CA&ssl-ca=%2Fetc%2Fca.pem&read-timeout=2s");
  ASSERT_TRUE(cfg.ok()) << cfg.status().text();
  EXPECT_EQ(cfg->database, "my db");
  EXPECT_EQ(cfg->options.sslMode, mysql::detail::SslMode::VerifyCa);
  EXPECT_EQ(cfg->options.tls.caFile, "/etc/ca.pem");
  EXPECT_EQ(cfg->options.readTimeout, std::chrono::seconds(2));
  mysql::Result<mysql::detail::DsnConfig> none = mysql::detail::parseDsn("u:p@tcp(h:1)/db?");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->options.usesTls());
  EXPECT_EQ(none->options.connectTimeout.count(), 0);
}

TEST(Dsn, FailuresAtOpen) {
  using mysql::Kind;
  struct Bad {
    std::string dsn, text;
    Kind kind = Kind::InvalidDsn;
  } cases[] = {
      {"u:p@tcp(h:1)/a/b", "invalid DSN: did you forget to escape a param value?"},
      {"u:p@tcp(h:1)/db%", "invalid dbname \"db%\": invalid URL escape \"%\""},
      {"u:p@tcp(h:1)/db%zz1", "invalid dbname \"db%zz1\": invalid URL escape \"%zz\""},
      {"u:p@tcp(h:1)/db%4", "invalid dbname \"db%4\": invalid URL escape \"%4\""},
      {"u:p@tcp(h:1)/a@tcp(b/c",
       "invalid DSN: network address not terminated (missing closing brace)"},
      // "@" in the server name: the credentials swallow "tcp(a".
      {"u:p@tcp(a@b:1)/d", "default addr for network 'b:1)' unknown", Kind::UnknownNetwork},
      // "@" in a database name that holds "/".
      {"u:p@tcp(h:1)/x@y/z", "default addr for network 'y' unknown", Kind::UnknownNetwork},
      {"u:p@tcp(h:1)/d?timeout=5", "invalid DSN: unknown option \"timeout\""},
      // A path in an option must escape its "/": the last "/" ends the address part.
      {"u:p@tcp(h:1)/d?ssl-mode=VERIFY_CA&ssl-ca=/etc/ca.pem",
       "invalid DSN: did you forget to escape a param value?"},
      // Options are read before the database name's escapes.
      {"u:p@tcp(h:1)/d%zz?ssl-ca=x",
       "invalid DSN: ssl-ca needs an ssl-mode that uses TLS "
       "(PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY)"},
      {"no slash", "invalid DSN: missing the slash separating the database name"},
  };
  for (const Bad& c : cases) {
    auto opened = mysql::Db::open("mysql", c.dsn);
    ASSERT_FALSE(opened.ok()) << c.dsn;
    EXPECT_EQ(opened.status().text(), c.text) << c.dsn;
    EXPECT_EQ(opened.status().kind(), c.kind) << c.dsn;
  }
}

TEST(Dsn, OnlyTheExactDriverNameIsServed) {
  auto wrongCase = mysql::Db::open("MySQL", "u:p@tcp(127.0.0.1:1)/d");
  ASSERT_FALSE(wrongCase.ok());
  EXPECT_EQ(wrongCase.status().text(), "sql: unknown driver \"MySQL\" (forgotten import?)");
  EXPECT_EQ(wrongCase.status().kind(), mysql::Kind::UnknownDriver);
  auto quoted = mysql::Db::open("my\"sql\n", "");
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.status().text(), "sql: unknown driver \"my\\\"sql\\n\" (forgotten import?)");
  // Opening connects to nothing: port 1 is never dialled here.
  EXPECT_TRUE(mysql::Db::open("mysql", "u:p@tcp(127.0.0.1:1)/d").ok());
}

// Refused before any socket is made; 70000 would otherwise land on port 4464.
TEST(Dial, PortAboveTheRangeIsRefusedNotWrapped) {
  for (const char* port : {"70000", "65536", "099999"}) {
    auto db = mysql::Db::open("mysql", std::string("u:p@tcp(127.0.0.1:") + port + ")/d");
    ASSERT_TRUE(db.ok()) << db.status().text();
    mysql::Status s = (*db)->execute("DO 1");
    EXPECT_EQ(s.text(), std::string("dial tcp: address 127.0.0.1:") + port + ": invalid port");
    EXPECT_EQ(s.kind(), mysql::Kind::DialFailed);
  }
}

TEST(Quote, EscapesWhatIsNotPrintable) {
  EXPECT_EQ(mysql::detail::quoted("a\\b\t\x01\x7f"), "\"a\\\\b\\t\\x01\\x7f\"");
  EXPECT_EQ(mysql::detail::quoted("\xC3\xA9"), "\"\xC3\xA9\"");  // é stays
  EXPECT_EQ(mysql::detail::quoted("\xC3"), "\"\\xc3\"");         // a lone lead byte does not
  const std::pair<std::string, std::string> cases[] = {
      {"\xC2\x85", "\"\\u0085\""},                       // a C1 control (next line)
      {"\xE2\x80\xA8", "\"\\u2028\""},                   // line separator
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},              // the euro sign shows
      {"\xC0\xAF", "\"\\xc0\\xaf\""},                    // an overlong "/"
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},           // a surrogate half
      {"\xF4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // past U+10FFFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mysql::detail::quoted(in), out) << out;
}

}  // namespace
