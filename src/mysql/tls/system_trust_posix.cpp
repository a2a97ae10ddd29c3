// OpenSSL's own default places: the distribution's certificate file and directory.
#include "mysql/tls/system_trust.h"

namespace mysql::detail {

int loadSystemTrust(SSL_CTX* ctx) {
  return SSL_CTX_set_default_verify_paths(ctx);
}

}  // namespace mysql::detail
