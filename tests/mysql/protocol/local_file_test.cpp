// The refusal texts of a server's request for a local file.
#include "mysql/protocol/local_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocalFile, RefusalTexts) {
  struct Case {
    std::string name, text;
  } cases[] = {
      {"data.csv", "local file 'data.csv' is not registered"},
      {"\"\"/tmp/x.csv\"", "local file '/tmp/x.csv' is not registered"},
      {"Reader::mine", "reader 'mine' is not registered"},
      {"/srv/Reader::in", "reader 'in' is not registered"},
      {"aReader::in", "local file 'aReader::in' is not registered"},
      // Only the first "Reader::" counts, and it is looked for before quotes are stripped.
      {"a/bReader::c/Reader::d", "local file 'a/bReader::c/Reader::d' is not registered"},
      {"\"Reader::q\"", "local file 'Reader::q' is not registered"},
      {"/x/Reader::\"q\"", "reader '\"q\"' is not registered"},
      {"", "local file '' is not registered"},
  };
  for (const Case& c : cases) EXPECT_EQ(mysql::detail::localFileRefusal(c.name), c.text) << c.name;
}

}  // namespace
