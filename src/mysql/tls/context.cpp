// Loading the TLS files: each is read whole by the client itself and then parsed from
// memory, so a failure names its cause ("No such file or directory", "not a PEM
// certificate") rather than the part of OpenSSL that met it.
#include "mysql/tls/context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "mysql/system/open_file.h"
#include "mysql/text/errors.h"
#include "mysql/tls/system_trust.h"

namespace mysql::detail {
namespace {

// Far beyond any CA bundle; keeps a device named by mistake from being read forever.
constexpr size_t kMaxFileSize = 16 << 20;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Status fileFailure(const char* option, const std::string& file, const std::string& reason) {
  return Status::failure(Kind::TlsFailed,
                         formatText(errors::kTlsFile, option, file.c_str(), reason.c_str()));
}

// The file's bytes, or the system's reason for not having them. What was read of a file that
// fails part-way is wiped, since it may be a key.
Result<std::string> readWhole(const char* option, const std::string& path) {
  std::FILE* f = openForReading(path);
  if (f == nullptr) return fileFailure(option, path, std::strerror(errno));
  std::string bytes;
  char buffer[16384];
  const char* failure = nullptr;
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    bytes.append(buffer, n);
    if (bytes.size() > kMaxFileSize) {
      failure = errors::kTlsFileTooLarge;
      break;
    }
    if (n < sizeof buffer) {
      if (std::ferror(f)) failure = std::strerror(errno);
      break;
    }
  }
  std::fclose(f);
  OPENSSL_cleanse(buffer, sizeof buffer);
  if (failure != nullptr) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return fileFailure(option, path, failure);
  }
  return bytes;
}

Bio memoryBio(const std::string& bytes) {
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())), BIO_free);
}

// Asked for a passphrase: note it and refuse, so nothing is ever prompted for or read.
int refusePassphrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

// Whether the PEM reader stopped because no further block begins, the clean end.
bool endOfPem() {
  const unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  return ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE;
}

// Every certificate of the file into the context's trust store.
Status loadCa(SSL_CTX* ctx, const std::string& path) {
  Result<std::string> bytes = readWhole("ssl-ca", path);
  if (!bytes.ok()) return std::move(bytes).status();
  Bio bio = memoryBio(*bytes);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  int count = 0;
  bool asked = false;
  while (bio) {
    Certificate cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, refusePassphrase, &asked),
                     X509_free);
    if (!cert) break;
    X509_STORE_add_cert(store, cert.get());
    ++count;
  }
  if (!bio || !endOfPem() || count == 0) {
    return fileFailure("ssl-ca", path, errors::kTlsNotCertificate);
  }
  return okStatus();
}

// The client's certificate, the chain after it in the same file, and its key, which must
// belong to the certificate.
Status loadClientPair(SSL_CTX* ctx, const TlsSettings& settings) {
  Result<std::string> bytes = readWhole("ssl-cert", settings.certFile);
  if (!bytes.ok()) return std::move(bytes).status();
  Bio bio = memoryBio(*bytes);
  bool asked = false;
  Certificate leaf(
      bio ? PEM_read_bio_X509_AUX(bio.get(), nullptr, refusePassphrase, &asked) : nullptr,
      X509_free);
  if (!leaf || SSL_CTX_use_certificate(ctx, leaf.get()) != 1) {
    ERR_clear_error();
    return fileFailure("ssl-cert", settings.certFile, errors::kTlsNotCertificate);
  }
  while (X509* more = PEM_read_bio_X509(bio.get(), nullptr, refusePassphrase, &asked)) {
    if (SSL_CTX_add0_chain_cert(ctx, more) != 1) X509_free(more);
  }
  if (!endOfPem()) return fileFailure("ssl-cert", settings.certFile, errors::kTlsNotCertificate);

  // Without a key file of its own the key follows the certificate in the same file.
  const std::string& keyFile = settings.keyFile.empty() ? settings.certFile : settings.keyFile;
  Result<std::string> keyBytes = readWhole("ssl-key", keyFile);
  if (!keyBytes.ok()) return std::move(keyBytes).status();
  Key key(nullptr, EVP_PKEY_free);
  {
    Bio keyBio = memoryBio(*keyBytes);
    asked = false;
    if (keyBio) {
      key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, refusePassphrase, &asked));
    }
  }
  OPENSSL_cleanse(keyBytes->data(), keyBytes->size());  // the key's bytes go no further
  ERR_clear_error();
  if (!key) {
    return fileFailure("ssl-key", keyFile, asked ? errors::kTlsKeyEncrypted : errors::kTlsNotKey);
  }
  if (X509_check_private_key(leaf.get(), key.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
    ERR_clear_error();
    return fileFailure("ssl-key", keyFile, errors::kTlsKeyMismatch);
  }
  return okStatus();
}

}  // namespace

std::string lastOpenSslReason() {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  const char* reason = last == 0 ? nullptr : ERR_reason_error_string(last);
  return reason != nullptr ? reason : "unknown failure";
}

TlsContext::~TlsContext() {
  SSL_CTX_free(ctx_);
}

Result<std::shared_ptr<const TlsContext>> TlsContext::load(const TlsSettings& settings) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    return Status::failure(Kind::TlsFailed, errors::kTlsSetup + lastOpenSslReason());
  }
  std::shared_ptr<const TlsContext> context(new TlsContext(settings, ctx));
  // Older protocol versions are refused whatever the system's defaults allow.
  SSL_CTX_set_min_proto_version(ctx, settings.allowTls12 ? TLS1_2_VERSION : TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, settings.allowTls13 ? TLS1_3_VERSION : TLS1_2_VERSION);

  if (settings.verify != TlsSettings::Verify::None) {
    if (settings.caFile.empty()) {
      if (loadSystemTrust(ctx) != 1) {
        return Status::failure(Kind::TlsFailed, errors::kTlsSystemTrust + lastOpenSslReason());
      }
    } else if (Status s = loadCa(ctx, settings.caFile); !s.ok()) {
      return s;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  if (!settings.certFile.empty()) {
    if (Status s = loadClientPair(ctx, settings); !s.ok()) return s;
  }
  return context;
}

}  // namespace mysql::detail
