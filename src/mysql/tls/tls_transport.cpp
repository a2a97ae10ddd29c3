// Plaintext in and out of a TLS session whose ciphertext travels over the inner transport.
#include "mysql/tls/tls_transport.h"

#include "mysql/text/errors.h"

namespace mysql::detail {
namespace {

// Room for several full TLS records per read of the socket.
constexpr size_t kCipherBuffer = 256 * 1024;
// A handshake takes a few flights; more rounds than this is a peer that never finishes.
constexpr int kMaxHandshakeRounds = 64;

}  // namespace

TlsTransport::TlsTransport(std::unique_ptr<Transport> inner, std::unique_ptr<TlsSession> session)
    : inner_(std::move(inner)), session_(std::move(session)), cipher_(new char[kCipherBuffer]) {}

Status TlsTransport::flush() {
  if (!session_->takeOutput(&out_)) return okStatus();
  return inner_->write(out_.data(), out_.size());
}

Result<size_t> TlsTransport::receive() {
  Result<size_t> n = inner_->read(cipher_.get(), kCipherBuffer);
  if (n.ok() && *n > 0) session_->feed(cipher_.get(), *n);
  return n;
}

Status TlsTransport::handshake() {
  for (int round = 0; round < kMaxHandshakeRounds; ++round) {
    Result<TlsSession::Next> next = session_->handshake();
    if (!next.ok()) return std::move(next).status();
    switch (*next) {
      case TlsSession::Next::Done:
        return okStatus();
      case TlsSession::Next::Write:
        if (Status s = flush(); !s.ok()) return s;
        break;
      case TlsSession::Next::Read: {
        Result<size_t> n = receive();
        if (!n.ok()) return std::move(n).status();
        if (*n == 0) return Status::failure(Kind::TlsFailed, errors::kTlsHandshakeEof);
        break;
      }
    }
  }
  return Status::failure(Kind::TlsFailed, errors::kTlsHandshakeEof);
}

Result<size_t> TlsTransport::read(char* buffer, size_t capacity) {
  for (;;) {
    Result<TlsSession::ReadResult> r = session_->read(buffer, capacity);
    if (!r.ok()) return std::move(r).status();
    // Reading may answer the server (a key update); that answer goes out at once.
    if (session_->hasOutput()) {
      if (Status s = flush(); !s.ok()) return s;
    }
    if (r->bytes > 0) return r->bytes;
    if (r->closed) return size_t{0};
    Result<size_t> n = receive();
    if (!n.ok() || *n == 0) return n;
  }
}

Status TlsTransport::write(const char* data, size_t size) {
  if (Status s = session_->write(std::string_view(data, size)); !s.ok()) return s;
  return flush();
}

Status TlsTransport::checkIdle() {
  // Bytes the session already holds were sent while the connection lay idle.
  if (session_->hasBufferedInput()) {
    return Status::failure(Kind::BadConnection, "unexpected read from socket");
  }
  return inner_->checkIdle();
}

}  // namespace mysql::detail
