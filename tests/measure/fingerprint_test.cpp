// Fingerprints: checked against zlib's crc32 and known Base58 texts, flat or streamed.
#include "measure/fingerprint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace rowprobe {
namespace {

uint32_t zlibCrc(std::string_view s) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

TEST(Fingerprint, KnownTexts) {
  struct Case {
    const char* data;
    const char* checksum;
    const char* text;
  };
  const Case cases[] = {
      {"", "00000000", "94VCjK11Dhq"},
      {"123456789", "cbf43926", "Hd9sN6PGvS1"},
      {"SELECT 1", "667f399b", "A4vVHeSfdWZ"},
      {"[97 98]", "0507b053", "94gC9UUyzwc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crc32Of(c.data), zlibCrc(c.data)) << c.data;
    EXPECT_EQ(checksumText(crc32Of(c.data)), c.checksum) << c.data;
    EXPECT_EQ(fingerprint(std::string_view(c.data)), c.text) << c.data;
  }
  EXPECT_EQ(base58(checksumText(0xffffffffu)), "J8QgRfFWTzm");
}

TEST(Fingerprint, Base58KeepsLeadingZeroBytes) {
  EXPECT_EQ(base58(std::string_view("\0\0ab", 4)), "118Qq");
  EXPECT_EQ(base58(""), "");
}

TEST(Fingerprint, AlwaysElevenCharactersMatchingZlib) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string data(rng() % 64, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    EXPECT_EQ(crc32Of(data), zlibCrc(data));
    std::string text = fingerprint(std::string_view(data));
    ASSERT_EQ(text.size(), 11u);
    EXPECT_NE(std::string_view("9ABCDEFGHJ").find(text[0]), std::string_view::npos) << text;
  }
}

TEST(Fingerprint, StreamedResultEqualsFlatText) {
  ResultChecksum empty;
  EXPECT_EQ(fingerprint(empty), fingerprint(std::string_view()));

  std::string flat;
  ResultChecksum streamed;
  std::mt19937 rng(11);
  // Pieces of every size up to a little over the buffer, so some end exactly on a boundary
  // of the buffer, some cross it and some are larger than it.
  while (flat.size() < 6 * ResultChecksum::kBufferSize + 999) {
    std::string piece(rng() % (ResultChecksum::kBufferSize + 100), '\0');
    for (char& c : piece) c = static_cast<char>('0' + rng() % 10);
    flat += piece;
    streamed.append(piece);
  }
  EXPECT_EQ(streamed.size(), flat.size());
  EXPECT_EQ(crc32Of(streamed), zlibCrc(flat));
  EXPECT_EQ(fingerprint(streamed), fingerprint(std::string_view(flat)));
}

}  // namespace
}  // namespace rowprobe
