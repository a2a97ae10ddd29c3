// Packet framing: arbitrary server bytes through the packet reader, delivered in reads of a
// size the first byte picks, and any payload written as packets must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "mysql/diagnostics.h"
#include "mysql/memory_transport.h"
#include "mysql/packet_channel.h"

namespace {

// The reader must end on a failure once the bytes run out; every payload lies within them.
void readAll(std::string_view bytes, size_t chunk) {
  auto transport = std::make_unique<mysql::MemoryTransport>(std::string(bytes));
  transport->readChunk = chunk;
  mysql::PacketChannel channel(std::move(transport));
  size_t consumed = 0;
  for (;;) {
    std::string_view payload;
    if (channel.read(&payload)) break;
    consumed += mysql::kHeaderSize + payload.size();
    if (consumed > bytes.size()) std::abort();
  }
  std::string_view payload;
  if (!channel.read(&payload)) std::abort();  // a failed channel stays failed
}

void roundTrip(std::string_view payload) {
  auto out = std::make_unique<mysql::MemoryTransport>();
  mysql::MemoryTransport* sent = out.get();
  mysql::PacketChannel writer(std::move(out));
  if (writer.write(payload)) std::abort();
  mysql::PacketChannel reader(std::make_unique<mysql::MemoryTransport>(sent->written));
  std::string_view back;
  if (reader.read(&back) || back != payload) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mysql::setDiagnosticSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t chunk = data[0] == 0 ? SIZE_MAX : data[0];
  readAll(bytes, chunk);
  roundTrip(bytes);
  return 0;
}
