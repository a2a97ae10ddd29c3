// The authentication methods the client answers, by name, and their first response.
#pragma once

#include <string>
#include <string_view>

#include "mysql/errors.h"

namespace mysql {

inline constexpr std::string_view kNativePassword = "mysql_native_password";
inline constexpr std::string_view kCachingSha2 = "caching_sha2_password";
inline constexpr std::string_view kSha256 = "sha256_password";
inline constexpr std::string_view kEd25519 = "client_ed25519";
inline constexpr std::string_view kOldPasswordMethod = "mysql_old_password";
inline constexpr std::string_view kClearPasswordMethod = "mysql_clear_password";

// The response that opens the method, or its refusal (old-style, clear-text, unknown; an
// unknown name also writes the "unknown auth plugin:" diagnostic line).
Status firstAuthResponse(std::string_view method, std::string_view password,
                         std::string_view scramble, std::string* response);

}  // namespace mysql
