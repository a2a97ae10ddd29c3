// The digests over libmd's BSD interface; libsodium wipes the state.
#include "mysql/auth/sha_digest.h"

#include <sha1.h>
#include <sha2.h>
#include <sodium.h>

#include <cstdint>

namespace mysql::detail {
namespace {

// Hashes a list of byte pieces as one continuous message with SHA-1, SHA-256 or SHA-512, through
// one shared template that takes each algorithm's functions.
const uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// No separator goes between parts, so {"ab", "c"} and {"abc"} give the same digest. The buffer out
// must hold 20, 32 or 64 bytes, according to the algorithm.
template <typename Ctx, typename Init, typename Update, typename Final>
void run(std::initializer_list<std::string_view> parts, unsigned char* out, Init init,
         Update update, Final final) {
  Ctx ctx;
  init(&ctx);
  for (std::string_view part : parts) update(&ctx, bytes(part), part.size());
  final(out, &ctx);
  sodium_memzero(&ctx, sizeof ctx);
}

}  // namespace

void shaDigest(Sha sha, std::initializer_list<std::string_view> parts, unsigned char* out) {
  switch (sha) {
    case Sha::Sha1:
      return run<SHA1_CTX>(parts, out, SHA1Init, SHA1Update, SHA1Final);
    case Sha::Sha256:
      return run<SHA2_CTX>(parts, out, SHA256Init, SHA256Update, SHA256Final);
    case Sha::Sha512:
      return run<SHA2_CTX>(parts, out, SHA512Init, SHA512Update, SHA512Final);
  }
}

}  // namespace mysql::detail
