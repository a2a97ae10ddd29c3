// The verify modes without ssl-ca trust the system's ROOT store: a certificate added there
// verifies once the store is read, and not before. The store is the test's own Wine prefix's;
// the certificate is removed again at the end.
#include <gtest/gtest.h>

#include "mysql/system_trust.h"
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace mysql {
namespace {

// A self-signed authority made here, with a name no system store holds.
X509* makeAuthority() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(GetCurrentProcessId()));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  auto* name = X509_get_subject_name(cert);  // X509_NAME is a macro of wincrypt.h
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("rowprobe trust test CA"), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  EVP_PKEY_free(key);
  return cert;
}

// Whether the certificate verifies against what loadSystemTrust put into a fresh context.
bool verifiesAgainstSystemTrust(X509* cert) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  EXPECT_EQ(loadSystemTrust(ctx), 1);
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(ctx), cert, nullptr);
  const bool ok = X509_verify_cert(check) == 1;
  X509_STORE_CTX_free(check);
  SSL_CTX_free(ctx);
  return ok;
}

TEST(SystemTrust, CertificatesOfTheRootStoreAreTrusted) {
  X509* authority = makeAuthority();
  unsigned char* der = nullptr;
  const int size = i2d_X509(authority, &der);
  ASSERT_GT(size, 0);
  EXPECT_FALSE(verifiesAgainstSystemTrust(authority));

  ASSERT_TRUE(CertAddEncodedCertificateToSystemStoreW(L"ROOT", der, static_cast<DWORD>(size)));
  const bool trusted = verifiesAgainstSystemTrust(authority);

  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  ASSERT_NE(roots, nullptr);
  PCCERT_CONTEXT added =
      CertCreateCertificateContext(X509_ASN_ENCODING, der, static_cast<DWORD>(size));
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, added, nullptr);
  if (found != nullptr) CertDeleteCertificateFromStore(found);  // frees found
  CertFreeCertificateContext(added);
  CertCloseStore(roots, 0);
  OPENSSL_free(der);
  X509_free(authority);
  EXPECT_TRUE(trusted);
}

}  // namespace
}  // namespace mysql
