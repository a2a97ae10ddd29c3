// Column type and flags decide each value's kind; bad numbers fail with a readable text.
#include "measure/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measure/render.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

using Kind = ColumnValue::Kind;

// An empty text is still a value, not NULL: field("") renders as "[]" in a byte column and fails
// to parse in an integer one, while nullField() yields Kind::Null for both.
mysql::Field field(std::string_view text) {
  return {text.data(), text.size(), false};
}
mysql::Field nullField() {
  return {};
}

struct ScanOne {
  ColumnValue value;
  bool ok;
  std::string error;
};

// Scans a row of one column named "c", which is why the expected errors say "column 1 (c)". The
// type is a raw number cast to the enum, so codes without a name can be tried too. The vectors are
// gone when the caller renders the value, so the value must not refer to them.
ScanOne scanOne(uint8_t type, uint16_t flags, const mysql::Field& f) {
  std::vector<mysql::ColumnInfo> columns{{"c", static_cast<mysql::ColumnType>(type), flags}};
  std::vector<mysql::Field> fields{f};
  ScanOne r;
  rowprobe::Status scanned = scanRow(columns, fields, &r.value);
  r.ok = scanned.ok();
  r.error = scanned.text();
  return r;
}

struct Case {
  uint8_t type;
  uint16_t flags;
  const char* text;
  Kind kind;
  const char* rendered;
};

// Integer types other than code 8 become Int64 even when unsigned, since a value like 4294967295
// fits easily. Code 8 becomes Uint64 when the unsigned flag is set, because 18446744073709551615
// would not fit. Codes 4 and 5 give Float32 and Float64. The remaining codes here keep their bytes
// as sent, so "1.50" under code 246 does not lose its last zero.
TEST(ScanRow, KindsByTypeAndFlag) {
  // This is one bit among several, so it has to be tested with a mask: the case with 0x21 must
  // still be Uint64.
  constexpr uint16_t kUnsigned = 0x20;
  const Case cases[] = {
      {1, 0, "-128", Kind::Int64, "-128"},
      {2, kUnsigned, "65535", Kind::Int64, "65535"},
      {3, kUnsigned, "4294967295", Kind::Int64, "4294967295"},
      {9, 0, "-8388608", Kind::Int64, "-8388608"},
      {13, kUnsigned, "2024", Kind::Int64, "2024"},
      {8, 0, "-1", Kind::Int64, "-1"},
      {8, 0, "-9223372036854775808", Kind::Int64, "-9223372036854775808"},
      {8, kUnsigned, "18446744073709551615", Kind::Uint64, "18446744073709551615"},
      {8, kUnsigned | 0x01, "0", Kind::Uint64, "0"},
      {4, 0, "0.1", Kind::Float32, "0.1"},
      {4, 0, "-3.40282e38", Kind::Float32, "-3.40282e+38"},
      {4, 0, "1e-46", Kind::Float32, "0"},  // underflow rounds to zero, not a failure
      {4, 0, "-1e-46", Kind::Float32, "-0"},
      {4, 0, "1e-45", Kind::Float32, "1e-45"},  // nearest subnormal
      {5, 0, "0.1", Kind::Float64, "0.1"},
      {5, 0, "1.7976931348623157e308", Kind::Float64, "1.7976931348623157e+308"},
      {5, 0, "4e-324", Kind::Float64, "5e-324"},
      {5, 0, "1e-400", Kind::Float64, "0"},
      {5, 0,
       "0.0000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000001",
       Kind::Float64, "0"},
      {5, 0, "1e+300", Kind::Float64, "1e+300"},
      {12, 0, "2024-08-09 10:20:30", Kind::Bytes,
       "[50 48 50 52 45 48 56 45 48 57 32 49 48 58 50 48 58 51 48]"},
      {10, 0, "0000-00-00", Kind::Bytes, "[48 48 48 48 45 48 48 45 48 48]"},
      {246, 0, "1.50", Kind::Bytes, "[49 46 53 48]"},
      {253, 0, "", Kind::Bytes, "[]"},
      {254, 0, "\xc3\xa9", Kind::Bytes, "[195 169]"},
      {16, kUnsigned, "\x05", Kind::Bytes, "[5]"},
      {11, 0, "-838:59:59", Kind::Bytes, "[45 56 51 56 58 53 57 58 53 57]"},
      {200, 0, "x", Kind::Bytes, "[120]"},  // an unknown code arrives as bytes
  };
  for (const auto& c : cases) {
    ScanOne r = scanOne(c.type, c.flags, field(c.text));
    // The cast to int matters in the message, as a uint8_t would be streamed as a character. A
    // failed scan stops the test here, before a value that was not properly set is looked at.
    ASSERT_TRUE(r.ok) << "type " << int(c.type) << " text " << c.text << ": " << r.error;
    EXPECT_EQ(r.value.kind, c.kind) << "type " << int(c.type) << " text " << c.text;
    EXPECT_EQ(renderValue(r.value), c.rendered) << "type " << int(c.type) << " text " << c.text;
  }
}

// The comparisons are exact on purpose. Parsing "0.1" as a double and narrowing could round twice
// for some inputs, so each width must end at the value nearest to the text itself.
TEST(ScanRow, FloatsAreTheNearestValueOfTheirOwnWidth) {
  ScanOne f = scanOne(4, 0, field("0.1"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.value.f32, 0.1f);
  ScanOne d = scanOne(5, 0, field("0.1"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.value.f64, 0.1);
  // A subnormal result is a valid value. Some C library parsers report a range error for it, which
  // must not turn into a failed row.
  ScanOne sub = scanOne(5, 0, field("2.5e-320"));
  ASSERT_TRUE(sub.ok);
  EXPECT_EQ(sub.value.f64, 2.5e-320);
}

// NULL has to be settled before the type is looked at. There is no text to parse, and treating it
// as an empty one would make the numeric columns fail with "invalid syntax".
TEST(ScanRow, NullWhateverTheType) {
  for (int type : {1, 4, 5, 8, 12, 253, 252}) {
    ScanOne r = scanOne(static_cast<uint8_t>(type), 0x20, nullField());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.kind, Kind::Null) << int(type);
  }
}

// Text that is not wholly a number is "invalid syntax", and a proper number beyond the type is
// "value out of range". The whole text must be used up, so "12x" fails, as does the leading space
// that C's strtol would skip. A minus sign in an unsigned column counts as syntax, not range.
TEST(ScanRow, BadNumbersFailNamingColumnAndValue) {
  struct Bad {
    uint8_t type;
    uint16_t flags;
    const char* text;
    const char* error;
  };
  // The limits are those of the column's own type: 3.5e38 would fit a double but exceeds the
  // largest float, about 3.4028235e38. In the message the value is escaped, so a newline becomes
  // \x0a and a quote gets a backslash, keeping the text on one line.
  const Bad cases[] = {
      {3, 0, "abc", "converting column 1 (c) value \"abc\" to int64: invalid syntax"},
      {3, 0, "", "converting column 1 (c) value \"\" to int64: invalid syntax"},
      {3, 0, "12x", "converting column 1 (c) value \"12x\" to int64: invalid syntax"},
      {3, 0, " 12", "converting column 1 (c) value \" 12\" to int64: invalid syntax"},
      {8, 0, "9223372036854775808",
       "converting column 1 (c) value \"9223372036854775808\" to int64: value out of range"},
      {8, 0x20, "18446744073709551616",
       "converting column 1 (c) value \"18446744073709551616\" to uint64: value out of range"},
      {8, 0x20, "-1", "converting column 1 (c) value \"-1\" to uint64: invalid syntax"},
      {4, 0, "3.5e38", "converting column 1 (c) value \"3.5e38\" to float32: value out of range"},
      {4, 0, "1e", "converting column 1 (c) value \"1e\" to float32: invalid syntax"},
      {5, 0, "1e309", "converting column 1 (c) value \"1e309\" to float64: value out of range"},
      {5, 0, "-1e309", "converting column 1 (c) value \"-1e309\" to float64: value out of range"},
      {5, 0, "0x10", "converting column 1 (c) value \"0x10\" to float64: invalid syntax"},
      {5, 0, "1\n\"2", "converting column 1 (c) value \"1\\x0a\\\"2\" to float64: invalid syntax"},
  };
  for (const auto& c : cases) {
    ScanOne r = scanOne(c.type, c.flags, field(c.text));
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error);
  }
}

// Columns are counted from 1 in the message, so index 2 is "column 3". The first two convert
// without trouble, which shows that the number follows the failing column and not the start of the
// row.
TEST(ScanRow, ErrorNamesTheFailingColumnOfAWideRow) {
  std::vector<mysql::ColumnInfo> columns{{"id", mysql::ColumnType::Long, 0},
                                         {"name", mysql::ColumnType::VarString, 0},
                                         {"score", mysql::ColumnType::Double, 0}};
  std::vector<mysql::Field> fields{field("1"), field("x"), field("high")};
  // scanRow gets a bare pointer and cannot see how long the array is, so the caller must provide
  // one slot per column.
  ColumnValue values[3];
  EXPECT_EQ(testing_support::failureText(scanRow(columns, fields, values)),
            "converting column 3 (score) value \"high\" to float64: invalid syntax");
}

// The counts are compared because a loop over two columns would otherwise read past the end of the
// single field.
TEST(ScanRow, FieldCountMustMatchColumns) {
  std::vector<mysql::ColumnInfo> columns{{"a", mysql::ColumnType::Long, 0},
                                         {"b", mysql::ColumnType::Long, 0}};
  std::vector<mysql::Field> fields{field("1")};
  ColumnValue values[2];
  EXPECT_EQ(testing_support::failureText(scanRow(columns, fields, values)),
            "row has 1 fields for 2 columns");
}

// The value is 501 characters long, yet the whole message must stay under 150. The cut falls among
// the nines, so the final x is not shown, and the dots stand after the closing quote to mark them
// as no part of the value.
TEST(ScanRow, LongBadValueIsShortenedInTheText) {
  std::string text(500, '9');
  text += 'x';
  ScanOne r = scanOne(3, 0, field(text));
  ASSERT_FALSE(r.ok);
  EXPECT_LT(r.error.size(), 150u);
  EXPECT_NE(r.error.find("999\"... to int64"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace rowprobe
