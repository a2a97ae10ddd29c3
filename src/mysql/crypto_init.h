// Readies the client's crypto libraries ahead of a login, so that their set-up never lands
// inside a measured window.
#pragma once

namespace mysql {

// OpenSSL set to start without reading its configuration file (the client sets what it
// needs for RSA and TLS in code): at once, or, where the program loads libcrypto itself at
// its first use (MYSQL_OPENSSL_SUPPLIED), as it loads. And libsodium's CPU checks done.
// Safe to call more than once. A failure here changes nothing: each library then sets
// itself up at its first use, as it would without this call.
void prepareCrypto();

}  // namespace mysql
