// The method table.
#include "mysql/auth/methods.h"

#include "mysql/auth/scramble.h"
#include "mysql/protocol/constants.h"

namespace mysql::detail {
namespace {

constexpr size_t kEd25519NonceSize = 32;

}  // namespace

bool isKnownMethod(std::string_view method) {
  for (std::string_view known : {kNativePassword, kCachingSha2, kSha256, kEd25519,
                                 kOldPasswordMethod, kClearPasswordMethod}) {
    if (method == known) return true;
  }
  return false;
}

Result<std::string> firstAuthResponse(std::string_view method, std::string_view password,
                                      std::string_view scramble) {
  if (method == kNativePassword)
    return nativePasswordResponse(password, scramble.substr(0, kScrambleLength));
  if (method == kCachingSha2)
    return cachingSha2Response(password, scramble.substr(0, kScrambleLength));
  if (method == kSha256) {
    // Without TLS the key is requested first (1); an empty password is a single zero byte.
    return password.empty() ? std::string(1, '\0') : std::string(1, '\1');
  }
  if (method == kEd25519) {
    // The method signs a nonce of exactly 32 bytes; any other length is not its exchange.
    if (scramble.size() != kEd25519NonceSize) return malformed();
    return ed25519Response(password, scramble);
  }
  if (method == kOldPasswordMethod) return Status::failure(Kind::AuthRefused, errors::kOldPassword);
  if (method == kClearPasswordMethod) {
    return Status::failure(Kind::AuthRefused, errors::kClearPassword);
  }
  return Status::failure(Kind::AuthRefused, errors::kUnknownPlugin);
}

}  // namespace mysql::detail
