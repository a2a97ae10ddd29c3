// The arithmetic of each authentication method. Every buffer derived from the password is
// wiped before it goes out of scope, so no copy lingers in freed memory.
#include "mysql/auth/scramble.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "mysql/auth/sha_digest.h"
#include "mysql/text/errors.h"

namespace mysql::detail {
namespace {

template <size_t N>
struct Wiped {
  std::array<unsigned char, N> bytes{};
  ~Wiped() { OPENSSL_cleanse(bytes.data(), N); }
  unsigned char* data() { return bytes.data(); }
};

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string_view view(const unsigned char* p, size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

std::string xored(const unsigned char* a, const unsigned char* b, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Status badKey() {
  return Status::failure(Kind::AuthRefused, errors::kBadPublicKey);
}

// Reads the first PEM block; servers send either SubjectPublicKeyInfo or a bare PKCS#1 key.
Status readPublicKey(std::string_view pem, std::string_view noPemText, Pkey* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return badKey();
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long derLen = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &der, &derLen) != 1) {
    ERR_clear_error();  // the failed search leaves entries that would confuse later calls
    std::string text(noPemText);
    text.append(pem);
    return Status::failure(Kind::AuthRefused, std::move(text));
  }
  const unsigned char* p = der;
  EVP_PKEY* raw = nullptr;
  if (std::strcmp(name, "PUBLIC KEY") == 0) {
    raw = d2i_PUBKEY(nullptr, &p, derLen);
  } else if (std::strcmp(name, "RSA PUBLIC KEY") == 0) {
    raw = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, derLen);
  }
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(der);
  key->reset(raw);
  if (!raw || EVP_PKEY_get_base_id(raw) != EVP_PKEY_RSA) {
    ERR_clear_error();
    return badKey();
  }
  return okStatus();
}

}  // namespace

std::string nativePasswordResponse(std::string_view password, std::string_view scramble) {
  if (password.empty()) return {};
  Wiped<SHA_DIGEST_LENGTH> stage1, stage2, mix;
  shaDigest(Sha::Sha1, {password}, stage1.data());
  shaDigest(Sha::Sha1, {view(stage1.data(), SHA_DIGEST_LENGTH)}, stage2.data());
  shaDigest(Sha::Sha1, {scramble, view(stage2.data(), SHA_DIGEST_LENGTH)}, mix.data());
  return xored(stage1.data(), mix.data(), SHA_DIGEST_LENGTH);
}

std::string cachingSha2Response(std::string_view password, std::string_view scramble) {
  if (password.empty()) return {};
  Wiped<SHA256_DIGEST_LENGTH> stage1, stage2, mix;
  shaDigest(Sha::Sha256, {password}, stage1.data());
  shaDigest(Sha::Sha256, {view(stage1.data(), SHA256_DIGEST_LENGTH)}, stage2.data());
  shaDigest(Sha::Sha256, {view(stage2.data(), SHA256_DIGEST_LENGTH), scramble}, mix.data());
  return xored(stage1.data(), mix.data(), SHA256_DIGEST_LENGTH);
}

Result<std::string> rsaEncryptPassword(std::string_view password, std::string_view scramble,
                                       std::string_view pem, std::string_view noPemText) {
  Pkey key;
  if (Status s = readPublicKey(pem, noPemText, &key); !s.ok()) return s;

  // The server un-XORs with the same scramble, so the NUL terminator goes in as well.
  std::string plain;
  plain.reserve(password.size() + 1);  // no reallocation may leave an unwiped copy behind
  plain.append(password);
  plain.push_back('\0');
  if (!scramble.empty()) {
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= scramble[i % scramble.size()];
  }

  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
  size_t outLen = 0;
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) == 1 &&
            EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, u8(plain), plain.size()) == 1;
  std::string out(outLen, '\0');
  ok = ok && EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                              u8(plain), plain.size()) == 1;
  OPENSSL_cleanse(plain.data(), plain.size());
  ERR_clear_error();
  // A password too long for the key's OAEP block also lands here: the key cannot carry it.
  if (!ok) return badKey();
  out.resize(outLen);
  return out;
}

std::string ed25519Response(std::string_view password, std::string_view scramble) {
  if (sodium_init() < 0) return {};
  Wiped<64> az, wide, nonce, hram;
  Wiped<32> secret, publicKey, ka;
  std::string sig(64, '\0');
  auto* sigR = reinterpret_cast<unsigned char*>(sig.data());
  auto* sigS = sigR + 32;

  // The secret scalar is the clamped first half of SHA-512(password), as for a normal seed.
  shaDigest(Sha::Sha512, {password}, az.data());
  az.bytes[0] &= 248;
  az.bytes[31] &= 63;
  az.bytes[31] |= 64;
  // Reduce it mod L so the scalar helpers see a canonical value; the point is unchanged.
  std::memcpy(wide.data(), az.data(), 32);
  crypto_core_ed25519_scalar_reduce(secret.data(), wide.data());
  crypto_scalarmult_ed25519_base_noclamp(publicKey.data(), secret.data());

  shaDigest(Sha::Sha512, {view(az.data() + 32, 32), scramble}, nonce.data());
  Wiped<32> r;
  crypto_core_ed25519_scalar_reduce(r.data(), nonce.data());
  crypto_scalarmult_ed25519_base_noclamp(sigR, r.data());

  shaDigest(Sha::Sha512, {view(sigR, 32), view(publicKey.data(), 32), scramble}, hram.data());
  Wiped<32> k;
  crypto_core_ed25519_scalar_reduce(k.data(), hram.data());
  crypto_core_ed25519_scalar_mul(ka.data(), k.data(), secret.data());
  crypto_core_ed25519_scalar_add(sigS, r.data(), ka.data());

  // A signature that does not verify would only earn an access-denied; refuse to send it.
  if (crypto_sign_verify_detached(sigR, u8(scramble), scramble.size(), publicKey.data()) != 0) {
    return {};
  }
  return sig;
}

}  // namespace mysql::detail
