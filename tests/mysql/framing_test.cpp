// Bounded byte reading, packet framing, split payloads and sequence checks.
#include <gtest/gtest.h>

#include <memory>

#include "mysql/errors.h"
#include "mysql/memory_transport.h"
#include "mysql/packet_channel.h"
#include "mysql/protocol.h"
#include "mysql/wire.h"
#include "server_script.h"

namespace {

using mysql::ByteReader;
using mysql::MemoryTransport;
using mysql::PacketChannel;
using mysql_test::packet;

TEST(ByteReader, ReadsEveryEncodingAndNeverPastTheEnd) {
  std::string data;
  mysql::putU16(data, 0x1234);
  mysql::putLenenc(data, 250);
  mysql::putLenenc(data, 251);
  mysql::putLenenc(data, 70000);
  mysql::putLenenc(data, 1ull << 40);
  mysql::putNulString(data, "name");
  mysql::putLenencString(data, "abc");
  ByteReader r(data);
  EXPECT_EQ(r.u16(), 0x1234);
  uint64_t v = 0;
  for (uint64_t want : {250ull, 251ull, 70000ull, 1ull << 40}) {
    ASSERT_TRUE(r.lenenc(&v));
    EXPECT_EQ(v, want);
  }
  EXPECT_EQ(r.nulString(), "name");
  EXPECT_EQ(r.lenencString(), "abc");
  EXPECT_TRUE(r.atEnd());
  r.u8();
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, ShortOrInconsistentInputFails) {
  struct Case {
    std::string bytes;
    const char* what;
  } cases[] = {
      {"\xFC\x01", "two-byte length cut short"},
      {"\xFE\x01\x02\x03", "eight-byte length cut short"},
      {"\x05"
       "abc",
       "string longer than the input"},
      {std::string("\xFD\xFF\xFF\xFF", 4) + "x", "huge length, one byte present"},
      {"\xFF", "0xFF is no length"},
      {"noterminator", "NUL string without NUL"},
  };
  for (const Case& c : cases) {
    ByteReader r(c.bytes);
    if (std::string_view(c.what).find("NUL") != std::string_view::npos) {
      r.nulString();
    } else {
      r.lenencString();
    }
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.remaining(), 0u) << c.what;
  }
}

struct Channel {
  explicit Channel(std::string input) {
    auto t = std::make_unique<MemoryTransport>(std::move(input));
    transport = t.get();
    channel = std::make_unique<PacketChannel>(std::move(t));
  }
  MemoryTransport* transport;
  std::unique_ptr<PacketChannel> channel;
};

TEST(PacketChannel, ReadsPacketsDeliveredByteByByte) {
  Channel c(packet(0, "hello") + packet(1, "") + packet(2, "world"));
  c.transport->readChunk = 1;
  std::string_view p;
  for (std::string_view want : {"hello", "", "world"}) {
    ASSERT_FALSE(c.channel->read(&p));
    EXPECT_EQ(p, want);
  }
}

TEST(PacketChannel, ReassemblesSplitPayloads) {
  const std::string big(mysql::kMaxPayload, 'a');
  const std::string tail = "tail";
  // Exactly the maximum is followed by an empty packet; more than it continues.
  Channel c(packet(0, big) + packet(1, "") + packet(2, big) + packet(3, tail) + packet(4, "n"));
  c.transport->readChunk = 100000;
  std::string_view p;
  ASSERT_FALSE(c.channel->read(&p));
  EXPECT_EQ(p.size(), big.size());
  ASSERT_FALSE(c.channel->read(&p));
  EXPECT_EQ(p.size(), big.size() + tail.size());
  EXPECT_EQ(p.substr(big.size()), tail);
  ASSERT_FALSE(c.channel->read(&p));
  EXPECT_EQ(p, "n");
}

// Payloads around and beyond the receive buffer's size, whole or in pieces: each arrives
// intact and the packets around it are unharmed.
TEST(PacketChannel, ReadsPayloadsOfEveryLengthAroundTheBuffer) {
  const size_t b = mysql::kInitialBuffer;
  for (size_t size : {b - 4, b - 1, b, b + 1, 3 * b + 5}) {
    std::string big(size, '\0');
    for (size_t i = 0; i < size; ++i) big[i] = static_cast<char>('a' + i % 23);
    for (size_t chunk : {size_t{1}, size_t{7777}, SIZE_MAX}) {
      Channel c(packet(0, "x") + packet(1, big) + packet(2, big) + packet(3, "yz"));
      c.transport->readChunk = chunk;
      std::string_view p;
      for (std::string_view want : {std::string_view("x"), std::string_view(big),
                                    std::string_view(big), std::string_view("yz")}) {
        ASSERT_FALSE(c.channel->read(&p)) << size << " " << chunk;
        EXPECT_TRUE(p == want) << size << " " << chunk << " " << p.size();
      }
    }
  }
}

TEST(PacketChannel, StreamCutInsideALongPayloadIsInvalidConnection) {
  const std::string big(3 * mysql::kInitialBuffer, 'q');
  for (const std::string& input :
       {packet(0, big).substr(0, 2 * mysql::kInitialBuffer),
        packet(0, std::string(mysql::kMaxPayload, 'r')) + packet(1, "tail").substr(0, 6)}) {
    Channel c(input);
    std::string_view p;
    mysql::Status s = c.channel->read(&p);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, mysql::errors::kInvalidConnection);
    EXPECT_TRUE(c.channel->broken());
  }
}

TEST(PacketChannel, SplitsLongWritesAndContinuesTheSequence) {
  Channel c("");
  const std::string body(mysql::kMaxPayload, 'q');  // with the command byte: one over
  ASSERT_FALSE(c.channel->write("\x03", body));
  const std::string& w = c.transport->written;
  ASSERT_EQ(w.size(), 4 + mysql::kMaxPayload + 4 + 1);
  EXPECT_EQ(w.substr(0, 4), std::string("\xFF\xFF\xFF\x00", 4));
  EXPECT_EQ(w[4], '\x03');
  EXPECT_EQ(w.substr(4 + mysql::kMaxPayload, 5), std::string("\x01\x00\x00\x01q", 5));

  Channel exact("");
  ASSERT_FALSE(exact.channel->write(std::string(mysql::kMaxPayload, 'x')));
  EXPECT_EQ(exact.transport->written.substr(4 + mysql::kMaxPayload),
            std::string("\x00\x00\x00\x01", 4));
}

TEST(PacketChannel, SequenceMismatchNamesTheDirection) {
  std::string_view p;
  Channel higher(packet(3, "x"));
  EXPECT_EQ(higher.channel->read(&p)->text, mysql::errors::kSyncHigher);
  EXPECT_TRUE(higher.channel->broken());

  Channel lower(packet(0, "a") + packet(0, "b"));
  ASSERT_FALSE(lower.channel->read(&p));
  EXPECT_EQ(lower.channel->read(&p)->text, mysql::errors::kSyncLower);
}

TEST(PacketChannel, BrokenStreamIsInvalidConnection) {
  std::string_view p;
  // Header promises 10 bytes, 3 arrive, then the peer closes.
  Channel c(
      std::string("\x0A\x00\x00\x00"
                  "abc",
                  7));
  mysql::Status s = c.channel->read(&p);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, mysql::errors::kInvalidConnection);
  EXPECT_FALSE(s->badConnection);
  EXPECT_TRUE(c.channel->broken());
}

TEST(PacketChannel, HugeLengthDoesNotAllocateBeforeBytesArrive) {
  // A 16 MiB length with nothing behind it fails after the few bytes that did arrive.
  Channel c(
      std::string("\xFF\xFF\xFE\x00"
                  "xyz",
                  7));
  std::string_view p;
  EXPECT_EQ(c.channel->read(&p)->text, mysql::errors::kInvalidConnection);
  EXPECT_LE(c.transport->reads, 3u);
}

TEST(PacketChannel, WriteFailureWithNothingSentIsBadConnection) {
  Channel none("");
  none.transport->writeLimit = 0;
  mysql::Status s = none.channel->write("\x03SELECT 1");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->badConnection);

  Channel part("");
  part.transport->writeLimit = 3;
  s = part.channel->write("\x03SELECT 1");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->badConnection);
  EXPECT_EQ(s->text, mysql::errors::kInvalidConnection);
}

}  // namespace
