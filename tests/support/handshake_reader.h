// Reads back what a client sent: its packets, and the fields of its handshake response. Has a
// reader of its own, so a check made with it does not lean on the client under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mysql_test {

struct HandshakeFields {
  uint32_t caps = 0;
  uint32_t maxPacket = 0;
  unsigned charset = 0;
  std::string filler, user, auth, database, plugin;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool complete = false;  // every field was there and nothing followed the attributes
};

// The fields of a handshake response payload (protocol 4.1 form); the database, method name
// and attributes are read when the capabilities announce them.
HandshakeFields readHandshake(std::string_view payload);

// The payloads of the packets in bytes a client wrote, in order; a cut last packet is left out.
std::vector<std::string> packetPayloads(std::string_view written);

}  // namespace mysql_test
