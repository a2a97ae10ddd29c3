// Bounded byte reading, packet framing, split payloads and sequence checks.
#include <gtest/gtest.h>

#include <memory>

#include "mysql/protocol/constants.h"
#include "mysql/protocol/packet_channel.h"
#include "mysql/protocol/wire.h"
#include "mysql/text/errors.h"
#include "support/memory_transport.h"
#include "support/server_script.h"

namespace {

using mysql::Kind;
using mysql::detail::ByteReader;
using mysql::detail::PacketChannel;
using mysql_test::MemoryTransport;
using mysql_test::packet;

TEST(ByteReader, ReadsEveryEncodingAndNeverPastTheEnd) {
  std::string data;
  mysql::detail::putU16(data, 0x1234);
  // The values sit at the edges of the length encoding: 250 is the largest that fits in one byte,
  // 251 the first that needs a marker and two bytes, 70000 needs three bytes and 2^40 needs eight.
  mysql::detail::putLenenc(data, 250);
  mysql::detail::putLenenc(data, 251);
  mysql::detail::putLenenc(data, 70000);
  mysql::detail::putLenenc(data, 1ull << 40);
  mysql::detail::putNulString(data, "name");
  mysql::detail::putLenencString(data, "abc");
  ByteReader r(data);
  EXPECT_EQ(r.u16(), 0x1234);
  uint64_t v = 0;
  // Must keep the order in which the values were written, since the reader only moves forward.
  for (uint64_t want : {250ull, 251ull, 70000ull, 1ull << 40}) {
    ASSERT_TRUE(r.lenenc(&v));
    EXPECT_EQ(v, want);
  }
  EXPECT_EQ(r.nulString(), "name");
  EXPECT_EQ(r.lenencString(), "abc");
  EXPECT_TRUE(r.atEnd());
  // Reaching the end is no failure; reading one byte beyond it is.
  r.u8();
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, ShortOrInconsistentInputFails) {
  // The description is more than a label: the loop looks for "NUL" in it to choose the reading
  // method. The "\x05" literal stands apart from "abc" because a hex escape would otherwise take
  // those letters as further digits.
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
    // A failure also uses up the input, so later reads cannot pick up in the middle of a damaged
    // value.
    EXPECT_EQ(r.remaining(), 0u) << c.what;
  }
}

// A PacketChannel over scripted input, with its diagnostics collected. The sink holds this
// object's address, so a Channel must stay where it was built. The channel is declared last and so
// destroyed first, while the sink and the list still exist.
struct Channel {
  explicit Channel(std::string input) {
    auto t = std::make_unique<MemoryTransport>(std::move(input));
    // The plain pointer is taken before ownership moves to the channel, so tests can still adjust
    // and inspect the transport.
    transport = t.get();
    channel = std::make_unique<PacketChannel>(std::move(t), sink);
  }
  // The payload of the next read, or "failed: " and the failure's text.
  std::string read() {
    mysql::Result<std::string_view> r = channel->read();
    return r.ok() ? std::string(*r) : "failed: " + r.status().text();
  }
  MemoryTransport* transport;
  std::vector<std::string> diagnostics;
  mysql::DiagnosticSink sink = [this](std::string_view text) { diagnostics.emplace_back(text); };
  std::unique_ptr<PacketChannel> channel;
};

TEST(PacketChannel, ReadsPacketsDeliveredByteByByte) {
  Channel c(packet(0, "hello") + packet(1, "") + packet(2, "world"));
  // Even the four header bytes then arrive one at a time.
  c.transport->readChunk = 1;
  for (std::string_view want : {"hello", "", "world"}) EXPECT_EQ(c.read(), want);
}

TEST(PacketChannel, ReassemblesSplitPayloads) {
  const std::string big(mysql::detail::kMaxPayload, 'a');
  const std::string tail = "tail";
  // Exactly the maximum is followed by an empty packet; more than it continues.
  Channel c(packet(0, big) + packet(1, "") + packet(2, big) + packet(3, tail) + packet(4, "n"));
  c.transport->readChunk = 100000;
  // This one payload uses up packets 0 and 1; the empty packet adds no bytes and only marks the
  // end.
  mysql::Result<std::string_view> p = c.channel->read();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->size(), big.size());
  p = c.channel->read();
  ASSERT_TRUE(p.ok());
  // Packet 2 is full, so packet 3 continues it and both come back as one payload.
  EXPECT_EQ(p->size(), big.size() + tail.size());
  EXPECT_EQ(p->substr(big.size()), tail);
  EXPECT_EQ(c.read(), "n");
}

// Payloads around and beyond the receive buffer's size, whole or in pieces: each arrives
// intact and the packets around it are unharmed.
TEST(PacketChannel, ReadsPayloadsOfEveryLengthAroundTheBuffer) {
  const size_t b = mysql::detail::kInitialBuffer;
  // With its 4-byte header, b - 4 fills exactly one buffer; the next three lie just around the
  // buffer size, and 3 * b + 5 needs several.
  for (size_t size : {b - 4, b - 1, b, b + 1, 3 * b + 5}) {
    std::string big(size, '\0');
    // The repeating pattern makes bytes that were shifted or lost show up as a mismatch, which a
    // single repeated letter would hide.
    for (size_t i = 0; i < size; ++i) big[i] = static_cast<char>('a' + i % 23);
    for (size_t chunk : {size_t{1}, size_t{7777}, SIZE_MAX}) {
      Channel c(packet(0, "x") + packet(1, big) + packet(2, big) + packet(3, "yz"));
      c.transport->readChunk = chunk;
      for (std::string_view want : {std::string_view("x"), std::string_view(big),
                                    std::string_view(big), std::string_view("yz")}) {
        mysql::Result<std::string_view> p = c.channel->read();
        ASSERT_TRUE(p.ok()) << size << " " << chunk << " " << p.status().text();
        // Compared as a bool so that a failure prints the sizes and not the whole payloads.
        EXPECT_TRUE(*p == want) << size << " " << chunk << " " << p->size();
      }
    }
  }
}

TEST(PacketChannel, StreamCutInsideALongPayloadIsInvalidConnection) {
  const std::string big(3 * mysql::detail::kInitialBuffer, 'q');
  // The first input stops inside a single packet. The second holds one full packet, then the next
  // header and two of the four bytes of "tail", so the cut falls in the continuation.
  for (const std::string& input :
       {packet(0, big).substr(0, 2 * mysql::detail::kInitialBuffer),
        packet(0, std::string(mysql::detail::kMaxPayload, 'r')) + packet(1, "tail").substr(0, 6)}) {
    Channel c(input);
    mysql::Result<std::string_view> r = c.channel->read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().kind(), Kind::InvalidConnection);
    EXPECT_TRUE(c.channel->broken());
    EXPECT_EQ(c.diagnostics, std::vector<std::string>{"connection broken: unexpected EOF"});
  }
}

TEST(PacketChannel, SplitsLongWritesAndContinuesTheSequence) {
  Channel c("");
  const std::string body(mysql::detail::kMaxPayload, 'q');  // with the command byte: one over
  // The command byte and the body together are one byte over the maximum. The first packet takes
  // the command and all but the last 'q', and the second carries that 'q'.
  ASSERT_TRUE(c.channel->write("\x03", body).ok());
  const std::string& w = c.transport->written;
  ASSERT_EQ(w.size(), 4 + mysql::detail::kMaxPayload + 4 + 1);
  // The header is a three-byte length, low byte first, then the sequence number. The explicit size
  // keeps the zero bytes in the string.
  EXPECT_EQ(w.substr(0, 4), std::string("\xFF\xFF\xFF\x00", 4));
  EXPECT_EQ(w[4], '\x03');
  EXPECT_EQ(w.substr(4 + mysql::detail::kMaxPayload, 5), std::string("\x01\x00\x00\x01q", 5));

  Channel exact("");
  // A payload of exactly the maximum needs an empty packet behind it, or the receiver would wait
  // for more.
  ASSERT_TRUE(exact.channel->write(std::string(mysql::detail::kMaxPayload, 'x')).ok());
  EXPECT_EQ(exact.transport->written.substr(4 + mysql::detail::kMaxPayload),
            std::string("\x00\x00\x00\x01", 4));
}

TEST(PacketChannel, SequenceMismatchNamesTheDirection) {
  // A new channel expects sequence number 0, so 3 is too high. In the second case the number
  // expected after "a" is 1, so a repeated 0 is too low.
  Channel higher(packet(3, "x"));
  mysql::Result<std::string_view> r = higher.channel->read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().kind(), Kind::OutOfSync);
  EXPECT_EQ(r.status().text(), mysql::detail::errors::kSyncHigher);
  EXPECT_TRUE(higher.channel->broken());

  Channel lower(packet(0, "a") + packet(0, "b"));
  EXPECT_EQ(lower.read(), "a");
  EXPECT_EQ(lower.read(), std::string("failed: ") + mysql::detail::errors::kSyncLower);
}

TEST(PacketChannel, BrokenStreamIsInvalidConnection) {
  // Header promises 10 bytes, 3 arrive, then the peer closes.
  Channel c(
      std::string("\x0A\x00\x00\x00"
                  "abc",
                  7));
  mysql::Result<std::string_view> r = c.channel->read();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().text(), mysql::detail::errors::kInvalidConnection);
  EXPECT_EQ(r.status().kind(), Kind::InvalidConnection);
  EXPECT_TRUE(c.channel->broken());
  EXPECT_EQ(c.diagnostics, std::vector<std::string>{"connection broken: unexpected EOF"});
  // A broken channel stays broken, with nothing more read or said.
  EXPECT_EQ(c.read(), std::string("failed: ") + mysql::detail::errors::kInvalidConnection);
  EXPECT_EQ(c.diagnostics.size(), 1u);
}

TEST(PacketChannel, HugeLengthDoesNotAllocateBeforeBytesArrive) {
  // A 16 MiB length with nothing behind it fails after the few bytes that did arrive.
  Channel c(
      std::string("\xFF\xFF\xFE\x00"
                  "xyz",
                  7));
  EXPECT_EQ(c.read(), std::string("failed: ") + mysql::detail::errors::kInvalidConnection);
  // The announced length is 0xFEFFFF, about 16.7 million bytes; the small number of reads shows
  // that the channel gives up at the end of input instead of trying on for the rest.
  EXPECT_LE(c.transport->reads, 3u);
}

TEST(PacketChannel, WriteFailureWithNothingSentIsBadConnection) {
  Channel none("");
  // Nothing left this side, so the server cannot have run the statement; that case has its own
  // kind.
  none.transport->writeLimit = 0;
  mysql::Status s = none.channel->write("\x03SELECT 1");
  EXPECT_EQ(s.kind(), Kind::BadConnection);
  EXPECT_EQ(s.text(), mysql::detail::errors::kBadConnection);
  EXPECT_EQ(none.diagnostics, std::vector<std::string>{"connection broken: broken pipe"});

  Channel part("");
  // Three bytes, not even a whole header, have gone out. From then on the failure is
  // InvalidConnection, because the server has received something.
  part.transport->writeLimit = 3;
  s = part.channel->write("\x03SELECT 1");
  EXPECT_EQ(s.kind(), Kind::InvalidConnection);
  EXPECT_EQ(s.text(), mysql::detail::errors::kInvalidConnection);
}

}  // namespace
