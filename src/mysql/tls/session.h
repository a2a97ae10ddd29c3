// One TLS client session over memory buffers: ciphertext from the server is fed in,
// plaintext comes out, and what the session wants sent is taken out as ciphertext. It never
// touches a socket, so the handshake is a state machine answering Read, Write or Done, like
// the authentication exchange. Not shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "mysql/status.h"

namespace mysql::detail {

struct TlsSettings {
  enum class Verify {
    None,      // encrypt only, accept any certificate
    Chain,     // the chain must lead to caFile (or the system's store when empty)
    Identity,  // Chain, and the certificate must name the server
  };
  Verify verify = Verify::None;
  std::string caFile;
  std::string certFile;  // client certificate (chain) in PEM, with keyFile
  std::string keyFile;
  bool allowTls12 = true;
  bool allowTls13 = true;
};

class TlsSession {
 public:
  enum class Next { Read, Write, Done };

  // Reads the files the settings name. serverHost is the host part of the address: an IP
  // literal is matched against the certificate's IP addresses, a name against its DNS
  // names (and sent as the server name indication). Failures are TlsFailed.
  static Result<std::unique_ptr<TlsSession>> create(const TlsSettings& settings,
                                                    std::string_view serverHost);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Advances the handshake. Write: takeOutput() holds bytes to send, then call again.
  // Read: feed() the server's next bytes, then call again. Done: established and verified.
  // A refused certificate names OpenSSL's reason (expired, unknown CA, name mismatch).
  Result<Next> handshake();

  // Ciphertext received from the server.
  void feed(const char* data, size_t size);
  // Moves the ciphertext waiting to be sent into *out (replacing it); false when none.
  bool takeOutput(std::string* out);
  bool hasOutput() const;

  // Encrypts all of plain; the ciphertext waits for takeOutput(). Failures are
  // InvalidConnection.
  Status write(std::string_view plain);

  struct ReadResult {
    size_t bytes = 0;        // plaintext delivered
    bool needInput = false;  // feed more ciphertext first
    bool closed = false;     // the server ended the session
  };
  // Decrypts into buffer what the fed ciphertext holds. A damaged stream is
  // InvalidConnection.
  Result<ReadResult> read(char* buffer, size_t capacity);

  // Whether decrypted or fed bytes are waiting that no read has taken yet.
  bool hasBufferedInput() const;

 private:
  struct Impl;
  explicit TlsSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mysql::detail
