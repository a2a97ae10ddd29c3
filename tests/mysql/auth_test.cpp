// Logins against scripted server bytes: each method, the key exchanges of the SHA-2
// methods, refusals, the fallback from the greeting's method and switch requests.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "mysql/auth_scramble.h"
#include "mysql/connection.h"
#include "mysql/diagnostics.h"
#include "mysql/errors.h"
#include "mysql/memory_transport.h"
#include "mysql/protocol.h"
#include "mysql/wire.h"
#include "server_script.h"

namespace {

namespace t = mysql_test;
using t::packet;

const char* kPassword = "s3cret-pw";

// A fresh RSA key for the full-authentication paths.
struct TestKey {
  TestKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<size_t>(n));
    BIO_free(bio);
  }
  ~TestKey() { EVP_PKEY_free(key); }
  std::string decrypt(const std::string& cipher) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    size_t n = 0;
    auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    EVP_PKEY_decrypt(ctx, nullptr, &n, in, cipher.size());
    std::string out(n, '\0');
    if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, in,
                         cipher.size()) <= 0) {
      n = 0;
    }
    EVP_PKEY_CTX_free(ctx);
    out.resize(n);
    return out;
  }
  EVP_PKEY* key = nullptr;
  std::string pem;
};

const TestKey& testKey() {
  static TestKey key;
  return key;
}

std::string xorWithScramble(std::string s, const std::string& scramble) {
  for (size_t i = 0; i < s.size(); ++i) s[i] ^= scramble[i % scramble.size()];
  return s;
}

// Splits what the client wrote into packet payloads.
std::vector<std::string> payloads(const std::string& written) {
  std::vector<std::string> out;
  mysql::ByteReader r(written);
  while (r.remaining() >= 4) {
    uint32_t len = r.u24();
    r.u8();
    out.emplace_back(r.bytes(len));
  }
  return out;
}

struct Handshake {
  uint32_t caps = 0;
  std::string user, auth, database, plugin;
};

Handshake readHandshake(const std::string& payload) {
  Handshake h;
  mysql::ByteReader r(payload);
  h.caps = r.u32();
  r.skip(4 + 1 + 23);
  h.user = r.nulString();
  if (h.caps & mysql::cap::kPluginAuthLenencData) {
    h.auth = r.lenencString();
  } else {
    h.auth = r.bytes(r.u8());
  }
  if (h.caps & mysql::cap::kConnectWithDb) h.database = r.nulString();
  h.plugin = r.nulString();
  return h;
}

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    mysql::setDiagnosticSink([this](std::string_view line) { diag.emplace_back(line); });
    config.user = "rp";
    config.password = kPassword;
    config.address = "127.0.0.1:3306";
    config.database = "rowprobe_test";
  }
  void TearDown() override {
    mysql::setDiagnosticSink(nullptr);
    for (const auto& line : diag) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
  mysql::Status login(const std::string& serverBytes) {
    auto transport = std::make_unique<mysql::MemoryTransport>(serverBytes);
    memory = transport.get();
    conn = std::make_unique<mysql::Connection>(std::move(transport));
    return conn->login(config);
  }
  std::vector<std::string> sent() const { return payloads(memory->written); }

  mysql::DsnConfig config;
  mysql::MemoryTransport* memory = nullptr;
  std::unique_ptr<mysql::Connection> conn;
  std::vector<std::string> diag;
};

TEST_F(Login, NativePassword) {
  ASSERT_FALSE(login(packet(0, t::greeting()) + packet(2, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  Handshake h = readHandshake(out[0]);
  EXPECT_EQ(h.user, "rp");
  EXPECT_EQ(h.database, "rowprobe_test");
  EXPECT_EQ(h.plugin, "mysql_native_password");
  EXPECT_EQ(h.auth, mysql::nativePasswordResponse(kPassword, t::kScramble));
  EXPECT_TRUE(diag.empty());
}

TEST_F(Login, EmptyPasswordAndDatabase) {
  config.password.clear();
  config.database.clear();
  ASSERT_FALSE(login(packet(0, t::greeting()) + packet(2, t::ok())));
  Handshake h = readHandshake(sent()[0]);
  EXPECT_EQ(h.auth, "");
  EXPECT_EQ(h.caps & mysql::cap::kConnectWithDb, 0u);
}

TEST_F(Login, AccessDeniedCarriesTheServerText) {
  mysql::Status s = login(packet(0, t::greeting()) +
                          packet(2, t::err(1045, "28000", "Access denied for user 'rp'")));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "Error 1045 (28000): Access denied for user 'rp'");
  EXPECT_FALSE(s->badConnection);
}

TEST_F(Login, NoGreetingIsBadConnection) {
  mysql::Status s = login("");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->badConnection);
  EXPECT_TRUE(memory->written.empty());
}

TEST_F(Login, CachingSha2FastPath) {
  ASSERT_FALSE(login(packet(0, t::greeting("caching_sha2_password")) +
                     packet(2, std::string("\x01\x03", 2)) + packet(3, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(readHandshake(out[0]).auth, mysql::cachingSha2Response(kPassword, t::kScramble));
}

TEST_F(Login, CachingSha2FullAuthenticationEncryptsWithTheServerKey) {
  ASSERT_FALSE(login(packet(0, t::greeting("caching_sha2_password")) +
                     packet(2, std::string("\x01\x04", 2)) + packet(4, "\x01" + testKey().pem) +
                     packet(6, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "\x02");  // key request
  EXPECT_EQ(out[2].size(), 256u);
  std::string plain = testKey().decrypt(out[2]);
  EXPECT_EQ(plain, xorWithScramble(std::string(kPassword) + '\0', t::kScramble));
}

TEST_F(Login, CachingSha2KeyReplyProblems) {
  std::string head =
      packet(0, t::greeting("caching_sha2_password")) + packet(2, std::string("\x01\x04", 2));
  EXPECT_EQ(login(head + packet(4, t::ok()))->text, mysql::errors::kCachingSha2NoKey);
  EXPECT_EQ(login(head + packet(4, "\x01not a key"))->text, "no pem data found, data: not a key");
  EXPECT_EQ(login(head + packet(4, std::string("\x01\x04", 2)))->text,
            std::string("no pem data found, data: \x04"));
}

TEST_F(Login, Sha256WithAndWithoutPassword) {
  ASSERT_FALSE(login(packet(0, t::greeting("sha256_password")) + packet(2, "\x01" + testKey().pem) +
                     packet(4, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(readHandshake(out[0]).auth, "\x01");  // asks for the key
  EXPECT_EQ(testKey().decrypt(out[1]),
            xorWithScramble(std::string(kPassword) + '\0', t::kScramble));

  EXPECT_EQ(login(packet(0, t::greeting("sha256_password")) + packet(2, "\x01junk"))->text,
            "no Pem data found, data: junk");

  config.password.clear();
  ASSERT_FALSE(login(packet(0, t::greeting("sha256_password")) + packet(2, t::ok())));
  EXPECT_EQ(readHandshake(sent()[0]).auth, std::string(1, '\0'));
}

TEST_F(Login, SwitchToEd25519) {
  const std::string scramble(32, 'z');
  std::string sw = "\xFE" + std::string("client_ed25519") + '\0' + scramble;
  ASSERT_FALSE(login(packet(0, t::greeting()) + packet(2, sw) + packet(4, t::ok())));
  auto out = sent();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].size(), 64u);
  EXPECT_EQ(out[1], mysql::ed25519Response(kPassword, scramble));
}

TEST_F(Login, SwitchToNativeUsesTheNewScramble) {
  const std::string scramble = "ABCDEFGHIJKLMNOPQRST";
  std::string sw = "\xFE" + std::string("mysql_native_password") + '\0' + scramble + '\0';
  ASSERT_FALSE(
      login(packet(0, t::greeting("caching_sha2_password")) + packet(2, sw) + packet(4, t::ok())));
  EXPECT_EQ(sent()[1], mysql::nativePasswordResponse(kPassword, scramble));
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
    diag.clear();
    ASSERT_FALSE(login(packet(0, t::greeting(c.method)) + packet(2, t::ok()))) << c.method;
    Handshake h = readHandshake(sent()[0]);
    EXPECT_EQ(h.plugin, "mysql_native_password") << c.method;
    EXPECT_EQ(h.auth, mysql::nativePasswordResponse(kPassword, t::kScramble)) << c.method;
    ASSERT_EQ(diag.size(), c.lines.size()) << c.method;
    for (size_t i = 0; i < diag.size(); ++i) {
      EXPECT_EQ(diag[i].substr(0, 8), "[mysql] ");
      EXPECT_EQ(diag[i].substr(28), c.lines[i] + "\n");  // after "YYYY/MM/DD HH:MM:SS "
    }
  }
}

TEST_F(Login, RefusedSwitchFailsTheConnection) {
  struct Case {
    std::string request, text;
  } cases[] = {
      {"\xFE" + std::string("mysql_clear_password") + '\0', mysql::errors::kClearPassword},
      {"\xFE" + std::string("mysql_old_password") + '\0' + "12345678", mysql::errors::kOldPassword},
      {"\xFE", mysql::errors::kOldPassword},
      {"\xFE" + std::string("dialog") + '\0', mysql::errors::kUnknownPlugin},
      {"\xFE" + std::string("no terminator"), mysql::errors::kMalformed},
      // The signature method needs its 32-byte nonce.
      {"\xFE" + std::string("client_ed25519") + '\0' + std::string(20, 'z'),
       mysql::errors::kMalformed},
  };
  for (const Case& c : cases) {
    mysql::Status s = login(packet(0, t::greeting()) + packet(2, c.request));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, c.text);
    EXPECT_EQ(sent().size(), 1u);  // nothing answered to the refused switch
  }
}

TEST_F(Login, SecondSwitchAndStrayPacketsAreMalformed) {
  std::string sw = "\xFE" + std::string("mysql_native_password") + '\0' + t::kScramble + '\0';
  EXPECT_EQ(login(packet(0, t::greeting()) + packet(2, sw) + packet(4, sw))->text,
            mysql::errors::kMalformed);
  EXPECT_EQ(login(packet(0, t::greeting()) + packet(2, "\x07"))->text, mysql::errors::kMalformed);
  EXPECT_EQ(login(packet(0, t::greeting()) + packet(2, "\x01\x03"))->text,
            mysql::errors::kMalformed);  // more-data for a method that has none
}

}  // namespace
