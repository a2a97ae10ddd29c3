// Turns the text fields of one result row into ColumnValues by the column's protocol type.
#pragma once

#include <span>
#include <string>

#include "common/status.h"
#include "measure/column_value.h"
#include "mysql/client.h"

namespace rowprobe {

// Fills out[0..columns.size()) from the row. Fails, with a text naming the column and the
// value, when the field count is wrong or a number does not parse as its kind.
// Byte values view the fields' buffer and are valid as long as the fields are.
Status scanRow(std::span<const mysql::ColumnInfo> columns, std::span<const mysql::Field> fields,
               ColumnValue* out);

}  // namespace rowprobe
