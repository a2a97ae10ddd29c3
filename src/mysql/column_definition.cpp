// Reads a column definition.
#include "mysql/column_definition.h"

#include "mysql/wire.h"

namespace mysql {

Status parseColumnDefinition(std::string_view payload, ColumnInfo* column) {
  ByteReader r(payload);
  for (int i = 0; i < 4; ++i) r.lenencString();  // catalog, schema, table, original table
  std::string_view name = r.lenencString();
  r.lenencString();  // original name
  uint64_t fixedLength = 0;
  r.lenenc(&fixedLength);
  if (!r.ok() || fixedLength < 10 || fixedLength > r.remaining()) return fail(errors::kMalformed);
  r.skip(2 + 4);  // charset, display length
  uint8_t type = r.u8();
  uint16_t flags = r.u16();
  if (!r.ok()) return fail(errors::kMalformed);
  column->name.assign(name);
  column->type = type;
  column->flags = flags;
  return std::nullopt;
}

}  // namespace mysql
