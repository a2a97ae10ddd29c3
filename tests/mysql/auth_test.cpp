// Logins against scripted server bytes: each method, the key exchanges of the SHA-2
// methods, refusals, the fallback from the greeting's method and switch requests.
#include <gtest/gtest.h>

#include <memory>

#include "mysql/auth/exchange.h"
#include "mysql/auth/scramble.h"
#include "mysql/protocol/constants.h"
#include "mysql/session/connection.h"
#include "mysql/text/errors.h"
#include "support/handshake_reader.h"
#include "support/memory_transport.h"
#include "support/server_script.h"
#include "support/test_crypto.h"

namespace {

namespace t = mysql_test;
using mysql::Kind;
using t::packet;
using t::readHandshake;

// Plays the server's half of a login from bytes prepared in advance and examines what the client
// wrote in reply. The Login fixture feeds the script to a Connection through a memory transport;
// sent() then splits the written bytes into packets, which are compared with responses computed
// separately or decrypted with the test key. Since the whole script is queued before the client
// starts, a test must foresee the packet numbers of both sides. The TLS cases skip the connection
// and drive AuthExchange directly, as no TLS session is set up here.
const char* kPassword = "s3cret-pw";

const testing_support::RsaTestKey& testKey() {
  return testing_support::sharedRsaTestKey();
}

// A failed decryption gives a marker text, so it shows up as a readable mismatch in the caller's
// comparison.
std::string decrypted(const std::string& cipher) {
  std::string plain;
  return testKey().decrypt(cipher, &plain) ? plain : "<decrypt failed>";
}

// Masks and unmasks alike, since XOR is its own inverse. The scramble repeats when s is longer,
// and it must not be empty because its size is the divisor.
std::string xorWithScramble(std::string s, const std::string& scramble) {
  for (size_t i = 0; i < s.size(); ++i) s[i] ^= scramble[i % scramble.size()];
  return s;
}

// Tests adjust config first, then call login(), then look at sent(), memory and diag. Several
// logins in one test are fine: config and diag carry over, while the connection and its transport
// are replaced.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is stored as a string of its own, because the view need not outlive the call.
    setup.diagnostics = [this](std::string_view text) { diag.emplace_back(text); };
    setup.host = {"Linux", "x86_64", "4242"};
    config.user = "rp";
    config.password = kPassword;
    config.address = "127.0.0.1:3306";
    config.database = "rowprobe_test";
  }
  // Runs after each test of the fixture, so a diagnostic line that contains the password fails
  // whichever login produced it.
  void TearDown() override {
    for (const auto& line : diag) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
  mysql::Status login(const std::string& serverBytes) {
    auto transport = std::make_unique<t::MemoryTransport>(serverBytes);
    // Taken before the move below, which leaves transport null.
    memory = transport.get();
    conn = std::make_unique<mysql::detail::Connection>(std::move(transport), setup);
    return conn->login(config);
  }
  // Logs in and says why not, for ASSERT_TRUE.
  ::testing::AssertionResult loginOk(const std::string& serverBytes) {
    mysql::Status s = login(serverBytes);
    if (s.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << s.text();
  }
  // Needs an earlier login(), as memory is null until then, and shows the packets of the latest
  // one.
  std::vector<std::string> sent() const { return t::packetPayloads(memory->written); }

  std::vector<std::string> diag;
  mysql::detail::ConnectionSetup setup;
  mysql::detail::DsnConfig config;
  // Borrowed from the transport handed to conn, so the next login() makes earlier copies of this
  // pointer stale.
  t::MemoryTransport* memory = nullptr;
  std::unique_ptr<mysql::detail::Connection> conn;
};

TEST_F(Login, NativePassword) {
  // Both sides share one count of packet numbers: the greeting is 0, the client's handshake reply
  // takes 1, and the server goes on with 2.
  ASSERT_TRUE(loginOk(packet(0, t::greeting()) + packet(2, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  t::HandshakeFields h = readHandshake(out[0]);
  EXPECT_TRUE(h.complete);
  EXPECT_EQ(h.user, "rp");
  EXPECT_EQ(h.database, "rowprobe_test");
  EXPECT_EQ(h.plugin, "mysql_native_password");
  EXPECT_EQ(h.auth, mysql::detail::nativePasswordResponse(kPassword, t::kScramble));
  EXPECT_TRUE(diag.empty());
}

TEST_F(Login, EmptyPasswordAndDatabase) {
  config.password.clear();
  config.database.clear();
  ASSERT_TRUE(loginOk(packet(0, t::greeting()) + packet(2, t::ok())));
  t::HandshakeFields h = readHandshake(sent()[0]);
  EXPECT_EQ(h.auth, "");
  // Without a database the capability flag must be off as well, since the flag tells the server
  // that a name follows.
  EXPECT_EQ(h.caps & mysql::detail::cap::kConnectWithDb, 0u);
}

TEST_F(Login, AccessDeniedCarriesTheServerText) {
  mysql::Status s = login(packet(0, t::greeting()) +
                          packet(2, t::err(1045, "28000", "Access denied for user 'rp'")));
  EXPECT_EQ(s.text(), "Error 1045 (28000): Access denied for user 'rp'");
  EXPECT_EQ(s.kind(), Kind::ServerError);
  EXPECT_EQ(s.number(), 1045);
}

TEST_F(Login, NoGreetingIsBadConnection) {
  mysql::Status s = login("");
  EXPECT_EQ(s.kind(), Kind::BadConnection);
  EXPECT_EQ(s.text(), mysql::detail::errors::kBadConnection);
  // The server speaks first in this protocol, so without a greeting the client has nothing to
  // answer.
  EXPECT_TRUE(memory->written.empty());
}

// The bytes 01 03 report that the server accepted the hash from its cache. The client stays
// silent, so the OK follows directly as packet 3 and the handshake reply remains the sole packet
// sent.
TEST_F(Login, CachingSha2FastPath) {
  ASSERT_TRUE(loginOk(packet(0, t::greeting("caching_sha2_password")) +
                      packet(2, std::string("\x01\x03", 2)) + packet(3, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(readHandshake(out[0]).auth,
            mysql::detail::cachingSha2Response(kPassword, t::kScramble));
}

TEST_F(Login, CachingSha2FullAuthenticationEncryptsWithTheServerKey) {
  // The bytes 01 04 ask for full authentication. Client packets fill the gaps in the numbers: 1 is
  // the handshake reply, 3 the key request and 5 the encrypted password, so the final OK is 6.
  ASSERT_TRUE(loginOk(packet(0, t::greeting("caching_sha2_password")) +
                      packet(2, std::string("\x01\x04", 2)) +
                      packet(4, "\x01" + testKey().publicPem()) + packet(6, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "\x02");  // key request
  EXPECT_EQ(out[2].size(), 256u);
  std::string plain = decrypted(out[2]);
  EXPECT_EQ(plain, xorWithScramble(std::string(kPassword) + '\0', t::kScramble));
}

TEST_F(Login, CachingSha2KeyReplyProblems) {
  // Stops where the client has asked for the key; the logins below differ in the reply to that
  // request.
  std::string head =
      packet(0, t::greeting("caching_sha2_password")) + packet(2, std::string("\x01\x04", 2));
  EXPECT_EQ(login(head + packet(4, t::ok())).text(), mysql::detail::errors::kCachingSha2NoKey);
  EXPECT_EQ(login(head + packet(4, "\x01not a key")).text(), "no pem data found, data: not a key");
  // At this point 01 04 is no longer a status: the leading 01 is stripped and the rest is taken as
  // key text, hence the lone 04 in the message.
  EXPECT_EQ(login(head + packet(4, std::string("\x01\x04", 2))).text(),
            std::string("no pem data found, data: \x04"));
}

TEST_F(Login, Sha256WithAndWithoutPassword) {
  ASSERT_TRUE(loginOk(packet(0, t::greeting("sha256_password")) +
                      packet(2, "\x01" + testKey().publicPem()) + packet(4, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(readHandshake(out[0]).auth, "\x01");  // asks for the key
  EXPECT_EQ(decrypted(out[1]), xorWithScramble(std::string(kPassword) + '\0', t::kScramble));

  // The message has "Pem" here and "pem" for caching_sha2_password; the tests pin both spellings.
  EXPECT_EQ(login(packet(0, t::greeting("sha256_password")) + packet(2, "\x01junk")).text(),
            "no Pem data found, data: junk");

  // An empty password has nothing to encrypt, so a single NUL replaces the key request and the
  // server can answer at once.
  config.password.clear();
  ASSERT_TRUE(loginOk(packet(0, t::greeting("sha256_password")) + packet(2, t::ok())));
  EXPECT_EQ(readHandshake(sent()[0]).auth, std::string(1, '\0'));
}

// Inside TLS the SHA-2 methods hand over the password itself; without it nothing changes.
TEST(SecureChannelAuth, Sha2MethodsSendThePasswordInsideTls) {
  mysql::DiagnosticSink sink = [](std::string_view) {};
  const std::string clear = std::string(kPassword) + '\0';
  {
    // Every block builds its own exchange, as one exchange carries the state of one login. The
    // secure channel is announced before start(), which already chooses the response by it.
    mysql::detail::AuthExchange auth(kPassword, t::kScramble, sink);
    auth.useSecureChannel();
    EXPECT_EQ(auth.start("sha256_password").response, clear);
  }
  {
    mysql::detail::AuthExchange auth("", t::kScramble, sink);
    auth.useSecureChannel();
    EXPECT_EQ(auth.start("sha256_password").response, std::string(1, '\0'));
  }
  {
    mysql::detail::AuthExchange auth(kPassword, t::kScramble, sink);
    auth.useSecureChannel();
    // TLS leaves the first answer a hash. The password goes out when the server asks for full
    // authentication, and then without a key request in between.
    EXPECT_EQ(auth.start("caching_sha2_password").response,
              mysql::detail::cachingSha2Response(kPassword, t::kScramble));
    auto step = auth.onPacket(std::string("\x01\x04", 2));
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(step->next, mysql::detail::AuthExchange::Next::Write);
    EXPECT_EQ(step->packet, clear);
    ASSERT_TRUE(auth.onPacket(t::ok()).ok());
  }
  {
    // A switch to sha256_password inside TLS answers with the password as well.
    mysql::detail::AuthExchange auth(kPassword, t::kScramble, sink);
    auth.useSecureChannel();
    (void)auth.start("mysql_native_password");
    auto step = auth.onPacket("\xFEsha256_password" + std::string(1, '\0') + t::kScramble +
                              std::string(1, '\0'));
    ASSERT_TRUE(step.ok()) << step.status().text();
    EXPECT_EQ(step->packet, clear);
  }
}

// Which logins take TLS: none without an option that asks for it, even when offered; the
// plain login unchanged when PREFERRED meets a server without TLS; a refusal otherwise.
TEST_F(Login, TlsOnlyWhenAskedAndOffered) {
  const std::string withSsl = packet(0, t::greeting()) + packet(2, t::ok());
  const std::string withoutSsl =
      packet(0, t::greeting("mysql_native_password", t::serverCaps() & ~mysql::detail::cap::kSsl)) +
      packet(2, t::ok());
  ASSERT_TRUE(loginOk(withSsl));
  // Copied, because the next login() replaces the transport. The native response depends on the
  // password and the fixed scramble, so a second plain login must repeat these bytes exactly.
  const std::string plain = memory->written;
  EXPECT_EQ(readHandshake(sent()[0]).caps & mysql::detail::cap::kSsl, 0u);

  config.options.sslMode = mysql::detail::SslMode::Preferred;
  ASSERT_TRUE(loginOk(withoutSsl));
  EXPECT_EQ(memory->written, plain);

  struct Refusal {
    mysql::detail::SslMode mode;
    const char* text;
  } refusals[] = {
      {mysql::detail::SslMode::Required, "REQUIRED"},
      {mysql::detail::SslMode::VerifyCa, "VERIFY_CA"},
      {mysql::detail::SslMode::VerifyIdentity, "VERIFY_IDENTITY"},
  };
  for (const Refusal& r : refusals) {
    config.options.sslMode = r.mode;
    mysql::Status s = login(withoutSsl);
    EXPECT_EQ(s.kind(), Kind::TlsFailed);
    EXPECT_EQ(s.text(), std::string("tls: the server does not offer TLS, which ssl-mode ") +
                            r.text + " requires");
    EXPECT_EQ(memory->written, "");  // nothing was sent
  }
}

TEST_F(Login, SwitchToEd25519) {
  const std::string scramble(32, 'z');
  // The 0xFE byte stands in a literal of its own: the "c" after it is a hex digit and would be
  // read as part of the escape.
  std::string sw = "\xFE" + std::string("client_ed25519") + '\0' + scramble;
  ASSERT_TRUE(loginOk(packet(0, t::greeting()) + packet(2, sw) + packet(4, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].size(), 64u);
  // Ed25519 signatures are deterministic, so signing the same nonce again gives the same 64 bytes.
  EXPECT_EQ(out[1], mysql::detail::ed25519Response(kPassword, scramble));
}

TEST_F(Login, SwitchToNativeUsesTheNewScramble) {
  const std::string scramble = "ABCDEFGHIJKLMNOPQRST";
  std::string sw = "\xFE" + std::string("mysql_native_password") + '\0' + scramble + '\0';
  ASSERT_TRUE(loginOk(packet(0, t::greeting("caching_sha2_password")) + packet(2, sw) +
                      packet(4, t::ok())));
  // The first packet answered the greeting's scramble; this one must use the 20 letters of the
  // switch request, without the NUL that ends them.
  EXPECT_EQ(sent()[1], mysql::detail::nativePasswordResponse(kPassword, scramble));
}

TEST_F(Login, RefusedGreetingMethodFallsBackToNative) {
  struct Case {
    std::string method;
    std::vector<std::string> lines;
  } cases[] = {
      {"mysql_old_password",
       {"could not use requested auth plugin 'mysql_old_password': this user requires "
        "old-style password authentication, which is refused"}},
      {"mysql_clear_password",
       {"could not use requested auth plugin 'mysql_clear_password': this user requires "
        "clear-text password authentication, which is refused"}},
      // A greeting's 20-byte scramble is no nonce for the signature method.
      {"client_ed25519",
       {"could not use requested auth plugin 'client_ed25519': malformed packet"}},
      {"dialog",
       {"unknown auth plugin:dialog",
        "could not use requested auth plugin 'dialog': this authentication plugin is not "
        "supported"}},
  };
  for (const Case& c : cases) {
    // Lines pile up across logins, and the comparison below is meant for this case's own.
    diag.clear();
    ASSERT_TRUE(loginOk(packet(0, t::greeting(c.method)) + packet(2, t::ok()))) << c.method;
    t::HandshakeFields h = readHandshake(sent()[0]);
    // The handshake reply has to name the method really used, or the server would check the native
    // hash by the wrong rule.
    EXPECT_EQ(h.plugin, "mysql_native_password") << c.method;
    EXPECT_EQ(h.auth, mysql::detail::nativePasswordResponse(kPassword, t::kScramble)) << c.method;
    // The bare texts: stamping and writing them is the caller's business.
    EXPECT_EQ(diag, c.lines) << c.method;
  }
}

// Unlike a greeting, a switch request allows no fallback: the login ends with the reason. A bare
// 0xFE without a method name is the old form of the request and means the old password method.
TEST_F(Login, RefusedSwitchFailsTheConnection) {
  struct Case {
    std::string request, text;
  } cases[] = {
      {"\xFE" + std::string("mysql_clear_password") + '\0', mysql::detail::errors::kClearPassword},
      {"\xFE" + std::string("mysql_old_password") + '\0' + "12345678",
       mysql::detail::errors::kOldPassword},
      {"\xFE", mysql::detail::errors::kOldPassword},
      {"\xFE" + std::string("dialog") + '\0', mysql::detail::errors::kUnknownPlugin},
      {"\xFE" + std::string("no terminator"), mysql::detail::errors::kMalformed},
      // The signature method needs its 32-byte nonce.
      {"\xFE" + std::string("client_ed25519") + '\0' + std::string(20, 'z'),
       mysql::detail::errors::kMalformed},
  };
  for (const Case& c : cases) {
    mysql::Status s = login(packet(0, t::greeting()) + packet(2, c.request));
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.text(), c.text);
    EXPECT_EQ(sent().size(), 1u);  // nothing answered to the refused switch
  }
}

TEST_F(Login, SecondSwitchAndStrayPacketsAreMalformed) {
  std::string sw = "\xFE" + std::string("mysql_native_password") + '\0' + t::kScramble + '\0';
  // The first switch is answered as packet 3; the same request again as packet 4 is refused, which
  // keeps a server from making the client answer scramble after scramble.
  EXPECT_EQ(login(packet(0, t::greeting()) + packet(2, sw) + packet(4, sw)).text(),
            mysql::detail::errors::kMalformed);
  EXPECT_EQ(login(packet(0, t::greeting()) + packet(2, "\x07")).text(),
            mysql::detail::errors::kMalformed);
  EXPECT_EQ(login(packet(0, t::greeting()) + packet(2, "\x01\x03")).text(),
            mysql::detail::errors::kMalformed);  // more-data for a method that has none
}

}  // namespace
