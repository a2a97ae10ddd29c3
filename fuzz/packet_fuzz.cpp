// Packet framing: arbitrary server bytes through the packet reader, delivered in reads of a
// size the first byte picks, and any payload written as packets must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "mysql/protocol/packet_channel.h"
#include "support/memory_transport.h"

namespace {

using mysql_test::MemoryTransport;

const mysql::DiagnosticSink kNoDiagnostics;

// The reader must end on a failure once the bytes run out; every payload lies within them.
void readAll(std::string_view bytes, size_t chunk) {
  auto transport = std::make_unique<MemoryTransport>(std::string(bytes));
  transport->readChunk = chunk;
  mysql::detail::PacketChannel channel(std::move(transport), kNoDiagnostics);
  size_t consumed = 0;
  for (;;) {
    mysql::Result<std::string_view> payload = channel.read();
    if (!payload.ok()) break;
    consumed += mysql::detail::kHeaderSize + payload->size();
    if (consumed > bytes.size()) std::abort();
  }
  if (channel.read().ok()) std::abort();  // a failed channel stays failed
}

void roundTrip(std::string_view payload) {
  auto out = std::make_unique<MemoryTransport>();
  MemoryTransport* sent = out.get();
  mysql::detail::PacketChannel writer(std::move(out), kNoDiagnostics);
  if (!writer.write(payload).ok()) std::abort();
  mysql::detail::PacketChannel reader(std::make_unique<MemoryTransport>(sent->written),
                                      kNoDiagnostics);
  mysql::Result<std::string_view> back = reader.read();
  if (!back.ok() || *back != payload) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t chunk = data[0] == 0 ? SIZE_MAX : data[0];
  readAll(bytes, chunk);
  roundTrip(bytes);
  return 0;
}
