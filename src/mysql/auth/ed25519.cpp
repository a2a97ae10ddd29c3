// The client_ed25519 signature. Every buffer derived from the password is wiped before it
// goes out of scope.
#include "mysql/auth/ed25519.h"

#include <sodium.h>

#include <cstring>

#include "mysql/auth/bytes.h"
#include "mysql/auth/sha_digest.h"
#include "mysql/text/errors.h"

namespace mysql::detail {
namespace {

Status notSigned() {
  return Status::failure(Kind::AuthRefused, errors::kEd25519Unsigned);
}

}  // namespace

Ed25519Verify ed25519Verify = crypto_sign_verify_detached;

Result<std::string> ed25519Response(std::string_view password, std::string_view scramble) {
  if (sodium_init() < 0) return notSigned();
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
  if (ed25519Verify(sigR, u8(scramble), scramble.size(), publicKey.data()) != 0) {
    return notSigned();
  }
  return sig;
}

}  // namespace mysql::detail
