// Packet framing, the receive buffer and the sequence checks.
#include "mysql/protocol/packet_channel.h"

#include <algorithm>
#include <cstring>

#include "mysql/protocol/constants.h"
#include "mysql/text/errors.h"
#include "mysql/tls/tls_transport.h"

namespace mysql::detail {

PacketChannel::PacketChannel(std::unique_ptr<Transport> transport,
                             const DiagnosticSink& diagnostics)
    : transport_(std::move(transport)),
      diagnostics_(diagnostics),
      buffer_(new char[kInitialBuffer]) {}

// Makes at least `needed` (at most capacity_) unread bytes available at begin_.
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
    Result<size_t> r = transport_->read(buffer_.get() + end_, capacity_ - end_);
    if (!r.ok() || *r == 0) return readFailed(r);
    end_ += *r;
  }
  return okStatus();
}

Status PacketChannel::startTls(std::unique_ptr<TlsSession> session) {
  // The server speaks only after our first TLS flight; bytes already here did not come
  // through the session and must not be read as if they had.
  if (begin_ != end_) {
    broken_ = true;
    return Status::failure(Kind::TlsFailed, errors::kTlsEarlyData);
  }
  auto tls = std::make_unique<TlsTransport>(std::move(transport_), std::move(session));
  TlsTransport& started = *tls;
  transport_ = std::move(tls);
  Status s = started.handshake();
  if (s.ok()) return s;
  broken_ = true;
  if (s.kind() != Kind::InvalidConnection && s.kind() != Kind::BadConnection) return s;
  diagnose(diagnostics_, withText(errors::kDiagBroken, s.text()));
  return invalidConnection();
}

Status PacketChannel::readFailed(const Result<size_t>& r) {
  broken_ = true;
  // A time-out keeps its own text: it names the address and says the time-out.
  if (!r.ok() && r.status().kind() == Kind::Timeout) return r.status();
  diagnose(diagnostics_,
           withText(errors::kDiagBroken, r.ok() ? "unexpected EOF" : r.status().text()));
  return invalidConnection();
}

// Consumes one packet header; the value is its payload's length.
Result<size_t> PacketChannel::readHeader() {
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
  begin_ += kHeaderSize;
  return len;
}

// Appends the next n bytes of the stream to joined_: what the buffer holds already, then the
// rest read straight into place.
Status PacketChannel::gather(size_t n) {
  char* out = joined_.extend(n);
  const size_t held = std::min(n, end_ - begin_);
  if (held > 0) std::memcpy(out, buffer_.get() + begin_, held);
  begin_ += held;
  for (size_t got = held; got < n;) {
    Result<size_t> r = transport_->read(out + got, n - got);
    if (!r.ok() || *r == 0) return readFailed(r);
    got += *r;
  }
  return okStatus();
}

Result<std::string_view> PacketChannel::read() {
  if (broken_) return invalidConnection();
  Result<size_t> len = readHeader();
  if (!len.ok()) return len.status();
  if (*len < kMaxPayload && *len <= capacity_) {
    if (Status s = fill(*len); !s.ok()) return s;
    std::string_view payload(buffer_.get() + begin_, *len);
    begin_ += *len;
    return payload;
  }
  // A payload longer than the buffer, or one split across packets (a part of exactly the
  // packet maximum continues in the next), is gathered from the stream into joined_: the
  // receive buffer stays small and a long row is held in memory only once.
  joined_.clear();
  for (;;) {
    if (Status s = gather(*len); !s.ok()) return s;
    if (*len < kMaxPayload) break;
    len = readHeader();
    if (!len.ok()) return len.status();
  }
  return joined_.view();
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
  if (sent.kind() == Kind::Timeout) return sent;
  diagnose(diagnostics_, withText(errors::kDiagBroken, sent.text()));
  // Nothing of the command reached the server, so the pool may repeat it elsewhere.
  if (sent.kind() == Kind::BadConnection) return badConnection();
  return invalidConnection();
}

}  // namespace mysql::detail
