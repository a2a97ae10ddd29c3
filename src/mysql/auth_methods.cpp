// The method table.
#include "mysql/auth_methods.h"

#include "mysql/auth_scramble.h"
#include "mysql/diagnostics.h"

namespace mysql {
namespace {

constexpr size_t kEd25519NonceSize = 32;

}  // namespace

Status firstAuthResponse(std::string_view method, std::string_view password,
                         std::string_view scramble, std::string* response) {
  response->clear();
  if (method == kNativePassword) {
    *response = nativePasswordResponse(password, scramble.substr(0, 20));
  } else if (method == kCachingSha2) {
    *response = cachingSha2Response(password, scramble.substr(0, 20));
  } else if (method == kSha256) {
    // Without TLS the key is requested first (1); an empty password is a single zero byte.
    *response = password.empty() ? std::string(1, '\0') : std::string(1, '\1');
  } else if (method == kEd25519) {
    // The method signs a nonce of exactly 32 bytes; any other length is not its exchange.
    if (scramble.size() != kEd25519NonceSize) return fail(errors::kMalformed);
    *response = ed25519Response(password, scramble);
  } else if (method == kOldPasswordMethod) {
    return fail(errors::kOldPassword);
  } else if (method == kClearPasswordMethod) {
    return fail(errors::kClearPassword);
  } else {
    diagnostic(withText(errors::kDiagUnknownPlugin, method));
    return fail(errors::kUnknownPlugin);
  }
  return std::nullopt;
}

}  // namespace mysql
