// One row of a text-protocol result: per column either 0xFB (NULL) or a lenenc string.
// Parsed in place: the fields view the payload.
#pragma once

#include <span>
#include <string_view>

#include "mysql/client.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

// Fills exactly fields.size() fields; a short, overlong or inconsistent row is malformed.
Status parseTextRow(std::string_view payload, std::span<Field> fields);

}  // namespace mysql::detail
