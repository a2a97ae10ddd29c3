// The server's half of each password method, written from the published descriptions and
// sharing nothing with the client under test.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "support/test_crypto.h"

namespace fake {

using testing_support::hash;

// An RSA key made at start; its public half goes to clients that ask for it.
using RsaKey = testing_support::RsaTestKey;

// Random bytes in 1..127, as servers send them (never NUL, so the greeting stays parseable).
std::string makeScramble(size_t size);

bool nativeMatches(std::string_view password, std::string_view scramble, std::string_view response);
bool sha2Matches(std::string_view password, std::string_view scramble, std::string_view response);
// The client XORs password + NUL with the scramble before encrypting; this undoes it.
std::string unscramble(std::string plain, std::string_view scramble);

}  // namespace fake
