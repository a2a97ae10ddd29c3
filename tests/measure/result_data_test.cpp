// ResultData keeps every byte in order across chunks, whichever way it is written.
#include "measure/result_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rowprobe {
namespace {

// The three ways of writing take turns on short decimal pieces. Because i is incremented before
// the switch, "0" goes through reserve, "1" through push and "2" through append.
TEST(ResultData, MixedWritesAcrossChunksKeepOrderAndSize) {
  ResultData data;
  std::string expected;
  size_t i = 0;
  while (expected.size() < 2 * ResultData::kChunkSize + 100) {
    std::string piece = std::to_string(i++);
    switch (i % 3) {
      case 0:
        data.append(piece);
        break;
      case 1: {
        std::span<char> room = data.reserve(piece.size());
        ASSERT_GE(room.size(), piece.size());
        std::memcpy(room.data(), piece.data(), piece.size());
        // The bytes copied into the reserved room count towards the size only through this commit,
        // which must give the number actually written, not the size of the room.
        data.commit(piece.size());
        break;
      }
      default:
        for (char c : piece) data.push(c);
    }
    expected += piece;
    ASSERT_EQ(data.size(), expected.size());
  }
  EXPECT_EQ(data.chunkCount(), 3u);
  EXPECT_TRUE(data.toString() == expected);
}

TEST(ResultData, AppendSplitsPiecesLargerThanAChunk) {
  ResultData data;
  data.push('<');
  std::string big(2 * ResultData::kChunkSize + 7, 'z');
  // After '<' the first chunk has kChunkSize - 1 bytes free, so the piece is split into that many,
  // then a full chunk, then 8 bytes. The closing '>' is the ninth byte of the third chunk.
  data.append(big);
  data.push('>');
  EXPECT_EQ(data.size(), big.size() + 2);
  EXPECT_TRUE(data.toString() == "<" + big + ">");
  // A flat append wastes nothing: three chunks hold just over two chunks of bytes.
  EXPECT_EQ(data.chunkCount(), 3u);
}

TEST(ResultData, ReserveThatDoesNotFitStartsAChunkLosingOnlyTheShortTail) {
  ResultData data;
  // Leaves two free bytes, too few for the four reserved next, so the room comes from a new, whole
  // chunk. The skipped tail is not counted: kChunkSize - 2 plus 4 gives kChunkSize + 2.
  data.append(std::string(ResultData::kChunkSize - 2, 'a'));
  std::span<char> room = data.reserve(4);
  ASSERT_EQ(room.size(), ResultData::kChunkSize);
  std::memcpy(room.data(), "bcde", 4);
  data.commit(4);
  EXPECT_EQ(data.size(), ResultData::kChunkSize + 2);
  EXPECT_TRUE(data.toString() == std::string(ResultData::kChunkSize - 2, 'a') + "bcde");
}

TEST(ResultData, ClearEmptiesAndCanBeReused) {
  ResultData data;
  data.append(std::string(ResultData::kChunkSize + 1, 'q'));
  data.clear();
  EXPECT_EQ(data.size(), 0u);
  EXPECT_EQ(data.chunkCount(), 0u);
  EXPECT_EQ(data.toString(), "");
  data.append("ok");
  EXPECT_EQ(data.toString(), "ok");
}

}  // namespace
}  // namespace rowprobe
