// client_ed25519: the password's Ed25519 signature of the server's nonce, made with
// libsodium's point arithmetic (the method keys the signature by SHA-512 of the password,
// which libsodium's own signing does not take).
#pragma once

#include <string>
#include <string_view>

#include "mysql/status.h"

namespace mysql::detail {

// The 64-byte signature of the scramble, keyed by SHA-512(pw). Made only once it verifies
// under the public key of that secret; otherwise (or when libsodium cannot start) the login
// is refused with AuthRefused, since any other bytes would only earn an access-denied.
Result<std::string> ed25519Response(std::string_view password, std::string_view scramble);

// libsodium's check of a detached signature; tests replace it to make a signature fail.
using Ed25519Verify = int (*)(const unsigned char* signature, const unsigned char* message,
                              unsigned long long messageSize, const unsigned char* publicKey);
extern Ed25519Verify ed25519Verify;

}  // namespace mysql::detail
