// The password sent encrypted with the server's RSA key, for caching_sha2_password's full
// authentication and sha256_password over a link without TLS.
#pragma once

#include <string>
#include <string_view>

#include "mysql/status.h"

namespace mysql::detail {

// RSA-OAEP (SHA-1) of (password + NUL) XOR scramble (repeated), with a PEM public key
// (SubjectPublicKeyInfo or PKCS#1 "RSA PUBLIC KEY"). Fails with AuthRefused: noPemText
// followed by the bytes given when they hold no PEM block, "the server's public key cannot be
// used" when the block is no RSA public key or the password does not fit it.
Result<std::string> rsaEncryptPassword(std::string_view password, std::string_view scramble,
                                       std::string_view pem, std::string_view noPemText);

}  // namespace mysql::detail
