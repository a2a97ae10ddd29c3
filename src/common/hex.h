// Lower-case hexadecimal digits, the one table the program writes hex from.
#pragma once

#include <cstdint>

namespace rowprobe {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The digit of the low four bits.
constexpr char hexDigit(unsigned value) {
  return kHexDigits[value & 0xf];
}

}  // namespace rowprobe
