// %XX escapes in the database name and the option values of the data source name.
#pragma once

#include <string>
#include <string_view>

#include "mysql/status.h"

namespace mysql::detail {

// Decodes every %XX ("+" stays "+"). A faulty escape fails (InvalidDsn) with the text
// `invalid URL escape "%zz"` (the "%" and at most two more bytes), for the caller to put
// after its own words.
Result<std::string> percentDecode(std::string_view text);

}  // namespace mysql::detail
