// The TLS client session on OpenSSL with a pair of memory BIOs.
#include "mysql/tls/session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

#include "mysql/text/errors.h"
#include "mysql/tls/system_trust.h"

namespace mysql::detail {
namespace {

// The reason of the most recent OpenSSL failure on this thread, emptying its queue.
std::string lastOpenSslReason() {
  // ERR_get_error takes the oldest entry first, so the code kept when the loop ends is the newest
  // one; an empty queue leaves last at 0.
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return "unknown failure";
  // OpenSSL returns null for a code it has no text for, and a std::string must not be built from
  // null.
  const char* reason = ERR_reason_error_string(last);
  return reason != nullptr ? reason : "unknown failure";
}

Status tlsFailure(std::string text) {
  return Status::failure(Kind::TlsFailed, std::move(text));
}

// An IP address rather than a name: "127.0.0.1" or "::1" (host names hold neither a colon
// nor only digits and dots). OpenSSL then checks that it is a valid address.
bool looksLikeIp(const std::string& host) {
  return !host.empty() && (host.find(':') != std::string::npos ||
                           host.find_first_not_of("0123456789.") == std::string::npos);
}

}  // namespace

// Owns ctx and ssl. Both free calls accept null, so create() can return at any step and leave the
// cleanup to this destructor.
struct TlsSession::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // server -> us, owned by ssl
  BIO* out = nullptr;  // us -> server, owned by ssl
  std::string serverName;
  ~Impl() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
};

TlsSession::TlsSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
TlsSession::~TlsSession() = default;

Result<std::unique_ptr<TlsSession>> TlsSession::create(const TlsSettings& settings,
                                                       std::string_view serverHost) {
  // Errors left on this thread's queue by earlier calls would otherwise be reported as the cause
  // of a failure here.
  ERR_clear_error();
  auto impl = std::make_unique<Impl>();
  impl->ctx = SSL_CTX_new(TLS_client_method());
  if (impl->ctx == nullptr) return tlsFailure(errors::kTlsSetup + lastOpenSslReason());
  SSL_CTX* ctx = impl->ctx;
  // Older protocol versions are refused whatever the system's defaults allow.
  SSL_CTX_set_min_proto_version(ctx, settings.allowTls12 ? TLS1_2_VERSION : TLS1_3_VERSION);
  // With allowTls12 false and allowTls13 true, both bounds become 1.3, so nothing else is
  // negotiated.
  SSL_CTX_set_max_proto_version(ctx, settings.allowTls13 ? TLS1_3_VERSION : TLS1_2_VERSION);

  if (settings.verify != TlsSettings::Verify::None) {
    if (settings.caFile.empty()) {
      if (loadSystemTrust(ctx) != 1)
        return tlsFailure(errors::kTlsSystemTrust + lastOpenSslReason());
    } else if (SSL_CTX_load_verify_locations(ctx, settings.caFile.c_str(), nullptr) != 1) {
      return tlsFailure(formatText(errors::kTlsFile, "ssl-ca", settings.caFile.c_str(),
                                   lastOpenSslReason().c_str()));
    }
    // On the client side this makes a failed chain check abort the handshake; the null callback
    // leaves OpenSSL's verdict unchanged.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  if (!settings.certFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(ctx, settings.certFile.c_str()) != 1) {
      return tlsFailure(formatText(errors::kTlsFile, "ssl-cert", settings.certFile.c_str(),
                                   lastOpenSslReason().c_str()));
    }
    const std::string& key = settings.keyFile.empty() ? settings.certFile : settings.keyFile;
    // Loaded after the certificate, so that OpenSSL can compare the key with it.
    if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return tlsFailure(
          formatText(errors::kTlsFile, "ssl-key", key.c_str(), lastOpenSslReason().c_str()));
    }
  }

  impl->ssl = SSL_new(ctx);
  impl->in = BIO_new(BIO_s_mem());
  impl->out = BIO_new(BIO_s_mem());
  // Until SSL_set_bio runs, ssl does not own the BIOs and Impl's destructor does not free them, so
  // they are released by hand. BIO_free accepts null.
  if (impl->ssl == nullptr || impl->in == nullptr || impl->out == nullptr) {
    BIO_free(impl->in);
    BIO_free(impl->out);
    return tlsFailure(errors::kTlsSetup + lastOpenSslReason());
  }
  // An empty memory BIO means "no data yet", not the end of the stream.
  BIO_set_mem_eof_return(impl->in, -1);
  // Ownership of both BIOs passes to ssl here; freeing them separately after this would be a
  // double free.
  SSL_set_bio(impl->ssl, impl->in, impl->out);
  SSL_set_connect_state(impl->ssl);

  std::string host(serverHost);
  const bool ip = looksLikeIp(host);
  // The server name extension carries DNS names only, so an IP literal is not sent.
  if (!host.empty() && !ip) SSL_set_tlsext_host_name(impl->ssl, host.c_str());
  if (settings.verify == TlsSettings::Verify::Identity) {
    X509_VERIFY_PARAM* param = SSL_get0_param(impl->ssl);
    // "*.example.com" may still match a host, but "db*.example.com" may not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                 : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    // A host such as "1.2.3" looks like an IP but does not parse as one, so it fails here, before
    // any byte is exchanged.
    if (set != 1) return tlsFailure(errors::kTlsSetup + lastOpenSslReason());
  }
  impl->serverName = host;
  return std::unique_ptr<TlsSession>(new TlsSession(std::move(impl)));
}

Result<TlsSession::Next> TlsSession::handshake() {
  ERR_clear_error();
  int rc = SSL_do_handshake(impl_->ssl);
  // The handshake can finish while its last flight still waits in the out BIO. Write is answered
  // first; once that is taken, the next call gets 1 again and answers Done.
  if (rc == 1) return hasOutput() ? Next::Write : Next::Done;
  int err = SSL_get_error(impl_->ssl, rc);
  // The client's flight goes out before its answer is awaited.
  if (err == SSL_ERROR_WANT_READ) return hasOutput() ? Next::Write : Next::Read;
  // A rejected certificate leaves its own code here, which says more than the general handshake
  // error on the queue.
  long verify = SSL_get_verify_result(impl_->ssl);
  if (verify != X509_V_OK) {
    ERR_clear_error();
    return tlsFailure(formatText(errors::kTlsVerify, impl_->serverName.c_str(),
                                 X509_verify_cert_error_string(verify)));
  }
  return tlsFailure(errors::kTlsHandshake + lastOpenSslReason());
}

// The memory BIO copies the bytes, so the caller may reuse its buffer at once. BIO_write takes an
// int length, hence the pieces of at most INT_MAX.
void TlsSession::feed(const char* data, size_t size) {
  while (size > 0) {
    int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
    int put = BIO_write(impl_->in, data, n);
    if (put <= 0) return;  // a memory BIO only fails when memory runs out
    data += put;
    size -= static_cast<size_t>(put);
  }
}

bool TlsSession::hasOutput() const {
  return BIO_ctrl_pending(impl_->out) > 0;
}

bool TlsSession::takeOutput(std::string* out) {
  out->clear();
  size_t pending = BIO_ctrl_pending(impl_->out);
  if (pending == 0) return false;
  out->resize(pending);
  // One call moves at most INT_MAX bytes; anything beyond that stays in the BIO and hasOutput()
  // remains true.
  int n = BIO_read(impl_->out, out->data(), static_cast<int>(std::min<size_t>(pending, INT_MAX)));
  out->resize(n > 0 ? static_cast<size_t>(n) : 0);
  return !out->empty();
}

// Needs a finished handshake: before that, SSL_write_ex would want server bytes, which counts as a
// failure here. Empty input produces no record and succeeds.
Status TlsSession::write(std::string_view plain) {
  ERR_clear_error();
  while (!plain.empty()) {
    size_t written = 0;
    int rc = SSL_write_ex(impl_->ssl, plain.data(), plain.size(), &written);
    if (rc != 1) {
      return Status::failure(Kind::InvalidConnection, errors::kTlsWrite + lastOpenSslReason());
    }
    plain.remove_prefix(written);
  }
  return okStatus();
}

Result<TlsSession::ReadResult> TlsSession::read(char* buffer, size_t capacity) {
  ReadResult result;
  ERR_clear_error();
  // A successful call may deliver fewer bytes than capacity, so callers go by result.bytes.
  int rc = SSL_read_ex(impl_->ssl, buffer, capacity, &result.bytes);
  if (rc == 1) return result;
  switch (SSL_get_error(impl_->ssl, rc)) {
    // The fed ciphertext ends before a full record of data; the caller feeds more and calls again.
    case SSL_ERROR_WANT_READ:
      result.needInput = true;
      return result;
    // The server sent its TLS close alert. A dropped connection is not seen here, since the
    // session knows only what it is fed.
    case SSL_ERROR_ZERO_RETURN:
      result.closed = true;
      return result;
    default:
      return Status::failure(Kind::InvalidConnection, errors::kTlsRead + lastOpenSslReason());
  }
}

bool TlsSession::hasBufferedInput() const {
  // SSL_pending counts decrypted bytes not yet read, the in BIO ciphertext not yet processed.
  // TlsTransport::checkIdle() treats either as unexpected data.
  return SSL_pending(impl_->ssl) > 0 || BIO_ctrl_pending(impl_->in) > 0;
}

}  // namespace mysql::detail
