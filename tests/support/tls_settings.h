// The TLS settings of the client-library tests, built from the test certificates.
#pragma once

#include <string>

#include "mysql/tls/context.h"
#include "support/tls_certs.h"

namespace testing_support {

// Settings that check the server's certificate the way v says, against the CA file named
// ca (without ".pem") in the certificate directory.
inline mysql::detail::TlsSettings verifying(mysql::detail::TlsSettings::Verify v,
                                            const std::string& ca = "ca") {
  mysql::detail::TlsSettings s;
  s.verify = v;
  s.caFile = certDir() + "/" + ca + ".pem";
  return s;
}

// The settings s with the test client's certificate and key.
inline mysql::detail::TlsSettings withClientCert(mysql::detail::TlsSettings s) {
  s.certFile = certDir() + "/client.pem";
  s.keyFile = certDir() + "/client-key.pem";
  return s;
}

}  // namespace testing_support
