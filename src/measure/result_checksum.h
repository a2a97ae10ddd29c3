// The rendering of a result set, kept only as its running CRC-32: values are written into one small
// buffer that stays in cache, and each full buffer is folded into the running CRC-32 and reused.
// Memory stays the same whatever the size of the result, and no page of it is ever faulted in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace rowprobe {

class ResultChecksum {
 public:
  static constexpr size_t kBufferSize = 32 * 1024;

  // Checksum only keeps nothing of the text; Text also keeps a copy of every byte, for tests
  // and tools that want to see the rendering itself.
  enum class Keep { Checksum, Text };

  explicit ResultChecksum(Keep keep = Keep::Checksum);
  ResultChecksum(const ResultChecksum&) = delete;
  ResultChecksum& operator=(const ResultChecksum&) = delete;

  // Room for at least `k` bytes (k <= kBufferSize) at the tail; the span covers all the room
  // left in the buffer. Write into it, then commit what was written. When fewer than `k`
  // bytes are left, what the buffer holds is checksummed first and the buffer starts over.
  std::span<char> reserve(size_t k) {
    if (static_cast<size_t>(end_ - tail_) < k) drain();
    return {tail_, end_};
  }
  void commit(size_t n) { tail_ += n; }

  void append(std::string_view piece);
  void push(char c) {
    if (tail_ == end_) drain();
    *tail_++ = c;
  }

  // Bytes written so far.
  uint64_t size() const { return drained_ + pending(); }
  bool empty() const { return size() == 0; }

  // CRC-32 (IEEE 802.3) of every byte written so far; 0 for none.
  uint32_t crc32() const;

  // Every byte written so far; only with Keep::Text (empty otherwise).
  std::string toString() const;

  // Starts over empty, as if newly made.
  void clear();

 private:
  void drain();
  size_t pending() const { return static_cast<size_t>(tail_ - buffer_.get()); }

  std::unique_ptr<char[]> buffer_;
  char* tail_ = nullptr;
  char* end_ = nullptr;
  uint64_t drained_ = 0;  // bytes already folded into crc_
  uint32_t crc_ = 0;
  Keep keep_;
  std::string kept_;  // with Keep::Text: the drained bytes
};

}  // namespace rowprobe
