// The client_ed25519 signature against the published vector, libsodium's verification and
// the key the test server stores; and the refusal of a signature that does not verify.
#include "mysql/auth/ed25519.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <string>

#include "mysql/text/errors.h"
#include "support/harness.h"
#include "support/hex.h"
#include "support/test_crypto.h"

namespace {

using testing_support::fromHex;
using testing_support::hash;

// The signature, or the refusal's text.
std::string signature(std::string_view password, std::string_view scramble) {
  mysql::Result<std::string> sig = mysql::detail::ed25519Response(password, scramble);
  return sig.ok() ? *sig : "refused: " + sig.status().text();
}

// With a 32-byte password the method is plain Ed25519 with that password as the seed, so
// the published test vector of the first RFC 8032 example applies byte for byte.
TEST(Ed25519, MatchesThePublishedVectorForA32BytePassword) {
  const std::string seed =
      fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::string expected = fromHex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
      "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_EQ(signature(seed, ""), expected);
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
    const std::string sig = signature(password, scramble);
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
  EXPECT_TRUE(verifies(signature("ed-secret", scramble), scramble,
                       std::string(reinterpret_cast<char*>(pk), 32)));
}

// A signature that does not verify is never handed out: the login is refused instead.
TEST(Ed25519, SignatureThatDoesNotVerifyIsRefused) {
  const mysql::detail::Ed25519Verify real = mysql::detail::ed25519Verify;
  mysql::detail::ed25519Verify = [](const unsigned char*, const unsigned char*, unsigned long long,
                                    const unsigned char*) { return -1; };
  mysql::Result<std::string> sig =
      mysql::detail::ed25519Response("ed-secret", std::string(32, '\x5a'));
  mysql::detail::ed25519Verify = real;
  ASSERT_FALSE(sig.ok());
  EXPECT_EQ(sig.status().kind(), mysql::Kind::AuthRefused);
  EXPECT_EQ(sig.status().text(), mysql::detail::errors::kEd25519Unsigned);
}

}  // namespace
