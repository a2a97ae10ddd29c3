// Hexadecimal digits: reading the %XX escapes of a database name and writing the \x and \u
// escapes of quoted names.
#pragma once

#include <cstdint>
#include <string>

namespace mysql::detail {

// The value of one hex digit of either case, or -1 when c is none.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the lowest `digits` hex digits of value, lower case, most significant first.
inline void appendHex(std::string& out, uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace mysql::detail
