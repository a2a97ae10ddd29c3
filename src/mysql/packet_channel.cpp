// Packet framing, the receive buffer and the sequence checks.
#include "mysql/packet_channel.h"

#include <algorithm>
#include <cstring>

#include "mysql/protocol.h"

namespace mysql {

PacketChannel::PacketChannel(std::unique_ptr<Transport> transport,
                             const DiagnosticSink& diagnostics)
    : transport_(std::move(transport)),
      diagnostics_(diagnostics),
      buffer_(new char[kInitialBuffer]) {}

// Makes at least `needed` unread bytes available at begin_, growing the buffer only as far
// as bytes actually arrive.
Status PacketChannel::fill(size_t needed) {
  if (begin_ == end_) begin_ = end_ = 0;
  while (end_ - begin_ < needed) {
    // Move the unread bytes to the front when the packet would not fit, or when so little
    // room is left that reads would come in small pieces.
    if (begin_ > 0 && (capacity_ - begin_ < needed || capacity_ - end_ < capacity_ / 8)) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_) {
      size_t grown = std::min(capacity_ * 2, begin_ + needed);
      std::unique_ptr<char[]> bigger(new char[grown]);
      std::memcpy(bigger.get(), buffer_.get(), end_);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    }
    Result<size_t> r = transport_->read(buffer_.get() + end_, capacity_ - end_);
    if (!r.ok() || *r == 0) {
      broken_ = true;
      diagnose(diagnostics_,
               withText(errors::kDiagBroken, r.ok() ? "unexpected EOF" : r.status().text()));
      return invalidConnection();
    }
    end_ += *r;
  }
  return okStatus();
}

Result<std::string_view> PacketChannel::readOne() {
  if (Status s = fill(kHeaderSize); !s.ok()) return s;
  const auto* h = reinterpret_cast<const uint8_t*>(buffer_.get() + begin_);
  size_t len = h[0] | (h[1] << 8) | (h[2] << 16);
  uint8_t seq = h[3];
  if (seq != sequence_) {
    broken_ = true;
    return Status::failure(Kind::OutOfSync,
                           seq > sequence_ ? errors::kSyncHigher : errors::kSyncLower);
  }
  ++sequence_;
  if (Status s = fill(kHeaderSize + len); !s.ok()) return s;
  std::string_view payload(buffer_.get() + begin_ + kHeaderSize, len);
  begin_ += kHeaderSize + len;
  return payload;
}

Result<std::string_view> PacketChannel::read() {
  if (broken_) return invalidConnection();
  Result<std::string_view> first = readOne();
  if (!first.ok() || first->size() < kMaxPayload) return first;
  // A payload of exactly the packet maximum continues in the next packet.
  joined_.assign(first->data(), first->size());
  for (;;) {
    Result<std::string_view> part = readOne();
    if (!part.ok()) return part;
    joined_.append(*part);
    if (part->size() < kMaxPayload) break;
  }
  return std::string_view(joined_);
}

Status PacketChannel::write(std::string_view head, std::string_view body) {
  if (broken_) return invalidConnection();
  const size_t total = head.size() + body.size();
  out_.clear();
  out_.reserve(total + kHeaderSize * (total / kMaxPayload + 1));
  size_t pos = 0;
  for (;;) {
    size_t n = std::min(total - pos, kMaxPayload);
    out_.push_back(static_cast<char>(n & 0xFF));
    out_.push_back(static_cast<char>((n >> 8) & 0xFF));
    out_.push_back(static_cast<char>((n >> 16) & 0xFF));
    out_.push_back(static_cast<char>(sequence_++));
    for (size_t end = pos + n; pos < end;) {
      if (pos < head.size()) {
        size_t k = std::min(head.size(), end) - pos;
        out_.append(head.substr(pos, k));
        pos += k;
      } else {
        size_t k = end - pos;
        out_.append(body.substr(pos - head.size(), k));
        pos += k;
      }
    }
    if (n < kMaxPayload) break;  // a final full packet is followed by an empty one
  }
  Status sent = transport_->write(out_.data(), out_.size());
  if (out_.capacity() > 4 * kInitialBuffer) std::string().swap(out_);  // don't keep a big query
  if (sent.ok()) return sent;
  broken_ = true;
  diagnose(diagnostics_, withText(errors::kDiagBroken, sent.text()));
  // Nothing of the command reached the server, so the pool may repeat it elsewhere.
  if (sent.kind() == Kind::BadConnection) return badConnection();
  return invalidConnection();
}

}  // namespace mysql
