// One-time set-up of OpenSSL and libsodium; see crypto_init.h.
#include "mysql/crypto_init.h"

#include <openssl/crypto.h>
#include <sodium.h>

namespace mysql {

void prepareCrypto() {
  // Nor libcrypto's error texts (TLS failures show libssl's, which libssl loads itself), nor
  // the legacy cipher table (nothing is looked up there), nor an atexit clean-up: the process
  // ends right after a run, and freeing OpenSSL's tables on the way out would only make every
  // run slower. The digest table stays: a certificate check finds the strength of each
  // signature's digest there, and without it refuses every chain as too weak.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                          OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ATEXIT,
                      nullptr);
  // A failure is met again, and refused, where the signing code calls it.
  [[maybe_unused]] const int sodiumReady = sodium_init();
}

}  // namespace mysql
