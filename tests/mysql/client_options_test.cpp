// Reading the client options after "?": each option's values, durations, and the texts of
// every option text that is refused before any connection.
#include "mysql/dsn/client_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using mysql::detail::ClientOptions;
using mysql::detail::SslMode;
using Verify = mysql::detail::TlsSettings::Verify;

TEST(ClientOptions, NoneGiveTodaysBehaviour) {
  // Empty pieces between "&" signs are passed over, so these texts all mean no options.
  for (const char* text : {"", "&", "&&"}) {
    mysql::Result<ClientOptions> o = mysql::detail::parseClientOptions(text);
    ASSERT_TRUE(o.ok()) << o.status().text();
    EXPECT_EQ(o->sslMode, SslMode::Disabled);
    EXPECT_FALSE(o->usesTls());
    // Zero stands for no time-out.
    EXPECT_EQ(o->connectTimeout, 0ms);
    EXPECT_EQ(o->readTimeout, 0ms);
    EXPECT_EQ(o->writeTimeout, 0ms);
  }
}

TEST(ClientOptions, ValuesAreReadAndDecoded) {
  // Covers a mode in lower case, percent escapes in file names, and durations with a whole number,
  // a fraction and a millisecond unit.
  mysql::Result<ClientOptions> o = mysql::detail::parseClientOptions(
      "ssl-mode=verify_identity&ssl-ca=%2Fetc%2Frowprobe%2Fca.pem&ssl-cert=c+1.pem&"
      "ssl-key=k%20.pem&tls-version=TLSv1.3&connect-timeout=10s&read-timeout=1.5s&"
      "write-timeout=500ms");
  ASSERT_TRUE(o.ok()) << o.status().text();
  EXPECT_EQ(o->sslMode, SslMode::VerifyIdentity);
  EXPECT_EQ(o->tls.verify, Verify::Identity);
  EXPECT_EQ(o->tls.caFile, "/etc/rowprobe/ca.pem");
  EXPECT_EQ(o->tls.certFile, "c+1.pem");  // "+" stays
  EXPECT_EQ(o->tls.keyFile, "k .pem");
  // Naming one version switches the other off.
  EXPECT_FALSE(o->tls.allowTls12);
  EXPECT_TRUE(o->tls.allowTls13);
  EXPECT_EQ(o->connectTimeout, 10s);
  EXPECT_EQ(o->readTimeout, 1500ms);
  EXPECT_EQ(o->writeTimeout, 500ms);
}

TEST(ClientOptions, ModesAndTheirChecks) {
  // Mode names are accepted in any case. PREFERRED and REQUIRED do not check the certificate, and
  // DISABLED shares their Verify::None, so verify alone does not tell whether TLS is used.
  const std::pair<const char*, Verify> modes[] = {
      {"PREFERRED", Verify::None},  {"Required", Verify::None},
      {"VERIFY_CA", Verify::Chain}, {"VERIFY_IDENTITY", Verify::Identity},
      {"disabled", Verify::None},
  };
  for (const auto& [mode, verify] : modes) {
    mysql::Result<ClientOptions> o =
        mysql::detail::parseClientOptions(std::string("ssl-mode=") + mode);
    ASSERT_TRUE(o.ok()) << mode;
    EXPECT_EQ(o->tls.verify, verify) << mode;
    // Without a tls-version option both versions stay allowed, whatever the mode.
    EXPECT_TRUE(o->tls.allowTls12 && o->tls.allowTls13) << mode;
  }
}

TEST(ClientOptions, Durations) {
  // A number without a unit is in seconds. Fractions of a millisecond round up: "0.5ms" gives 1ms,
  // and the tiny excess in the 1.000...1s case gives 1001ms. 86400s is exactly the largest value
  // allowed.
  const std::pair<const char*, std::chrono::milliseconds> good[] = {
      {"30s", 30s},
      {"1.5s", 1500ms},
      {"500ms", 500ms},
      {"10", 10s},
      {"0", 0ms},
      {"0.0001s", 1ms},  // a positive time-out never becomes none
      {"2.25", 2250ms},
      {"0.5ms", 1ms},
      {"86400s", 24h},
      {"007s", 7s},
      {"1.0000000000000000000001s", 1001ms},
  };
  for (const auto& [text, value] : good) {
    std::optional<std::chrono::milliseconds> d = mysql::detail::parseDuration(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(*d, value) << text;
  }
  // Refused are units other than s and ms, signs, spaces, exponents, hex, a comma for the point,
  // and a point without digits on both sides. "86400.001s" is one millisecond over the limit, and
  // the long row of nines must be refused rather than overflow.
  for (const char* text : {"",     "s",   "ms",   "1m",         "1h",
                           "-1s",  "+1s", "1.s",  ".5s",        "1 s",
                           " 1",   "1e3", "1,5s", "86400.001s", "99999999999999999999999s",
                           "0x10", "1ss", "1sms", "1.2.3s",     "5us"}) {
    EXPECT_FALSE(mysql::detail::parseDuration(text)) << text;
  }
}

TEST(ClientOptions, RefusedBeforeAnyConnection) {
  // Each pair is an option text and the complete failure expected. Messages show the decoded
  // value, so "%2D1" appears as "-1" and "%00" as "\x00"; a value with a broken escape is shown as
  // written. An option without "=" counts as having an empty value. TLS options without a TLS mode
  // are refused instead of being ignored, and a certificate and its key are accepted only as a
  // pair.
  const std::pair<const char*, const char*> bad[] = {
      {"timeout=5", "invalid DSN: unknown option \"timeout\""},
      {"SSL-MODE=REQUIRED", "invalid DSN: unknown option \"SSL-MODE\""},  // names are exact
      {"ssl-mode=REQUIRED&ssl-mode=DISABLED",
       "invalid DSN: option \"ssl-mode\" given more than once"},
      {"ssl-mode=ON",
       "invalid DSN: invalid value for ssl-mode: \"ON\" (one of DISABLED, PREFERRED, REQUIRED, "
       "VERIFY_CA, VERIFY_IDENTITY)"},
      {"ssl-mode",
       "invalid DSN: invalid value for ssl-mode: \"\" (one of DISABLED, PREFERRED, REQUIRED, "
       "VERIFY_CA, VERIFY_IDENTITY)"},
      {"connect-timeout=5m",
       "invalid DSN: invalid value for connect-timeout: \"5m\" (a duration such as 30s, 1.5s or "
       "500ms, at most 24 hours)"},
      {"read-timeout=%2D1",
       "invalid DSN: invalid value for read-timeout: \"-1\" (a duration such as 30s, 1.5s or "
       "500ms, at most 24 hours)"},
      {"ssl-mode=REQUIRED&tls-version=TLSv1.1",
       "invalid DSN: invalid value for tls-version: \"TLSv1.1\" (TLSv1.2, TLSv1.3, or both "
       "separated by a comma)"},
      {"ssl-mode=REQUIRED&tls-version=TLSv1.2,TLSv1.2",
       "invalid DSN: invalid value for tls-version: \"TLSv1.2,TLSv1.2\" (TLSv1.2, TLSv1.3, or "
       "both separated by a comma)"},
      {"ssl-mode=VERIFY_CA&ssl-ca=", "invalid DSN: invalid value for ssl-ca: \"\" (a file path)"},
      {"ssl-mode=VERIFY_CA&ssl-ca=a%00b",
       "invalid DSN: invalid value for ssl-ca: \"a\\x00b\" (a file path)"},
      {"ssl-mode=VERIFY_CA&ssl-ca=ca%zz.pem",
       "invalid DSN: invalid value for ssl-ca: \"ca%zz.pem\": invalid URL escape \"%zz\""},
      {"ssl-mode=VERIFY_CA&ssl-ca=ca%",
       "invalid DSN: invalid value for ssl-ca: \"ca%\": invalid URL escape \"%\""},
      {"ssl-ca=ca.pem",
       "invalid DSN: ssl-ca needs an ssl-mode that uses TLS (PREFERRED, REQUIRED, VERIFY_CA or "
       "VERIFY_IDENTITY)"},
      {"ssl-mode=DISABLED&tls-version=TLSv1.3",
       "invalid DSN: tls-version needs an ssl-mode that uses TLS (PREFERRED, REQUIRED, "
       "VERIFY_CA or VERIFY_IDENTITY)"},
      {"ssl-mode=REQUIRED&ssl-cert=c.pem",
       "invalid DSN: ssl-cert and ssl-key must be given together"},
      {"ssl-mode=REQUIRED&ssl-key=k.pem",
       "invalid DSN: ssl-cert and ssl-key must be given together"},
  };
  for (const auto& [text, failure] : bad) {
    mysql::Result<ClientOptions> o = mysql::detail::parseClientOptions(text);
    // Stops at the first text that is wrongly accepted, since there would be no failure to
    // compare.
    ASSERT_FALSE(o.ok()) << text;
    // Every refusal carries the same kind, so a caller can recognise a bad source name without
    // reading the message.
    EXPECT_EQ(o.status().kind(), mysql::Kind::InvalidDsn) << text;
    EXPECT_EQ(o.status().text(), failure) << text;
  }
}

}  // namespace
