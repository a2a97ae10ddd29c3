// Text-row parsing, the hot loop of a fetch: no allocation, one pass over the payload.
#include "mysql/protocol/text_row.h"

#include <cstdint>

#include "mysql/protocol/wire.h"

namespace mysql::detail {

// Walks the payload once with a cursor, decoding each column's length inline and pointing the
// field at the bytes after it, so the fields hold only as long as the payload does and a malformed
// row may leave earlier fields already overwritten.
Status parseTextRow(std::string_view payload, std::span<Field> fields) {
  const char* p = payload.data();
  const char* const end = p + payload.size();
  for (Field& f : fields) {
    if (p == end) return malformed();
    auto first = static_cast<uint8_t>(*p++);
    uint64_t len = first;
    if (first >= kLenencNull) {
      if (first == kLenencNull) {
        f.data = nullptr;
        f.size = 0;
        f.isNull = true;
        continue;
      }
      // 0xFF matches none of the three markers, gets width 0 and is rejected.
      size_t width = first == kLenenc2 ? 2 : first == kLenenc3 ? 3 : first == kLenenc8 ? 8 : 0;
      if (width == 0 || static_cast<size_t>(end - p) < width) return malformed();
      len = 0;
      for (size_t i = 0; i < width; ++i) {
        len |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
      }
      p += width;
    }
    // Compared in 64 bits before p moves, so a huge announced length cannot carry the cursor past
    // end.
    if (len > static_cast<uint64_t>(end - p)) return malformed();
    f.data = p;
    f.size = static_cast<size_t>(len);
    f.isNull = false;
    p += len;
  }
  if (p != end) return malformed();
  return okStatus();
}

}  // namespace mysql::detail
