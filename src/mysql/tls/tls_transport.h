// A transport that carries a TLS session over another transport: the packet channel
// switches to it after the SSL request, so framing and everything above stay as they are.
#pragma once

#include <memory>
#include <string>

#include "mysql/net/transport.h"
#include "mysql/tls/session.h"

namespace mysql::detail {

class TlsTransport : public Transport {
 public:
  TlsTransport(std::unique_ptr<Transport> inner, std::unique_ptr<TlsSession> session);

  // Runs the TLS handshake to its end (or failure) over the inner transport.
  Status handshake();

  Result<size_t> read(char* buffer, size_t capacity) override;
  Status write(const char* data, size_t size) override;
  Status checkIdle() override;
  void close() override { inner_->close(); }
  void setTimeouts(const IoTimeouts& timeouts) override { inner_->setTimeouts(timeouts); }

 private:
  Status flush();
  // Reads ciphertext into the session; 0 at the end of the stream.
  Result<size_t> receive();

  std::unique_ptr<Transport> inner_;
  std::unique_ptr<TlsSession> session_;
  std::unique_ptr<char[]> cipher_;
  std::string out_;
};

}  // namespace mysql::detail
