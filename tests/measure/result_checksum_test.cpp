// ResultChecksum streams every byte, in order, into its checksum across buffer boundaries,
// whichever way it is written; the kept text is the same stream.
#include "measure/result_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace rowprobe {
namespace {

uint32_t zlibCrc(std::string_view s) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Writes the same bytes into a checksum-only stream and a text-keeping one.
struct Pair {
  ResultChecksum streamed;
  ResultChecksum kept{ResultChecksum::Keep::Text};
  std::string expected;

  void check() const {
    ASSERT_EQ(streamed.size(), expected.size());
    ASSERT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(kept.toString() == expected);
    EXPECT_EQ(streamed.crc32(), zlibCrc(expected));
    EXPECT_EQ(kept.crc32(), zlibCrc(expected));
  }
};

TEST(ResultChecksum, MixedWritesAcrossBuffersKeepOrderSizeAndChecksum) {
  Pair p;
  size_t i = 0;
  while (p.expected.size() < 3 * ResultChecksum::kBufferSize + 100) {
    std::string piece = std::to_string(i++);
    for (ResultChecksum* d : {&p.streamed, &p.kept}) {
      switch (i % 3) {
        case 0:
          d->append(piece);
          break;
        case 1: {
          std::span<char> room = d->reserve(piece.size());
          ASSERT_GE(room.size(), piece.size());
          std::memcpy(room.data(), piece.data(), piece.size());
          d->commit(piece.size());
          break;
        }
        default:
          for (char c : piece) d->push(c);
      }
    }
    p.expected += piece;
    // The checksum of what is written so far, at any point: a fetch may stop after any row.
    if (i % 997 == 0) {
      ASSERT_EQ(p.streamed.crc32(), zlibCrc(p.expected));
    }
  }
  p.check();
}

TEST(ResultChecksum, AppendLargerThanTheBufferStreamsThrough) {
  Pair p;
  const std::string big(2 * ResultChecksum::kBufferSize + 7, 'z');
  for (ResultChecksum* d : {&p.streamed, &p.kept}) {
    d->push('<');
    d->append(big);
    d->push('>');
  }
  p.expected = "<" + big + ">";
  p.check();
}

TEST(ResultChecksum, ReserveThatDoesNotFitDrainsFirstAndLosesNothing) {
  Pair p;
  for (ResultChecksum* d : {&p.streamed, &p.kept}) {
    d->append(std::string(ResultChecksum::kBufferSize - 2, 'a'));
    std::span<char> room = d->reserve(4);
    ASSERT_EQ(room.size(), ResultChecksum::kBufferSize);
    std::memcpy(room.data(), "bcde", 4);
    d->commit(4);
  }
  p.expected = std::string(ResultChecksum::kBufferSize - 2, 'a') + "bcde";
  p.check();
}

TEST(ResultChecksum, EmptyAndClearedStreamsChecksumToZero) {
  Pair p;
  p.check();
  EXPECT_EQ(p.streamed.crc32(), 0u);
  for (ResultChecksum* d : {&p.streamed, &p.kept}) {
    d->append(std::string(ResultChecksum::kBufferSize + 1, 'q'));
    d->clear();
  }
  p.check();
  EXPECT_TRUE(p.streamed.empty());
  for (ResultChecksum* d : {&p.streamed, &p.kept}) d->append("ok");
  p.expected = "ok";
  p.check();
}

}  // namespace
}  // namespace rowprobe
