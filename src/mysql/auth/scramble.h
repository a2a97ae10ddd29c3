// Password proofs for the server's authentication methods: pure functions over bytes, no I/O.
// Callers pass the 20-byte scramble from the greeting without its trailing NUL.
#pragma once

#include <string>
#include <string_view>

#include "mysql/status.h"

namespace mysql::detail {

// mysql_native_password: SHA1(pw) XOR SHA1(scramble + SHA1(SHA1(pw))). 20 bytes; empty for "".
std::string nativePasswordResponse(std::string_view password, std::string_view scramble);

// caching_sha2_password fast path: SHA256(pw) XOR SHA256(SHA256(SHA256(pw)) + scramble).
// 32 bytes; empty for "".
std::string cachingSha2Response(std::string_view password, std::string_view scramble);

// RSA-OAEP (SHA-1) of (password + NUL) XOR scramble (repeated), with a PEM public key
// (SubjectPublicKeyInfo or PKCS#1 "RSA PUBLIC KEY"). Fails with AuthRefused: noPemText
// followed by the bytes given when they hold no PEM block, "the server's public key cannot be
// used" when the block is no RSA public key or the password does not fit it.
Result<std::string> rsaEncryptPassword(std::string_view password, std::string_view scramble,
                                       std::string_view pem, std::string_view noPemText);

// client_ed25519: a 64-byte Ed25519 signature of the scramble, keyed by SHA-512(pw).
std::string ed25519Response(std::string_view password, std::string_view scramble);

}  // namespace mysql::detail
