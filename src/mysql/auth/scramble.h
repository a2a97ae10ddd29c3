// The two hash scrambles that prove a password without sending it: pure functions over bytes.
// Callers pass the 20-byte scramble from the greeting without its trailing NUL.
#pragma once

#include <string>
#include <string_view>

namespace mysql::detail {

// mysql_native_password: SHA1(pw) XOR SHA1(scramble + SHA1(SHA1(pw))). 20 bytes; empty for "".
std::string nativePasswordResponse(std::string_view password, std::string_view scramble);

// caching_sha2_password fast path: SHA256(pw) XOR SHA256(SHA256(SHA256(pw)) + scramble).
// 32 bytes; empty for "".
std::string cachingSha2Response(std::string_view password, std::string_view scramble);

}  // namespace mysql::detail
