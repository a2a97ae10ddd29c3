// The TLS side of a handle, made ready once before any connection: the files the settings
// name (the CA's certificates, the client's certificate and its key) are read and checked
// here, so a file that cannot be used fails the open and never reaches a server. Every
// session of the handle starts from this one context; it is not changed once loaded.
#pragma once

#include <memory>
#include <string>

#include "mysql/status.h"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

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

class TlsContext {
 public:
  // Failures are TlsFailed and name the option, the file and the cause, as
  // "tls: cannot use ssl-key file \"client.key\": the key does not match the certificate".
  // An encrypted key is refused: a passphrase is never asked for, nor read from anywhere.
  static Result<std::shared_ptr<const TlsContext>> load(const TlsSettings& settings);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  const TlsSettings& settings() const { return settings_; }
  ssl_ctx_st* native() const { return ctx_; }

 private:
  TlsContext(TlsSettings settings, ssl_ctx_st* ctx) : settings_(std::move(settings)), ctx_(ctx) {}
  TlsSettings settings_;
  ssl_ctx_st* ctx_;
};

// The reason of the most recent OpenSSL failure on this thread, emptying its queue.
std::string lastOpenSslReason();

}  // namespace mysql::detail
