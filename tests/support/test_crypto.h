// The server's side of the password methods' cryptography for tests and the fake server:
// digests, and an RSA key pair with its public half in both PEM forms servers send and
// decryption as a server does it (OAEP with SHA-1). Shares nothing with the client.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace testing_support {

// The digest of a followed by b.
std::string hash(const EVP_MD* md, std::string_view a, std::string_view b = {});

class RsaTestKey {
 public:
  explicit RsaTestKey(unsigned bits = 2048);
  ~RsaTestKey();
  RsaTestKey(const RsaTestKey&) = delete;
  RsaTestKey& operator=(const RsaTestKey&) = delete;

  // SubjectPublicKeyInfo ("PUBLIC KEY").
  const std::string& publicPem() const { return pem_; }
  // PKCS#1 ("RSA PUBLIC KEY").
  std::string pkcs1Pem() const;
  // False when the cipher text does not decrypt with this key.
  bool decrypt(std::string_view cipher, std::string* plain) const;

 private:
  EVP_PKEY* key_ = nullptr;
  std::string pem_;
};

// One 2048-bit key per process, for tests that need any key.
const RsaTestKey& sharedRsaTestKey();

}  // namespace testing_support
