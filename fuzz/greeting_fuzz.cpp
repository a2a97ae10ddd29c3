// The server's greeting: any payload gives a greeting this client can use, or a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mysql/greeting.h"
#include "mysql/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  mysql::Greeting greeting;
  mysql::Status s = mysql::parseGreeting(payload, &greeting);
  if (s) {
    if (s->text.empty()) std::abort();
    return 0;
  }
  if (greeting.protocolVersion < mysql::kMinProtocolVersion) std::abort();
  if ((greeting.capabilities & mysql::cap::kProtocol41) == 0) std::abort();
  if (greeting.scramble.size() > payload.size() || greeting.pluginName.size() > payload.size())
    std::abort();
  return 0;
}
