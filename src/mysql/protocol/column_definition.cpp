// Reads a column definition.
#include "mysql/protocol/column_definition.h"

#include "mysql/protocol/wire.h"

namespace mysql::detail {

Result<ColumnInfo> parseColumnDefinition(std::string_view payload) {
  ByteReader r(payload);
  for (int i = 0; i < 4; ++i) r.lenencString();  // catalog, schema, table, original table
  std::string_view name = r.lenencString();
  r.lenencString();  // original name
  uint64_t fixedLength = 0;
  r.lenenc(&fixedLength);
  if (!r.ok() || fixedLength < 10 || fixedLength > r.remaining()) return malformed();
  r.skip(2 + 4);  // charset, display length
  uint8_t type = r.u8();
  uint16_t flags = r.u16();
  if (!r.ok()) return malformed();
  ColumnInfo column;
  column.name.assign(name);
  column.type = static_cast<ColumnType>(type);
  column.flags = flags;
  return column;
}

}  // namespace mysql::detail
