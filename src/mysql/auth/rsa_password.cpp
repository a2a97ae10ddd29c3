// RSA-OAEP of the password with the server's PEM key. The plain text derived from the
// password is wiped before it goes out of scope.
#include "mysql/auth/rsa_password.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "mysql/auth/bytes.h"
#include "mysql/text/errors.h"

namespace mysql::detail {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Status badKey() {
  return Status::failure(Kind::AuthRefused, errors::kBadPublicKey);
}

// Reads the first PEM block; servers send either SubjectPublicKeyInfo or a bare PKCS#1 key.
Result<Pkey> readPublicKey(std::string_view pem, std::string_view noPemText) {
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
  Pkey key(raw);
  if (!raw || EVP_PKEY_get_base_id(raw) != EVP_PKEY_RSA) {
    ERR_clear_error();
    return badKey();
  }
  return key;
}

}  // namespace

Result<std::string> rsaEncryptPassword(std::string_view password, std::string_view scramble,
                                       std::string_view pem, std::string_view noPemText) {
  Result<Pkey> key = readPublicKey(pem, noPemText);
  if (!key.ok()) return std::move(key).status();

  // The server un-XORs with the same scramble, so the NUL terminator goes in as well.
  std::string plain;
  plain.reserve(password.size() + 1);  // no reallocation may leave an unwiped copy behind
  plain.append(password);
  plain.push_back('\0');
  if (!scramble.empty()) {
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= scramble[i % scramble.size()];
  }

  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key->get(), nullptr), EVP_PKEY_CTX_free);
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

}  // namespace mysql::detail
