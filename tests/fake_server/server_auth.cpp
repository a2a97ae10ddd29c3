// Server-side checks: recover the first digest from the proof and compare the stored form,
// the way a server holding only the double digest must.
#include "server_auth.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace fake {

std::string hash(const EVP_MD* md, std::string_view a, std::string_view b) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, out, &len);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(out), len);
}

namespace {

std::string xorOf(std::string_view a, std::string_view b) {
  std::string out(a);
  for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

}  // namespace

RsaKey::RsaKey() {
  key_ = EVP_RSA_gen(2048);
  if (!key_) throw std::runtime_error("RSA key generation failed");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key_);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  pem_.assign(data, static_cast<size_t>(len));
  BIO_free(bio);
}

RsaKey::~RsaKey() {
  EVP_PKEY_free(key_);
}

bool RsaKey::decrypt(std::string_view cipher, std::string* plain) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
  size_t len = 0;
  auto in = reinterpret_cast<const unsigned char*>(cipher.data());
  bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
            EVP_PKEY_decrypt(ctx, nullptr, &len, in, cipher.size()) == 1;
  if (ok) {
    plain->assign(len, '\0');
    ok = EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain->data()), &len, in,
                          cipher.size()) == 1;
    plain->resize(len);
  }
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

std::string makeScramble(size_t size) {
  std::string out(size, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size));
  for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) % 127) + 1);
  return out;
}

bool nativeMatches(std::string_view password, std::string_view scramble,
                   std::string_view response) {
  if (password.empty()) return response.empty();
  if (response.size() != 20) return false;
  const std::string stored = hash(EVP_sha1(), hash(EVP_sha1(), password));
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
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= scramble[i % scramble.size()];
  return plain;
}

}  // namespace fake
