// Server-side checks: recover the first digest from the proof and compare the stored form,
// the way a server holding only the double digest must.
#include "server_auth.h"

#include <openssl/rand.h>

namespace fake {

namespace {

// Checks both digest proofs by XORing away the mask that the client laid over its first digest,
// and supplies the scramble that the mask depends on.
std::string xorOf(std::string_view a, std::string_view b) {
  std::string out(a);
  for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

}  // namespace

std::string makeScramble(size_t size) {
  std::string out(size, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size));
  // The remainder is 0..126 and the added one makes it 1..127: byte 0 becomes 1, 126 becomes 127,
  // and 255 becomes 2.
  for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) % 127) + 1);
  return out;
}

bool nativeMatches(std::string_view password, std::string_view scramble,
                   std::string_view response) {
  if (password.empty()) return response.empty();
  if (response.size() != 20) return false;
  const std::string stored = hash(EVP_sha1(), hash(EVP_sha1(), password));
  // The mask is built from scramble, then stored digest; sha2Matches uses the opposite order.
  // Swapping either one rejects correct passwords.
  const std::string stage1 = xorOf(response, hash(EVP_sha1(), scramble, stored));
  return hash(EVP_sha1(), stage1) == stored;
}

bool sha2Matches(std::string_view password, std::string_view scramble, std::string_view response) {
  if (password.empty()) return response.empty();
  if (response.size() != 32) return false;
  const std::string stored = hash(EVP_sha256(), hash(EVP_sha256(), password));
  const std::string stage1 = xorOf(response, hash(EVP_sha256(), stored, scramble));
  return hash(EVP_sha256(), stage1) == stored;
}

std::string unscramble(std::string plain, std::string_view scramble) {
  if (scramble.empty()) return plain;
  // The scramble repeats over longer text: with 20 bytes, plain[20] meets scramble[0].
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= scramble[i % scramble.size()];
  return plain;
}

}  // namespace fake
