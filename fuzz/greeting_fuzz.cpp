// The server's greeting: any payload gives a greeting this client can use, or a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mysql/protocol/constants.h"
#include "mysql/protocol/greeting.h"

// Returning 0 accepts the input, and abort turns a broken promise into a crash the fuzzer records.
// A refusal must carry a text; a parsed greeting must meet the minimum protocol version and have
// the 4.1 capability bit set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  mysql::Result<mysql::detail::Greeting> parsed = mysql::detail::parseGreeting(payload);
  if (!parsed.ok()) {
    if (parsed.status().text().empty()) std::abort();
    return 0;
  }
  const mysql::detail::Greeting& greeting = *parsed;
  if (greeting.protocolVersion < mysql::detail::kMinProtocolVersion) std::abort();
  if ((greeting.capabilities & mysql::detail::cap::kProtocol41) == 0) std::abort();
  // Neither string may be longer than the payload it was parsed from.
  if (greeting.scramble.size() > payload.size() || greeting.pluginName.size() > payload.size())
    std::abort();
  return 0;
}
