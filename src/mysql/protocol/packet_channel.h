// Packet framing over a transport: a 4-byte header (3-byte length, 1-byte sequence), payloads
// of 16777215 bytes or more split across packets, reads through one small receive buffer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mysql/diagnostics.h"
#include "mysql/net/transport.h"
#include "mysql/protocol/payload_buffer.h"
#include "mysql/text/errors.h"
#include "mysql/tls/session.h"

namespace mysql::detail {

inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kInitialBuffer = 64 * 1024;

class PacketChannel {
 public:
  // The sink must outlive the channel.
  PacketChannel(std::unique_ptr<Transport> transport, const DiagnosticSink& diagnostics);
  PacketChannel(std::unique_ptr<Transport>, const DiagnosticSink&&) = delete;

  // The next whole payload; the view stays valid until the next read. A broken stream gives
  // "invalid connection" (and a diagnostic), a wrong sequence number an out-of-sync failure,
  // a wait beyond its time-out the transport's Timeout.
  Result<std::string_view> read();

  // Sends one payload as packets, continuing the sequence. A command that could not send a
  // single byte is a bad connection.
  Status write(std::string_view payload) { return write({}, payload); }
  // The same for a payload given in two pieces (a command byte and its text), so a long
  // query is copied only once, into the packets.
  Status write(std::string_view head, std::string_view body);

  // After the SSL request: runs the TLS handshake over the stream, then carries every later
  // packet inside the session. Failures (TlsFailed, Timeout, a broken stream) are final.
  Status startTls(std::unique_ptr<TlsSession> session);

  // Every command starts a new sequence.
  void resetSequence() { sequence_ = 0; }
  Transport& transport() { return *transport_; }
  bool broken() const { return broken_; }
  void markBroken() { broken_ = true; }

 private:
  Status fill(size_t needed);
  Result<size_t> readHeader();
  Status gather(size_t n);
  Status readFailed(const Result<size_t>& r);

  std::unique_ptr<Transport> transport_;
  const DiagnosticSink& diagnostics_;
  std::unique_ptr<char[]> buffer_;
  const size_t capacity_ = kInitialBuffer;
  size_t begin_ = 0;
  size_t end_ = 0;
  PayloadBuffer joined_;  // payloads longer than the buffer, or split across packets
  std::string out_;
  uint8_t sequence_ = 0;
  bool broken_ = false;
};

}  // namespace mysql::detail
