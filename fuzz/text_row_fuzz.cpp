// A text row into values: the first byte gives the column count, then one type and one flag
// byte per column; the rest is the row payload. Parsed fields must lie inside the payload,
// and a row that scans must render.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "measure/fingerprint.h"
#include "measure/render.h"
#include "measure/result_checksum.h"
#include "measure/scan.h"
#include "mysql/protocol/text_row.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t n = data[0] % 16;
  if (size < 1 + 2 * n) return 0;
  std::vector<mysql::ColumnInfo> columns(n);
  for (size_t i = 0; i < n; ++i) {
    columns[i].name = "c" + std::to_string(i);
    columns[i].type = static_cast<mysql::ColumnType>(data[1 + 2 * i]);
    columns[i].flags = data[2 + 2 * i];
  }
  std::string_view payload(reinterpret_cast<const char*>(data) + 1 + 2 * n, size - 1 - 2 * n);

  std::vector<mysql::Field> fields(n);
  if (!mysql::detail::parseTextRow(payload, fields).ok()) return 0;
  for (const mysql::Field& f : fields) {
    if (f.isNull) continue;
    if (f.data < payload.data() || f.data + f.size > payload.data() + payload.size()) std::abort();
  }

  std::vector<rowprobe::ColumnValue> values(n);
  if (rowprobe::Status s = rowprobe::scanRow(columns, fields, values.data()); !s.ok()) {
    if (s.text().empty()) std::abort();
    return 0;
  }
  rowprobe::ResultChecksum out;
  for (const rowprobe::ColumnValue& v : values) rowprobe::renderValue(v, out);
  if (rowprobe::fingerprint(out).size() != 11) std::abort();
  return 0;
}
