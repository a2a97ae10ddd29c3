// The hash scrambles checked the way a server checks them, against a published stored hash.
#include "mysql/auth/scramble.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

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

}  // namespace
