// The exact texts the session sends or is formed from.
#pragma once

#include <string_view>

namespace rowprobe::session_text {

// Compared byte for byte: no other spelling of the level switches the session.
inline constexpr std::string_view kReadUncommitted = "READ UNCOMMITTED";
inline constexpr std::string_view kIsolationStatement =
    "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
// The connection attribute _client_name the login announces.
inline constexpr std::string_view kClientName = "rowprobe-mysql";

}  // namespace rowprobe::session_text
