// SHA-1, SHA-256 and SHA-512 for the authentication methods, from libmd: it needs no set-up,
// so a login that only hashes never starts OpenSSL (which is kept for RSA).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace mysql::detail {

enum class Sha { Sha1, Sha256, Sha512 };

// Bytes of each digest.
constexpr size_t shaSize(Sha sha) {
  return sha == Sha::Sha1 ? 20 : sha == Sha::Sha256 ? 32 : 64;
}

// The digest of the parts one after the other, into out (shaSize bytes). The hashing state
// is wiped afterwards, since the parts are often derived from a password.
void shaDigest(Sha sha, std::initializer_list<std::string_view> parts, unsigned char* out);

}  // namespace mysql::detail
