// The verify modes without ssl-ca trust the system's ROOT store: every certificate of a store
// reaches OpenSSL and verifies there, and the ROOT store's are all read. Wine's ROOT view holds
// the host's authorities as the prefix was made and takes none added later, so verification
// is shown with a memory store of the test's own.
#include "mysql/tls/system_trust_win.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <string>

#include "mysql/tls/system_trust.h"

namespace mysql::detail {
namespace {

// A self-signed authority made here, with a name no system store holds (its own per run, so
// nothing left behind by an earlier run can stand in for it).
X509* makeAuthority() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(GetCurrentProcessId()));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  auto* name = X509_get_subject_name(cert);  // X509_NAME is a macro of wincrypt.h
  const std::string common = "rowprobe trust test CA " + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(GetTickCount64());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  EVP_PKEY_free(key);
  return cert;
}

bool verifies(X509* cert, X509_STORE* store) {
  X509_STORE_CTX* check = X509_STORE_CTX_new();
  X509_STORE_CTX_init(check, store, cert, nullptr);
  const bool ok = X509_verify_cert(check) == 1;
  X509_STORE_CTX_free(check);
  return ok;
}

TEST(SystemTrust, EveryCertificateOfAStoreIsTrusted) {
  X509* authority = makeAuthority();
  X509* stranger = makeAuthority();
  unsigned char* der = nullptr;
  const int size = i2d_X509(authority, &der);
  ASSERT_GT(size, 0);
  HCERTSTORE memory = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(memory, nullptr);
  ASSERT_TRUE(CertAddEncodedCertificateToStore(
      memory, X509_ASN_ENCODING, der, static_cast<DWORD>(size), CERT_STORE_ADD_NEW, nullptr));
  X509_STORE* store = X509_STORE_new();
  EXPECT_EQ(addStoreCertificates(memory, store), 1);
  EXPECT_TRUE(verifies(authority, store));
  EXPECT_FALSE(verifies(stranger, store));
  X509_STORE_free(store);
  CertCloseStore(memory, 0);
  OPENSSL_free(der);
  X509_free(stranger);
  X509_free(authority);
}

TEST(SystemTrust, TheRootStoreIsReadWhole) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  ASSERT_NE(roots, nullptr);
  int inRoot = 0;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(roots, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(roots, c))
    ++inRoot;
  CertCloseStore(roots, 0);
  ASSERT_GT(inRoot, 0) << "the prefix's ROOT store is empty";

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(loadSystemTrust(ctx), 1);
  STACK_OF(X509_OBJECT)* loaded = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  EXPECT_GE(sk_X509_OBJECT_num(loaded), inRoot * 9 / 10);  // a few may be unreadable or twins
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace mysql::detail
