// Storage for a payload longer than the receive buffer. It grows with realloc, which moves a
// large block by remapping its pages instead of copying them, so a payload of any size is
// held once, never twice over while it grows.
#pragma once

#include <cstddef>
#include <string_view>

namespace mysql::detail {

class PayloadBuffer {
 public:
  PayloadBuffer() = default;
  PayloadBuffer(const PayloadBuffer&) = delete;
  PayloadBuffer& operator=(const PayloadBuffer&) = delete;
  ~PayloadBuffer();

  void clear() { size_ = 0; }
  // Makes the content n bytes longer and returns where those bytes go. Without the memory it
  // fails as operator new does (the new handler, then std::bad_alloc).
  char* extend(size_t n);
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace mysql::detail
