// The refusal of a server's request for a local file (0xFB followed by the file name).
#pragma once

#include <string>
#include <string_view>

namespace mysql::detail {

// "reader '%s' is not registered" when the first "Reader::" of the name starts it or follows
// a "/" (the text after it, unchanged); otherwise "local file '%s' is not registered" with
// the double quotes at both ends of the name removed.
std::string localFileRefusal(std::string_view fileName);

}  // namespace mysql::detail
