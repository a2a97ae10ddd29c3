// One fetched value: null, an integer, a float or a byte string.
#pragma once

#include <cstdint>
#include <string_view>

namespace rowprobe {

struct ColumnValue {
  enum class Kind : uint8_t { Null, Int64, Uint64, Float32, Float64, Bytes };

  Kind kind = Kind::Null;
  union {
    int64_t i64;
    uint64_t u64;
    float f32;
    double f64;
  };
  // For Bytes: a view into the client's receive buffer, valid until the next row is fetched.
  // Rendering happens before that, so the owned copy a value would otherwise need is skipped.
  std::string_view bytes;

  ColumnValue() : i64(0) {}
};

}  // namespace rowprobe
