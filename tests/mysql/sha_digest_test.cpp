// The digests against the published test vectors (FIPS 180), whole and split into parts.
#include "mysql/auth/sha_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace {

using mysql::detail::Sha;

// Digests are computed over a list of parts and compared as lower-case hex text, which hex() makes
// from the raw bytes. shaSize() gives the number of bytes to compare for each algorithm.
std::string hex(const unsigned char* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += rowprobe::hexDigit(p[i] >> 4);
    // The whole byte is passed, so hexDigit() has to use its low four bits alone: 0xa9 gives "a"
    // from the line above and "9" here.
    out += rowprobe::hexDigit(p[i]);
  }
  return out;
}

TEST(ShaDigest, PublishedVectorsWholeAndInParts) {
  struct Case {
    Sha sha;
    const char* abc;
    const char* empty;
  };
  const Case cases[] = {
      {Sha::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Sha::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Sha::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
  };
  for (const Case& c : cases) {
    const size_t n = mysql::detail::shaSize(c.sha);
    // 64 bytes hold the longest digest, SHA-512; for the shorter ones n keeps the unused rest out
    // of the comparison.
    unsigned char out[64];
    mysql::detail::shaDigest(c.sha, {"abc"}, out);
    EXPECT_EQ(hex(out, n), c.abc);
    // The split, with an empty part in the middle, must not change the digest.
    mysql::detail::shaDigest(c.sha, {"a", "", "bc"}, out);
    EXPECT_EQ(hex(out, n), c.abc);
    // No parts at all means the empty message. The buffer still holds the digest of "abc", so a
    // call that wrote nothing would be noticed.
    mysql::detail::shaDigest(c.sha, {}, out);
    EXPECT_EQ(hex(out, n), c.empty);
  }
}

}  // namespace
