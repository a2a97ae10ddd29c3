// Hex text to bytes, for tests that write expected bytes as hex or read them from a log.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Two digits per byte, either case; a trailing odd digit is ignored.
inline std::string fromHex(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

}  // namespace testing_support
