// One column definition of a result set (protocol 4.1 form).
// Layout: catalog, schema, table, original table, name, original name (lenenc strings),
// fixed-fields length (lenenc, 0x0c), charset(2), length(4), type(1), flags(2), decimals(1),
// filler(2).
#pragma once

#include <string_view>

#include "mysql/client.h"
#include "mysql/text/errors.h"

namespace mysql::detail {

Result<ColumnInfo> parseColumnDefinition(std::string_view payload);

}  // namespace mysql::detail
