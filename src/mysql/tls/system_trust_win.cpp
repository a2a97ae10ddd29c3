// Windows keeps its trusted roots in the ROOT certificate store, not in files OpenSSL could
// find: each certificate there is handed to OpenSSL's store.
#include "mysql/tls/system_trust_win.h"

#include <openssl/err.h>

#include "mysql/tls/system_trust.h"

namespace mysql::detail {

int addStoreCertificates(HCERTSTORE from, X509_STORE* to) {
  int read = 0;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(from, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(from, cert)) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;  // one the system keeps but OpenSSL cannot read
    ++read;
    X509_STORE_add_cert(to, x509);  // fails only for one that is there already
    X509_free(x509);
  }
  ERR_clear_error();  // certificates skipped above are no failure of the login
  return read;
}

int loadSystemTrust(SSL_CTX* ctx) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (roots == nullptr) {
    ERR_raise(ERR_LIB_X509, ERR_R_SYS_LIB);
    return 0;
  }
  addStoreCertificates(roots, SSL_CTX_get_cert_store(ctx));
  CertCloseStore(roots, 0);
  return 1;
}

}  // namespace mysql::detail
