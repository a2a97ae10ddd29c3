// Draining the buffer into the checksum; the per-value fast path is inline in the header.
#include "measure/result_checksum.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace rowprobe {

// The buffer starts uninitialised; only bytes before tail_ are ever read.
ResultChecksum::ResultChecksum(Keep keep) : buffer_(new char[kBufferSize]), keep_(keep) {
  tail_ = buffer_.get();
  end_ = tail_ + kBufferSize;
}

// Passing crc_ back in continues the checksum across buffers. The count must be taken before tail_
// is reset.
void ResultChecksum::drain() {
  const size_t n = pending();
  crc_ = libdeflate_crc32(crc_, buffer_.get(), n);
  if (keep_ == Keep::Text) kept_.append(buffer_.get(), n);
  drained_ += n;
  tail_ = buffer_.get();
}

// A piece may exceed the buffer: from empty, 40000 bytes go in as 32768, a drain, then 7232.
void ResultChecksum::append(std::string_view piece) {
  while (!piece.empty()) {
    if (tail_ == end_) drain();
    size_t n = std::min(piece.size(), static_cast<size_t>(end_ - tail_));
    std::memcpy(tail_, piece.data(), n);
    tail_ += n;
    piece.remove_prefix(n);
  }
}

// Folds in the pending bytes without storing the result, so writing can continue afterwards.
uint32_t ResultChecksum::crc32() const {
  return libdeflate_crc32(crc_, buffer_.get(), pending());
}

std::string ResultChecksum::toString() const {
  std::string out = kept_;
  if (keep_ == Keep::Text) out.append(buffer_.get(), pending());
  return out;
}

void ResultChecksum::clear() {
  tail_ = buffer_.get();
  drained_ = 0;
  crc_ = 0;
  kept_.clear();
}

}  // namespace rowprobe
