// Byte helpers the password methods share: views of unsigned buffers, and a fixed buffer that
// wipes itself, so no value derived from a password lingers in freed memory.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace mysql::detail {

template <size_t N>
struct Wiped {
  std::array<unsigned char, N> bytes{};
  ~Wiped() { sodium_memzero(bytes.data(), N); }
  unsigned char* data() { return bytes.data(); }
};

inline const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

inline std::string_view view(const unsigned char* p, size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

}  // namespace mysql::detail
