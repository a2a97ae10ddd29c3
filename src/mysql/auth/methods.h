// The authentication methods the client answers, by name, and their first response.
#pragma once

#include <string>
#include <string_view>

#include "mysql/text/errors.h"

namespace mysql::detail {

inline constexpr std::string_view kNativePassword = "mysql_native_password";
inline constexpr std::string_view kCachingSha2 = "caching_sha2_password";
inline constexpr std::string_view kSha256 = "sha256_password";
inline constexpr std::string_view kEd25519 = "client_ed25519";
inline constexpr std::string_view kOldPasswordMethod = "mysql_old_password";
inline constexpr std::string_view kClearPasswordMethod = "mysql_clear_password";

// Whether the name is one of the above (the old-style and clear-text ones are known, and refused).
bool isKnownMethod(std::string_view method);

// The response that opens the method, or its refusal: AuthRefused for the old-style,
// clear-text and unknown methods, Malformed for a signature nonce of the wrong size.
Result<std::string> firstAuthResponse(std::string_view method, std::string_view password,
                                      std::string_view scramble);

}  // namespace mysql::detail
