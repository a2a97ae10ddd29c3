// Decoding config.yaml contents: the records good files give and the texts bad ones give.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

// Feeds YAML texts to decodeConfig from two tables, one of texts that must decode and one of texts
// that must be refused. A good case starts from an empty Config, lets its expect function set the
// fields that should differ, and compares each field, so a field set by mistake also fails. A bad
// case compares the complete error text, line number included. The merge tests at the end build
// long alias chains in loops, to check that decoding stays quick and that depth has a limit.
struct GoodCase {
  const char* name;
  std::string yaml;
  std::function<void(Config&)> expect;  // applied to a zero record
};

// GoogleTest finds this by argument-dependent lookup and shows the case name when a test fails, in
// place of a dump of the struct.
void PrintTo(const GoodCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeGood : public testing::TestWithParam<GoodCase> {};

TEST_P(DecodeGood, GivesRecord) {
  const GoodCase& c = GetParam();
  Config expected;
  c.expect(expected);
  Result<Config> result = decodeConfig(c.yaml);
  ASSERT_TRUE(result.ok()) << testing_support::errorOf(result);
  // Fields are compared one by one so that a failure names the field. A field added to Config
  // needs its own line here, or a wrong value in it goes unnoticed.
  EXPECT_EQ(result->DBType, expected.DBType);
  EXPECT_EQ(result->Server, expected.Server);
  EXPECT_EQ(result->Port, expected.Port);
  EXPECT_EQ(result->User, expected.User);
  EXPECT_EQ(result->Password, expected.Password);
  EXPECT_EQ(result->Database, expected.Database);
  EXPECT_EQ(result->Query, expected.Query);
  EXPECT_EQ(result->IsolationLevel, expected.IsolationLevel);
  EXPECT_EQ(result->PasswordFile, expected.PasswordFile);
}

auto port(int64_t value) {
  return [value](Config& c) { c.Port = value; };
}
auto password(std::string value) {
  return [value](Config& c) { c.Password = value; };
}
auto passwordFile(std::string value) {
  return [value](Config& c) { c.PasswordFile = value; };
}
auto query(std::string value) {
  return [value](Config& c) { c.Query = value; };
}
// Expects the record untouched, for texts that decode without setting a field.
void zero(Config&) {}

// The |- block drops its common indent of two spaces and its final line break, so the query
// becomes "SELECT 1\n  FROM dual", with the extra indent of the second line kept. The line end and
// encoding cases all transform this text and must still give fullRecord.
const std::string fullFile =
    "db_type: mysql\n"
    "server: 127.0.0.1\n"
    "port: 3306\n"
    "user: rp\n"
    "password: secret\n"
    "database: test\n"
    "query: |-\n"
    "  SELECT 1\n"
    "    FROM dual\n"
    "isolation_level: READ UNCOMMITTED\n";

void fullRecord(Config& c) {
  c.DBType = "mysql";
  c.Server = "127.0.0.1";
  c.Port = 3306;
  c.User = "rp";
  c.Password = "secret";
  c.Database = "test";
  c.Query = "SELECT 1\n  FROM dual";
  c.IsolationLevel = "READ UNCOMMITTED";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text. Replacing "\n" by "\r\n" would otherwise find the
  // same line feed again and never end. An empty search text would also match forever, so callers
  // must pass a non-empty one.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Widens each byte to one 16-bit unit behind a byte order mark: p (0x70) becomes 70 00 in
// little-endian order and 00 70 in big-endian order. This holds for ASCII only; a multi-byte UTF-8
// character would be split into separate wrong units.
std::string utf16(const std::string& ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (little) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

// Integer prefixes choose the base: 0x0CEA is 3306, 03306 is octal 1734 (3*512 + 3*64 + 6) and
// 0o6732 is 3546. Fractions are cut toward zero, so -3306.9 gives -3306. Text fields ignore the
// type a plain scalar would resolve to and keep its spelling, so yes stays "yes", but an unquoted
// ~ or NULL gives an empty text. Keys match by exact case, and reading stops after the first
// document, so even broken syntax in a later one does no harm.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeGood,
    testing::Values(
        GoodCase{"AllKeys", fullFile, fullRecord},
        GoodCase{"CrLfLineEnds", replaceAll(fullFile, "\n", "\r\n"), fullRecord},
        GoodCase{"LoneCrLineEnds", replaceAll(fullFile, "\n", "\r"), fullRecord},
        GoodCase{"Utf8Bom", "\xEF\xBB\xBF" + fullFile, fullRecord},
        GoodCase{"Utf16LeBom", utf16(fullFile, true), fullRecord},
        GoodCase{"Utf16BeBom", utf16(fullFile, false), fullRecord}, GoodCase{"EmptyFile", "", zero},
        GoodCase{"OnlyCommentsAndBlankLines", "# nothing here\n\n   \n# still nothing\n", zero},
        GoodCase{"EmptyDocument", "---\n...\n", zero}, GoodCase{"NullDocument", "~\n", zero},
        GoodCase{"UnknownAndMiscasedKeysSkipped",
                 "timeout: 5\nPort: 3307\nPASSWORD: x\nnested: {a: [1, 2]}\nport: 1\n", port(1)},
        GoodCase{"LaterDuplicateWins", "port: 1\nport: 2\n", port(2)},
        GoodCase{"OnlyFirstDocument", "port: 1\n---\nport: 2\n--- [unclosed\n", port(1)},
        // Port numeric forms.
        GoodCase{"PortDecimal", "port: 3306", port(3306)},
        GoodCase{"PortSigned", "port: -3306", port(-3306)},
        GoodCase{"PortPlus", "port: +3306", port(3306)}, GoodCase{"PortZero", "port: 0", port(0)},
        GoodCase{"PortHex", "port: 0x0CEA", port(3306)},
        GoodCase{"PortOctalLeadingZero", "port: 03306", port(1734)},
        GoodCase{"PortOctal0o", "port: 0o6732", port(3546)},
        GoodCase{"PortBinary", "port: 0b110011101010", port(3306)},
        GoodCase{"PortUnderscores", "port: 3_306", port(3306)},
        GoodCase{"PortHexUnderscores", "port: 0x0C_EA", port(3306)},
        GoodCase{"PortInt64Max", "port: 9223372036854775807", port(INT64_MAX)},
        GoodCase{"PortInt64Min", "port: -9223372036854775808", port(INT64_MIN)},
        GoodCase{"PortFloatTruncated", "port: 3306.9", port(3306)},
        GoodCase{"PortNegativeFloatTowardZero", "port: -3306.9", port(-3306)},
        GoodCase{"PortExponent", "port: 1e3", port(1000)},
        GoodCase{"PortFractionOnly", "port: .5", port(0)},
        GoodCase{"PortTilde", "port: ~", port(0)},
        GoodCase{"PortEmpty", "port:\nuser: u\n", [](Config& c) { c.User = "u"; }},
        GoodCase{"PortExplicitIntOnQuoted", "port: !!int \"3306\"", port(3306)},
        GoodCase{"PortExplicitFloat", "port: !!float 3306", port(3306)},
        // Text fields take the scalar's text; only null forms become empty.
        GoodCase{"TextFromNumber", "password: 12345", password("12345")},
        GoodCase{"TextFromBool", "password: yes", password("yes")},
        GoodCase{"TextFromTimestamp", "password: 2024-01-01", password("2024-01-01")},
        GoodCase{"TextFromFloatLike", "password: 3306.9", password("3306.9")},
        GoodCase{"TextTilde", "password: ~", password("")},
        GoodCase{"TextNullWord", "password: NULL", password("")},
        GoodCase{"TextQuotedTilde", "password: \"~\"", password("~")},
        GoodCase{"TextQuotedNull", "password: 'null'", password("null")},
        GoodCase{"TextEscapes", "password: \"a\\tb\\u00e9\\x00c\"",
                 password(std::string("a\tb\xC3\xA9\0c", 7))},
        GoodCase{"TextUtf8", "password: p\xC3\xA4ss", password("p\xC3\xA4ss")},
        GoodCase{"TextKeepsSpacesInQuotes", "password: '  pad  '", password("  pad  ")},
        GoodCase{"QueryFolded", "query: >-\n  SELECT 1\n  FROM dual\n",
                 query("SELECT 1 FROM dual")},
        GoodCase{"QueryLiteralKeep", "query: |\n  SELECT 1\n", query("SELECT 1\n")},
        GoodCase{"QueryPlainMultiLine", "query: SELECT 1\n  FROM dual\n",
                 query("SELECT 1 FROM dual")},
        GoodCase{"QueryLiteralCrLf", "query: |-\r\n  SELECT 1\r\n    FROM t\r\n  LIMIT 2\r\n",
                 query("SELECT 1\n  FROM t\nLIMIT 2")},
        // Anchors, aliases and merge keys.
        GoodCase{"AliasValue", "x: &p hunter2\npassword: *p\n", password("hunter2")},
        GoodCase{"AliasKey", "x: &k password\n*k : hunter2\n", password("hunter2")},
        GoodCase{"MergeMapping", "base: &b {port: 1, user: u}\n<<: *b\n",
                 [](Config& c) {
                   c.Port = 1;
                   c.User = "u";
                 }},
        GoodCase{"MergeDoesNotOverrideOwnKeys", "base: &b {port: 1, user: u}\nport: 2\n<<: *b\n",
                 [](Config& c) {
                   // The key written in the mapping itself wins over the merged one, although the
                   // merge comes after it in the text.
                   c.Port = 2;
                   c.User = "u";
                 }},
        GoodCase{"MergeSequenceEarlierWins",
                 "a: &a {port: 1}\nb: &b {port: 2, user: b}\n<<: [*a, *b]\n",
                 [](Config& c) {
                   // Both mappings define port and the first in the list wins. The second still
                   // supplies user, which the first lacks.
                   c.Port = 1;
                   c.User = "b";
                 }},
        GoodCase{"MergeNested", "a: &a {port: 1}\nb: &b {<<: *a, user: b}\n<<: *b\n",
                 [](Config& c) {
                   // The port arrives through two levels: b merges a, and the top level merges b.
                   c.Port = 1;
                   c.User = "b";
                 }},
        GoodCase{"MergeShadowedBadValueIgnored", "a: &a {port: abc}\nport: 7\n<<: *a\n", port(7)},
        GoodCase{"QuotedMergeKeyIsOrdinary", "\"<<\": {port: 1}\n", zero},
        GoodCase{"TaggedMergeKey", "!!merge x: {port: 5}\n", port(5)},
        // The password file is only named here; readConfig reads it.
        GoodCase{"PasswordFile", "password_file: /run/credentials/x/db\n",
                 passwordFile("/run/credentials/x/db")},
        GoodCase{"EmptyPasswordFileLeavesPassword", "password_file: \"\"\npassword: p\n",
                 password("p")},
        GoodCase{"NullPasswordFileLeavesPassword", "password: p\npassword_file: ~\n",
                 password("p")},
        GoodCase{"PasswordFileByMerge", "b: &b {password_file: pw}\n<<: *b\n",
                 passwordFile("pw")}));

// A text that must be refused, with the exact error expected, since these messages are what the
// user sees.
struct BadCase {
  const char* name;
  std::string yaml;
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeBad : public testing::TestWithParam<BadCase> {};

TEST_P(DecodeBad, GivesText) {
  const BadCase& c = GetParam();
  Result<Config> result = decodeConfig(c.yaml);
  // Does not stop the test, so a wrongly accepted text still goes on to the comparison below.
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(testing_support::errorOf(result), c.error);
}

// The heading and the indent of the first error. A second error in the same text follows on its
// own line with the same two-space indent.
const std::string unmarshal = "yaml: unmarshal errors:\n  ";

// A type error does not stop decoding: later ones are collected too and listed in file order, and
// a bad value counts even if a later duplicate key replaces it. Quoted values are cut by bytes:
// ten are kept whole, while a longer one keeps seven and gets three dots, so not-a-number shows as
// not-a-n... in the message. The number 9223372036854775808 is one above the largest int64, so it
// keeps its !!int tag and still fails.
INSTANTIATE_TEST_SUITE_P(
    TypeErrors, DecodeBad,
    testing::Values(
        BadCase{"QuotedPort", "user: u\nport: \"3306\"\n",
                unmarshal + "line 2: cannot unmarshal !!str `3306` into int"},
        BadCase{"LongValueCut", "port: not-a-number\n",
                unmarshal + "line 1: cannot unmarshal !!str `not-a-n...` into int"},
        BadCase{"TenBytesKept", "port: abcdefghij\n",
                unmarshal + "line 1: cannot unmarshal !!str `abcdefghij` into int"},
        BadCase{"BoolPort", "port: on\n",
                unmarshal + "line 1: cannot unmarshal !!bool `on` into int"},
        BadCase{"TimestampPort", "port: 2024-01-01\n",
                unmarshal + "line 1: cannot unmarshal !!timestamp `2024-01-01` into int"},
        BadCase{"ExplicitStrPort", "port: !!str 3306\n",
                unmarshal + "line 1: cannot unmarshal !!str `3306` into int"},
        BadCase{"IntOverflow", "port: 9223372036854775808\n",
                unmarshal + "line 1: cannot unmarshal !!int `9223372...` into int"},
        BadCase{"FloatOutOfRange", "port: 1e19\n",
                unmarshal + "line 1: cannot unmarshal !!float `1e19` into int"},
        BadCase{"Infinity", "port: -.inf\n",
                unmarshal + "line 1: cannot unmarshal !!float `-.inf` into int"},
        BadCase{"NotANumber", "port: .NaN\n",
                unmarshal + "line 1: cannot unmarshal !!float `.NaN` into int"},
        BadCase{"SeqPort", "port: [1]\n", unmarshal + "line 1: cannot unmarshal !!seq into int"},
        BadCase{"MapText", "user:\n  name: x\n",
                unmarshal + "line 2: cannot unmarshal !!map into string"},
        BadCase{"TwoErrorsInFileOrder", "db_type: mysql\nport: abc\nquery: [1, 2]\n",
                unmarshal + "line 2: cannot unmarshal !!str `abc` into int\n" +
                    "  line 3: cannot unmarshal !!seq into string"},
        BadCase{"ErrorInOverriddenDuplicateStillReported", "port: abc\nport: 1\n",
                unmarshal + "line 1: cannot unmarshal !!str `abc` into int"},
        BadCase{"TopLevelSequence", "- port: 1\n",
                unmarshal + "line 1: cannot unmarshal !!seq into rowprobe.Config"},
        BadCase{"TopLevelScalar", "\n\nhello\n",
                unmarshal + "line 3: cannot unmarshal !!str `hello` into rowprobe.Config"},
        BadCase{"BillionLaughsEndsInTypeError",
                [] {
                  // Nine entries here and nine references on each later level make 9^40 strings if
                  // l39 were expanded in full. The case can only finish if the decoder rejects the
                  // sequence without walking its contents.
                  std::string y = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
                  for (int i = 1; i < 40; ++i) {
                    std::string prev = "*l" + std::to_string(i - 1);
                    y += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev;
                    // Eight more references after the one already written, nine in all.
                    for (int k = 0; k < 8; ++k) y += ", " + prev;
                    y += "]\n";
                  }
                  return y + "query: *l39\n";
                }(),
                unmarshal + "line 40: cannot unmarshal !!seq into string"}));

INSTANTIATE_TEST_SUITE_P(
    SyntaxErrors, DecodeBad,
    testing::Values(
        BadCase{"MappingValueInPlainScalar", "user: u\npassword: a: b\n",
                "yaml: line 2: mapping values are not allowed in this context"},
        BadCase{"StrayDedentedKey", "db_type: mysql\nuser:\n  name: x\n bad: y\n",
                "yaml: line 4: did not find expected key"},
        BadCase{"JunkAfterQuoted", "user: u\npassword: \"x\"y\n",
                "yaml: line 2: did not find expected key"},
        BadCase{"SequenceAfterMapping", "user: u\nport: 1\n- x\n",
                "yaml: line 3: did not find expected key"},
        BadCase{"BadTokenStart", "user: u\n@port: 1\n",
                "yaml: line 2: found character that cannot start any token"},
        BadCase{"KeyWithoutColon", "user: u\npassword\nport: 1\n",
                "yaml: line 2: could not find expected ':'"},
        BadCase{"UnterminatedQuote", "user: u\npassword: \"abc\nport: 1\n",
                "yaml: line 2: found unexpected end of stream"},
        BadCase{"UnclosedFlowSequence", "user: [a, b\nport: 1\n",
                "yaml: line 2: did not find expected ',' or ']'"},
        BadCase{"TabIndentation", "user: u\n\tport: 1\n",
                "yaml: line 2: found a tab character that violates indentation"},
        BadCase{"CrLfLineNumbers", "user: u\r\npassword: a: b\r\n",
                "yaml: line 2: mapping values are not allowed in this context"},
        BadCase{"InvalidUtf8", "user: u\nport: 1\npassword: \xFF\n",
                "yaml: line 3: invalid leading UTF-8 octet"},
        BadCase{"LoneCrLineNumbers", "user: u\r\rpassword: \x01\n",
                "yaml: line 3: control characters are not allowed"},
        BadCase{"Utf16LoneSurrogate",
                utf16("user: u\r\nport: 1\npassword: ", true) + std::string("\x00\xDC", 2),
                "yaml: line 3: unexpected low surrogate area"},
        BadCase{"UnknownAlias", "user: u\npassword: *nope\n",
                "yaml: line 2: unknown anchor 'nope' referenced"},
        BadCase{"AliasInsideItself", "a: &a [1, *a]\n",
                "yaml: line 1: anchor 'a' value contains itself"},
        BadCase{"MergeOfScalar", "user: u\n<<: 5\n",
                "yaml: line 2: merge value must be a mapping or a sequence of mappings"},
        // Which password was meant cannot be guessed, so both keys stop the run.
        BadCase{"PasswordAndPasswordFile", "password: p\npassword_file: /etc/pw\n",
                "config.yaml sets both password and password_file /etc/pw: keep one of the two"},
        BadCase{"EmptyPasswordAndPasswordFile", "password_file: pw\npassword: \"\"\n",
                "config.yaml sets both password and password_file pw: keep one of the two"},
        BadCase{"NullPasswordAndPasswordFile", "password:\npassword_file: pw\n",
                "config.yaml sets both password and password_file pw: keep one of the two"},
        BadCase{"MergedPasswordAndPasswordFile", "b: &b {password: p}\npassword_file: pw\n<<: *b\n",
                "config.yaml sets both password and password_file pw: keep one of the two"},
        BadCase{"PasswordFileNotText", "password_file: [a]\n",
                unmarshal + "line 1: cannot unmarshal !!seq into string"},
        BadCase{"DeepNesting", "query: " + std::string(5000, '[') + std::string(5000, ']') + "\n",
                "yaml: line 1: nesting deeper than 1000 levels"}));

// Repeated merges of the same mappings must stay linear: 2^40 paths if walked naively.
TEST(DecodeMerge, RepeatedMergeAliasesStayFast) {
  std::string y = "m0: &m0 {port: 1, user: u}\n";
  // Forty levels stay below the limit of 100 that the next test exceeds, so this chain must decode
  // and not be refused.
  for (int i = 1; i <= 40; ++i) {
    std::string prev = "*m" + std::to_string(i - 1);
    // Names the previous mapping twice, so the number of paths down to m0 doubles with each level.
    y += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: [" + prev + ", " + prev +
         "]}\n";
  }
  y += "password: p\n<<: *m40\n";
  Result<Config> result = decodeConfig(y);
  ASSERT_TRUE(result.ok()) << testing_support::errorOf(result);
  // Both values sit only in m0, so they must have come up through all the levels, next to the
  // password set directly at the top.
  EXPECT_EQ(result->Port, 1);
  EXPECT_EQ(result->User, "u");
  EXPECT_EQ(result->Password, "p");
}

TEST(DecodeMerge, OverlongMergeChainIsRefused) {
  std::string y = "m0: &m0 {port: 1}\n";
  // Each level merges the one before it once, so only the depth grows here, to 150 against the
  // limit of 100.
  for (int i = 1; i <= 150; ++i) {
    y += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: *m" + std::to_string(i - 1) +
         "}\n";
  }
  y += "<<: *m150\n";
  Result<Config> result = decodeConfig(y);
  EXPECT_FALSE(result.ok());
  // Searches for the message inside the text, so the test does not depend on the prefix or line
  // number around it.
  EXPECT_NE(testing_support::errorOf(result).find("merge keys nested deeper than 100 levels"),
            std::string::npos)
      << testing_support::errorOf(result);
}

}  // namespace
}  // namespace rowprobe
