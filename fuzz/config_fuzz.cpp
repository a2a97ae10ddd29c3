// Feeds arbitrary bytes to the config decoder: it must return a record or a text, never
// crash, hang or grow without bound, and a record it accepts must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"
#include "config/config_emit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rowprobe::ConfigResult result = rowprobe::decodeConfig(bytes);
  if (result.config.has_value() == !result.error.empty()) std::abort();
  if (!result.config) return 0;
  rowprobe::EmitResult emitted = rowprobe::emitConfig(*result.config);
  if (!emitted.error.empty()) return 0;
  rowprobe::ConfigResult back = rowprobe::decodeConfig(emitted.text);
  if (!back.config || !(*back.config == *result.config)) std::abort();
  return 0;
}
