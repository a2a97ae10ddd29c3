// The Windows half of the system trust: a certificate store's contents handed to OpenSSL.
#pragma once

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <openssl/x509.h>

namespace mysql::detail {

// Adds every certificate of the store that OpenSSL can read; returns how many it read.
int addStoreCertificates(HCERTSTORE from, X509_STORE* to);

}  // namespace mysql::detail
