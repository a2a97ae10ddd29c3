// Windows keeps its trusted roots in the ROOT certificate store, not in files OpenSSL could
// find: each certificate there is handed to OpenSSL's store.
#include "mysql/system_trust.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <openssl/err.h>
#include <openssl/x509.h>

namespace mysql {

int loadSystemTrust(SSL_CTX* ctx) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (roots == nullptr) {
    ERR_raise(ERR_LIB_X509, ERR_R_SYS_LIB);
    return 0;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(roots, nullptr); cert != nullptr;
       cert = CertEnumCertificatesInStore(roots, cert)) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;     // one the system keeps but OpenSSL cannot read
    X509_STORE_add_cert(store, x509);  // fails only for one that is there already
    X509_free(x509);
  }
  CertCloseStore(roots, 0);
  ERR_clear_error();  // certificates skipped above are no failure of the login
  return 1;
}

}  // namespace mysql
