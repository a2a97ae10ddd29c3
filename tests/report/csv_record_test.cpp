// CSV quoting rules and record bytes.
#include "report/csv_record.h"

#include <gtest/gtest.h>

#include <string>

namespace rowprobe {
namespace {

// Each row gives one field and the text expected for it. CsvField writes the field as a one-field
// record and compares the bytes, adding the line feed itself. The plain CsvRecord test covers what
// a single field cannot show: separators, empty records and appending to earlier output.
struct FieldCase {
  const char* name;
  std::string field;
  std::string written;  // the record of this one field, without its line feed
};

class CsvField : public testing::TestWithParam<FieldCase> {};

TEST_P(CsvField, IsWrittenAsExpected) {
  std::string out;
  appendCsvRecord(out, {GetParam().field});
  EXPECT_EQ(out, GetParam().written + "\n");
}

using namespace std::string_literals;

// A field is quoted when it holds a comma, a quote, a carriage return or a line feed, when it
// starts with white space, or when it is exactly \. and nothing more. White space later in the
// field does not count, so "x " stays bare. The s suffix on the NUL row keeps the byte, since a
// plain literal would end there. The lambda turns each row's name into the test name, so names
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rules, CsvField,
    testing::Values(
        FieldCase{"plain", "READ UNCOMMITTED", "READ UNCOMMITTED"}, FieldCase{"empty", "", ""},
        FieldCase{"backslashPoint", "\\.", "\"\\.\""},
        FieldCase{"backslashPointLonger", "\\.x", "\\.x"}, FieldCase{"comma", "a,b", "\"a,b\""},
        FieldCase{"quoteDoubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        FieldCase{"lineBreaksKept", "a\r\nb\nc", "\"a\r\nb\nc\""},
        FieldCase{"carriageReturnOnly", "a\rb", "\"a\rb\""},
        FieldCase{"leadingSpace", " x", "\" x\""}, FieldCase{"leadingTab", "\tx", "\"\tx\""},
        FieldCase{"leadingVerticalTab", "\vx", "\"\vx\""},
        FieldCase{"leadingFormFeed", "\fx", "\"\fx\""},
        FieldCase{"innerTabsOnly", "server:\t\tdb;", "server:\t\tdb;"},
        FieldCase{"trailingSpace", "x ", "x "},
        FieldCase{"leadingNel", "\xC2\x85x", "\"\xC2\x85x\""},
        FieldCase{"leadingNoBreakSpace", "\xC2\xA0x", "\"\xC2\xA0x\""},
        FieldCase{"leadingOghamSpace", "\xE1\x9A\x80", "\"\xE1\x9A\x80\""},
        FieldCase{"leadingEnQuad", "\xE2\x80\x80x", "\"\xE2\x80\x80x\""},
        FieldCase{"leadingHairSpace", "\xE2\x80\x8Ax", "\"\xE2\x80\x8Ax\""},
        FieldCase{"leadingLineSeparator", "\xE2\x80\xA8x", "\"\xE2\x80\xA8x\""},
        FieldCase{"leadingParagraphSeparator", "\xE2\x80\xA9x", "\"\xE2\x80\xA9x\""},
        FieldCase{"leadingNarrowNbsp", "\xE2\x80\xAFx", "\"\xE2\x80\xAFx\""},
        FieldCase{"leadingMathSpace", "\xE2\x81\x9Fx", "\"\xE2\x81\x9Fx\""},
        FieldCase{"leadingIdeographicSpace", "\xE3\x80\x80x", "\"\xE3\x80\x80x\""},
        // Near misses: not white space, so not quoted.
        FieldCase{"zeroWidthSpace", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        FieldCase{"nextLineTruncated", "\xC2", "\xC2"},
        FieldCase{"overlongSpace", "\xC0\xA0x", "\xC0\xA0x"},
        FieldCase{"strayContinuation", "\x85x", "\x85x"},
        FieldCase{"fileSeparator", "\x1Cx", "\x1Cx"}, FieldCase{"nulFirst", "\0x"s, "\0x"s},
        FieldCase{"spaceAfterMultibyte", "\xC3\xA9 x", "\xC3\xA9 x"}),
    [](const testing::TestParamInfo<FieldCase>& param) { return param.param.name; });

// Records are appended to what the string already holds, so the four calls build one text. No
// fields and one empty field both give a bare line feed; two empty fields give a single comma.
TEST(CsvRecord, SeparatesFieldsAndWritesEmptyOnesAsNothing) {
  std::string out;
  appendCsvRecord(out, {});
  appendCsvRecord(out, {"a", "", "c", ""});
  appendCsvRecord(out, {"", ""});
  appendCsvRecord(out, {"x,y", " z"});
  EXPECT_EQ(out, "\na,,c,\n,\n\"x,y\",\" z\"\n");
}

}  // namespace
}  // namespace rowprobe
