// The server's half of each password method, written from the published descriptions and
// sharing nothing with the client under test.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace fake {

// The digest of a followed by b.
std::string hash(const EVP_MD* md, std::string_view a, std::string_view b = {});

// An RSA key made at start; its public half goes to clients that ask for it.
class RsaKey {
 public:
  RsaKey();
  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;
  const std::string& publicPem() const { return pem_; }
  // RSA-OAEP with SHA-1; false when the cipher text does not decrypt.
  bool decrypt(std::string_view cipher, std::string* plain) const;

 private:
  EVP_PKEY* key_ = nullptr;
  std::string pem_;
};

// Random bytes in 1..127, as servers send them (never NUL, so the greeting stays parseable).
std::string makeScramble(size_t size);

bool nativeMatches(std::string_view password, std::string_view scramble, std::string_view response);
bool sha2Matches(std::string_view password, std::string_view scramble, std::string_view response);
// The client XORs password + NUL with the scramble before encrypting; this undoes it.
std::string unscramble(std::string plain, std::string_view scramble);

}  // namespace fake
