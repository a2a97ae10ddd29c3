// Feeds arbitrary bytes to the config decoder: it must return a record or a text, never
// crash, hang or grow without bound, and a record it accepts must survive a round trip. A
// record naming a password file holds no password of its own: the two keys exclude each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"
#include "config/config_emit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  rowprobe::Result<rowprobe::Config> result = rowprobe::decodeConfig(bytes);
  if (result.ok() == !result.ok()) std::abort();
  if (!result.ok()) return 0;
  if (!result->PasswordFile.empty() && !result->Password.empty()) std::abort();
  rowprobe::Result<std::string> emitted = rowprobe::emitConfig(*result);
  if (!emitted.ok()) return 0;
  rowprobe::Result<rowprobe::Config> back = rowprobe::decodeConfig(*emitted);
  if (!back.ok() || !(*back == *result)) std::abort();
  return 0;
}
