// The RSA-encrypted password, checked by decrypting with the private half of a key made here.
#include "mysql/auth/rsa_password.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

#include "mysql/text/errors.h"
#include "support/test_crypto.h"

namespace {

// Checks the encrypted password by undoing it: the cipher text is decrypted with the test key,
// XORed with the scramble again, and must give the password and one NUL. Refusals take another
// path, where encrypted() turns a Result into one string so that a test can compare the text
// whole. Both paths use the scramble below.
const std::string kScramble = "abcdefghij\x01\x02\x7f\x80\xfe\xffKLMN";  // 20 bytes, high bits too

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
      // The closing NUL is masked too: the 60-byte password makes 61 bytes, and the NUL at index
      // 60 meets scramble byte 60 % 20 = 0.
      for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kScramble[i % kScramble.size()];
      EXPECT_EQ(plain, password + std::string(1, '\0')) << pem.substr(0, 30);
    }
  }
}

TEST(RsaPassword, AcceptsTextAroundTheBlock) {
  // OAEP padding is random, so there is no fixed cipher text to compare with; the length, that of
  // a 2048-bit modulus, shows success.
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
  // Copied out because ecData points into the BIO's own buffer, which BIO_free releases.
  const std::string ecPem(ecData, static_cast<size_t>(ecLen));
  BIO_free(bio);
  EVP_PKEY_free(ec);

  // Text without a begin line comes back behind the caller's prefix, while a block that has one
  // gives kBadKey. The certificate case wraps the base64 of a good key, so its label is what gets
  // it refused.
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
  // The NUL takes one of the 86 bytes: 85 + 1 fits, 86 + 1 = 87 does not.
  EXPECT_EQ(encrypted(std::string(85, 'p'), small.publicPem()).size(), 128u);
  EXPECT_EQ(encrypted(std::string(86, 'p'), small.publicPem()), kBadKey);
}

}  // namespace
