// The certificates a verifying TLS login trusts when no ssl-ca is given: the system's own
// (one file per platform: system_trust_posix.cpp, system_trust_win.cpp).
#pragma once

#include <openssl/ssl.h>

namespace mysql::detail {

// Adds the system's trusted root certificates to the context's store. Returns OpenSSL's
// convention: 1 on success; otherwise the reason is on OpenSSL's error queue.
int loadSystemTrust(SSL_CTX* ctx);

}  // namespace mysql::detail
