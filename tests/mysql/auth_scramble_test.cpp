// The authentication proofs checked the way a server checks them, against published
// vectors, and for RSA by decrypting with the private half of a key made here.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <memory>
#include <string>

#include "mysql/auth/scramble.h"
#include "mysql/text/errors.h"
#include "support/harness.h"
#include "support/hex.h"
#include "support/test_crypto.h"

namespace {

using testing_support::fromHex;
using testing_support::hash;

std::string xorOf(const std::string& a, const std::string& b) {
  std::string out = a;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

const std::string kScramble = "abcdefghij\x01\x02\x7f\x80\xfe\xffKLMN";  // 20 bytes, high bits too

TEST(NativePassword, PassesTheServerCheckAgainstThePublishedStoredHash) {
  // The stored form of "password" is the widely published *2470C0C0...; a server recovers
  // SHA1(pw) from the response and compares its digest with that stored value.
  const std::string stored = fromHex("2470C0C06DEE42FD1618BB99005ADCA2EC9D1E19");
  ASSERT_EQ(kScramble.size(), 20u);
  const std::string response = mysql::detail::nativePasswordResponse("password", kScramble);
  ASSERT_EQ(response.size(), 20u);
  const std::string stage1 = xorOf(response, hash(EVP_sha1(), kScramble, stored));
  EXPECT_EQ(hash(EVP_sha1(), stage1), stored);
  EXPECT_NE(mysql::detail::nativePasswordResponse("Password", kScramble), response);
}

TEST(CachingSha2, PassesTheServerCheck) {
  for (const std::string& password :
       {std::string("p"), std::string("rp-secret"), std::string("nul\0inside", 10)}) {
    const std::string stored = hash(EVP_sha256(), hash(EVP_sha256(), password));
    const std::string response = mysql::detail::cachingSha2Response(password, kScramble);
    ASSERT_EQ(response.size(), 32u);
    const std::string stage1 = xorOf(response, hash(EVP_sha256(), stored, kScramble));
    EXPECT_EQ(hash(EVP_sha256(), stage1), stored) << password;
  }
}

TEST(Scrambles, EmptyPasswordGivesEmptyResponse) {
  EXPECT_EQ(mysql::detail::nativePasswordResponse("", kScramble), "");
  EXPECT_EQ(mysql::detail::cachingSha2Response("", kScramble), "");
}

// --- RSA ---

using testing_support::RsaTestKey;

const RsaTestKey& testKey() {
  return testing_support::sharedRsaTestKey();
}

std::string decrypted(const RsaTestKey& key, const std::string& cipher) {
  std::string plain;
  return key.decrypt(cipher, &plain) ? plain : "<decrypt failed>";
}

// The refusal, or the cipher text.
std::string encrypted(const std::string& password, const std::string& pem) {
  mysql::Result<std::string> cipher =
      mysql::detail::rsaEncryptPassword(password, kScramble, pem, "no pem: ");
  return cipher.ok() ? *cipher : "refused: " + cipher.status().text();
}

const std::string kBadKey = std::string("refused: ") + mysql::detail::errors::kBadPublicKey;

TEST(RsaPassword, RoundTripsThroughBothPemForms) {
  const std::string longPassword(60, 'x');  // longer than the scramble: the XOR repeats it
  for (const std::string& pem : {testKey().publicPem(), testKey().pkcs1Pem()}) {
    for (const std::string& password : {std::string(), std::string("rp-secret"), longPassword}) {
      mysql::Result<std::string> cipher =
          mysql::detail::rsaEncryptPassword(password, kScramble, pem, "");
      ASSERT_TRUE(cipher.ok()) << cipher.status().text();
      EXPECT_EQ(cipher->size(), 256u);
      std::string plain = decrypted(testKey(), *cipher);
      for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kScramble[i % kScramble.size()];
      EXPECT_EQ(plain, password + std::string(1, '\0')) << pem.substr(0, 30);
    }
  }
}

TEST(RsaPassword, AcceptsTextAroundTheBlock) {
  EXPECT_EQ(encrypted("p", "leading text\n" + testKey().publicPem() + "\n").size(), 256u);
}

TEST(RsaPassword, RefusesWhatIsNotAnRsaPublicKey) {
  std::string body = testKey().publicPem();
  body = body.substr(body.find('\n') + 1);  // keep only the base64 and the end line
  EVP_PKEY* ec = EVP_EC_gen("P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, ec);
  char* ecData = nullptr;
  const long ecLen = BIO_get_mem_data(bio, &ecData);
  const std::string ecPem(ecData, static_cast<size_t>(ecLen));
  BIO_free(bio);
  EVP_PKEY_free(ec);

  struct Case {
    const char* what;
    std::string pem;
    std::string expected;
  } cases[] = {
      {"empty", "", "refused: no pem: "},
      {"plain text", "this is not a key", "refused: no pem: this is not a key"},
      {"no begin line", body, "refused: no pem: " + body},
      {"bad base64 body", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", kBadKey},
      {"other label",
       "-----BEGIN CERTIFICATE-----\n" + body.substr(0, body.find("-----")) +
           "-----END CERTIFICATE-----\n",
       kBadKey},
      {"not RSA", ecPem, kBadKey},
  };
  for (const Case& c : cases) {
    mysql::Result<std::string> cipher =
        mysql::detail::rsaEncryptPassword("p", kScramble, c.pem, "no pem: ");
    ASSERT_FALSE(cipher.ok()) << c.what;
    EXPECT_EQ("refused: " + cipher.status().text(), c.expected) << c.what;
    EXPECT_EQ(cipher.status().kind(), mysql::Kind::AuthRefused) << c.what;
  }
}

TEST(RsaPassword, PasswordTooLongForTheKeyIsRefused) {
  RsaTestKey small(1024);  // OAEP with SHA-1 carries at most 128 - 42 bytes
  EXPECT_EQ(encrypted(std::string(85, 'p'), small.publicPem()).size(), 128u);
  EXPECT_EQ(encrypted(std::string(86, 'p'), small.publicPem()), kBadKey);
}

// --- Ed25519 ---

// With a 32-byte password the method is plain Ed25519 with that password as the seed, so
// the published test vector of the first RFC 8032 example applies byte for byte.
TEST(Ed25519, MatchesThePublishedVectorForA32BytePassword) {
  const std::string seed =
      fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::string expected = fromHex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
      "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_EQ(mysql::detail::ed25519Response(seed, ""), expected);
}

// The public key a server stores is the clamped first half of SHA-512(password) times the
// base point; libsodium's clamping multiplication gives it by another route.
std::string publicKeyOf(const std::string& password) {
  const std::string az = hash(EVP_sha512(), password);
  unsigned char pk[32];
  EXPECT_EQ(crypto_scalarmult_ed25519_base(pk, reinterpret_cast<const unsigned char*>(az.data())),
            0);
  return std::string(reinterpret_cast<char*>(pk), 32);
}

bool verifies(const std::string& sig, const std::string& message, const std::string& pk) {
  return sig.size() == 64 &&
         crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const unsigned char*>(pk.data())) == 0;
}

TEST(Ed25519, SignatureVerifiesForAnyPasswordLength) {
  ASSERT_GE(sodium_init(), 0);
  const std::string scramble(32, '\x5a');
  for (const std::string& password :
       {std::string(), std::string("ed-secret"), std::string(200, 'q')}) {
    const std::string sig = mysql::detail::ed25519Response(password, scramble);
    EXPECT_TRUE(verifies(sig, scramble, publicKeyOf(password))) << password.size();
    EXPECT_FALSE(verifies(sig, scramble, publicKeyOf(password + "x")));
  }
}

// The test server's ed25519 account stores its public key in base64; our signature must
// verify against exactly that key.
TEST(Ed25519, VerifiesAgainstTheKeyTheServerStores) {
  if (!testing_support::testServerPort()) GTEST_SKIP() << "no test server";
  std::string b64 = testing_support::adminSql(
      "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv "
      "WHERE User = 'rp_ed' LIMIT 1");
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  ASSERT_EQ(b64.size(), 43u) << b64;
  unsigned char pk[32];
  size_t pkLen = 0;
  ASSERT_EQ(sodium_base642bin(pk, sizeof pk, b64.data(), b64.size(), nullptr, &pkLen, nullptr,
                              sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
            0);
  ASSERT_EQ(pkLen, 32u);
  const std::string scramble = "0123456789abcdef0123456789ABCDEF";
  EXPECT_TRUE(verifies(mysql::detail::ed25519Response("ed-secret", scramble), scramble,
                       std::string(reinterpret_cast<char*>(pk), 32)));
}

}  // namespace
