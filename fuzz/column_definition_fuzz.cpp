// A column definition: any payload gives a column or "malformed packet", never a read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mysql/protocol/column_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  mysql::Result<mysql::ColumnInfo> column = mysql::detail::parseColumnDefinition(payload);
  if (!column.ok()) {
    if (column.status().kind() != mysql::Kind::Malformed) std::abort();
    return 0;
  }
  if (column->name.size() > payload.size()) std::abort();
  return 0;
}
