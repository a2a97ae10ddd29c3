// The type of a result column as the server names it, and the flag that tells unsigned
// integers apart. The numbers are the protocol's type codes.
#pragma once

#include <cstdint>

namespace mysql {

enum class ColumnType : uint8_t {
  Decimal = 0,
  Tiny = 1,
  Short = 2,
  Long = 3,
  Float = 4,
  Double = 5,
  Null = 6,
  Timestamp = 7,
  LongLong = 8,
  Int24 = 9,
  Date = 10,
  Time = 11,
  DateTime = 12,
  Year = 13,
  NewDate = 14,
  VarChar = 15,
  Bit = 16,
  Json = 245,
  NewDecimal = 246,
  Enum = 247,
  Set = 248,
  TinyBlob = 249,
  MediumBlob = 250,
  LongBlob = 251,
  Blob = 252,
  VarString = 253,
  String = 254,
  Geometry = 255,
};

// The column flag of an unsigned integer column.
inline constexpr uint16_t kUnsignedFlag = 0x20;

}  // namespace mysql
