// Chunk management of ResultData; the per-value fast path is inline in the header.
#include "measure/result_data.h"

#include <algorithm>
#include <cstring>

namespace rowprobe {

void ResultData::startChunk() {
  // Allocate before touching any state, so a std::bad_alloc leaves the content intact.
  Chunk chunk{std::unique_ptr<char[]>(new char[kChunkSize])};
  if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 16);
  if (!chunks_.empty()) {
    chunks_.back().used = static_cast<size_t>(tail_ - currentBegin());
    closedBytes_ += chunks_.back().used;
  }
  chunks_.push_back(std::move(chunk));
  tail_ = chunks_.back().data.get();
  end_ = tail_ + kChunkSize;
}

void ResultData::append(std::string_view piece) {
  while (!piece.empty()) {
    if (tail_ == end_) startChunk();
    size_t n = std::min(piece.size(), static_cast<size_t>(end_ - tail_));
    std::memcpy(tail_, piece.data(), n);
    tail_ += n;
    piece.remove_prefix(n);
  }
}

void ResultData::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  closedBytes_ = 0;
  tail_ = end_ = nullptr;
}

std::string ResultData::toString() const {
  std::string out;
  out.reserve(size());
  forEachChunk([&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace rowprobe
