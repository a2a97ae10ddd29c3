// Text rows parsed in place, and rows that do not fit their columns.
#include "mysql/protocol/text_row.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "mysql/text/errors.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;
using mysql::Field;
using mysql::Kind;

// parseTextRow() fills fields supplied by the caller, and their number is the column count that
// the row must match exactly. The fields point into the packet, so the payload must outlive them.
// A row that disagrees with its columns or its own lengths gives a Malformed status.
TEST(TextRow, ParsesInPlace) {
  // 300 bytes exceed the 250 that a one-byte length can state, so this value takes the longer 0xFC
  // form.
  std::string big(300, 'b');
  std::string payload = t::row({std::string("1"), std::nullopt, std::string(""), big});
  std::array<Field, 4> f;
  ASSERT_TRUE(mysql::detail::parseTextRow(payload, f).ok());
  EXPECT_EQ(f[0].view(), "1");
  EXPECT_TRUE(f[1].isNull);
  // NULL and the empty string both carry no bytes; only isNull tells them apart.
  EXPECT_FALSE(f[2].isNull);
  EXPECT_EQ(f[2].size, 0u);
  EXPECT_EQ(f[3].view(), big);
  EXPECT_GE(f[3].data, payload.data());  // a view into the packet, not a copy
  EXPECT_LT(f[3].data, payload.data() + payload.size());
}

TEST(TextRow, InconsistentRowsAreMalformed) {
  struct Case {
    std::string payload;
    size_t columns;
    const char* what;
  } cases[] = {
      {t::row({std::string("1")}), 2, "fewer values than columns"},
      {t::row({std::string("1"), std::string("2")}), 1, "more values than columns"},
      {std::string("\x05"
                   "ab"),
       1, "value cut short"},
      {std::string("\xFC\x10"), 1, "length cut short"},
      {std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), 1, "huge length"},
      {std::string("\xFF"), 1, "0xFF is no length"},
  };
  // In the huge-length case the prefix claims 2^64-1 bytes, a number that would wrap around if it
  // were added to a position before the bounds check.
  for (const Case& c : cases) {
    std::vector<Field> fields(c.columns);
    mysql::Status s = mysql::detail::parseTextRow(c.payload, fields);
    EXPECT_EQ(s.kind(), Kind::Malformed) << c.what;
    EXPECT_EQ(s.text(), mysql::detail::errors::kMalformed) << c.what;
  }
}

}  // namespace
