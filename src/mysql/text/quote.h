// Double-quoted text with backslash escapes, for names shown inside failure texts.
#pragma once

#include <string>
#include <string_view>

namespace mysql::detail {

// Quotes, backslashes and control characters are escaped (\n, \t, \x01, ...), as are bytes
// that are not valid UTF-8; printable UTF-8 stays as it is.
std::string quoted(std::string_view text);

}  // namespace mysql::detail
