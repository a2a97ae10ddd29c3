// The rendering of a whole result set, held in memory as a list of fixed-size chunks so
// that it never needs a copy of itself, nor twice its size, while it grows.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rowprobe {

class ResultData {
 public:
  static constexpr size_t kChunkSize = size_t{1} << 20;

  ResultData() = default;
  ResultData(const ResultData&) = delete;
  ResultData& operator=(const ResultData&) = delete;
  ResultData(ResultData&&) noexcept = default;
  ResultData& operator=(ResultData&&) noexcept = default;

  // Room for at least `k` bytes (k <= kChunkSize) at the tail; the span covers all the room
  // left in the current chunk. Write into it, then commit what was written. A chunk that
  // cannot fit `k` is closed with its unused tail, which is at most k - 1 bytes.
  std::span<char> reserve(size_t k) {
    if (static_cast<size_t>(end_ - tail_) < k) startChunk();
    return {tail_, end_};
  }
  void commit(size_t n) { tail_ += n; }

  void append(std::string_view piece);
  void push(char c) {
    if (tail_ == end_) startChunk();
    *tail_++ = c;
  }

  size_t size() const { return closedBytes_ + static_cast<size_t>(tail_ - currentBegin()); }
  bool empty() const { return size() == 0; }

  // Frees every chunk.
  void clear();

  // Calls f(std::string_view) for each chunk's content, in order.
  template <typename F>
  void forEachChunk(F&& f) const {
    for (size_t i = 0; i < chunks_.size(); ++i) {
      size_t used =
          i + 1 == chunks_.size() ? static_cast<size_t>(tail_ - currentBegin()) : chunks_[i].used;
      if (used > 0) f(std::string_view(chunks_[i].data.get(), used));
    }
  }

  // The whole content as one string; for tests and small results.
  std::string toString() const;

  size_t chunkCount() const { return chunks_.size(); }

 private:
  void startChunk();
  char* currentBegin() const { return chunks_.empty() ? nullptr : chunks_.back().data.get(); }

  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t used = 0;  // set when the chunk is closed; the open one is measured by tail_
  };
  std::vector<Chunk> chunks_;
  size_t closedBytes_ = 0;
  char* tail_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace rowprobe
