// Growth of PayloadBuffer: doubling, through realloc.
#include "mysql/protocol/payload_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace mysql::detail {

PayloadBuffer::~PayloadBuffer() {
  std::free(data_);
}

char* PayloadBuffer::extend(size_t n) {
  const size_t needed = size_ + n;
  if (needed > capacity_) {
    const size_t grown = std::max(needed, capacity_ * 2);
    void* moved = std::realloc(data_, grown);
    // As operator new does: the program's handler may free memory, or stop the run.
    while (moved == nullptr) {
      std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) throw std::bad_alloc();
      handler();
      moved = std::realloc(data_, grown);
    }
    data_ = static_cast<char*>(moved);
    capacity_ = grown;
  }
  char* at = data_ + size_;
  size_ = needed;
  return at;
}

}  // namespace mysql::detail
