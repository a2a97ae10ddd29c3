// The protocol's column type codes and flags that decide a value's kind.
#pragma once

#include <cstdint>

namespace mysql::column_type {

inline constexpr uint8_t kTiny = 1;
inline constexpr uint8_t kShort = 2;
inline constexpr uint8_t kLong = 3;
inline constexpr uint8_t kFloat = 4;
inline constexpr uint8_t kDouble = 5;
inline constexpr uint8_t kLongLong = 8;
inline constexpr uint8_t kInt24 = 9;
inline constexpr uint8_t kYear = 13;

inline constexpr uint16_t kUnsignedFlag = 0x20;

}  // namespace mysql::column_type
