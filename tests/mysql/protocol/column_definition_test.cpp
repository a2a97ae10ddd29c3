// One column definition: name, type and flags, and definitions cut short.
#include "mysql/protocol/column_definition.h"

#include <gtest/gtest.h>

#include <string>

#include "mysql/text/errors.h"
#include "support/server_script.h"

namespace {

namespace t = mysql_test;

// Builds a definition with the script helper, parses it and compares the name, type code 8
// (LongLong) and flag 0x20, which isUnsigned() reads. The same bytes are then cut short, and each
// prefix must fail.
TEST(ColumnDefinition, ReadsNameTypeFlagsAndRejectsShortOnes) {
  mysql::Result<mysql::ColumnInfo> c =
      mysql::detail::parseColumnDefinition(t::columnDef("total", 8, 0x20));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->name, "total");
  EXPECT_EQ(c->type, mysql::ColumnType::LongLong);
  EXPECT_EQ(c->flags, 0x20);
  EXPECT_TRUE(c->isUnsigned());
  std::string def = t::columnDef("total", 8, 0x20);
  // The prefixes are an empty payload, one of three bytes and one lacking the last seven.
  for (size_t cut : {size_t{0}, size_t{3}, def.size() - 7}) {
    c = mysql::detail::parseColumnDefinition(def.substr(0, cut));
    ASSERT_FALSE(c.ok()) << cut;
    EXPECT_EQ(c.status().text(), mysql::detail::errors::kMalformed) << cut;
  }
}

}  // namespace
