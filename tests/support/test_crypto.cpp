// Digests, key generation, PEM output and OAEP decryption with OpenSSL.
#include "support/test_crypto.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace testing_support {
namespace {

std::string drain(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  // The caller must not use the BIO afterwards.
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace

std::string hash(const EVP_MD* md, std::string_view a, std::string_view b) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  // Two updates digest the joined bytes without building them: "ab" and "c" give the same result
  // as "abc".
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, out, &len);
  EVP_MD_CTX_free(ctx);
  // The explicit length keeps zero bytes inside the digest.
  return std::string(reinterpret_cast<char*>(out), len);
}

RsaTestKey::RsaTestKey(unsigned bits) : key_(EVP_RSA_gen(bits)) {
  if (!key_) throw std::runtime_error("RSA key generation failed");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key_);
  pem_ = drain(bio);
}

RsaTestKey::~RsaTestKey() {
  EVP_PKEY_free(key_);
}

std::string RsaTestKey::pkcs1Pem() const {
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the buffer itself, hence the OPENSSL_free once the PEM
  // text is written.
  int len = i2d_PublicKey(key_, &der);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio(bio, "RSA PUBLIC KEY", "", der, len);
  OPENSSL_free(der);
  return drain(bio);
}

bool RsaTestKey::decrypt(std::string_view cipher, std::string* plain) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
  size_t len = 0;
  auto in = reinterpret_cast<const unsigned char*>(cipher.data());
  // Each step runs only if the one before succeeded. The last, with no output buffer, just asks
  // how much room the plain text may need.
  bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
            EVP_PKEY_decrypt(ctx, nullptr, &len, in, cipher.size()) == 1;
  if (ok) {
    plain->assign(len, '\0');
    ok = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain->data()), &len, in,
                          cipher.size()) == 1;
    // The first length was an upper bound; the second call sets the real one, so the string is cut
    // to it, or emptied on failure. If the setup fails, plain is left untouched.
    plain->resize(ok ? len : 0);
  }
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

const RsaTestKey& sharedRsaTestKey() {
  // Generated on first use, so a process that never asks does not pay for it.
  static const RsaTestKey key;
  return key;
}

}  // namespace testing_support
