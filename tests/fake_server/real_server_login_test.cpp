// Each password proof accepted by the real test server, through the whole client.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mysql/client.h"
#include "support/harness.h"

namespace {

TEST(RealServerLogin, EachAccountLogsInAndSeesItself) {
  auto port = testing_support::testServerPort();
  if (!port) GTEST_SKIP() << "no test server";
  struct Case {
    std::string user, password, expected;
  } cases[] = {
      {"rp_ed", "ed-secret", "rp_ed@"},
      {"rp", "rp-secret", "rp@127.0.0.1"},
      {"rp_empty", "", "rp_empty@"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto db = mysql::Db::open(
        "mysql",
        c.user + ":" + c.password + "@tcp(127.0.0.1:" + std::to_string(*port) + ")/rowprobe_test",
        &error);
    ASSERT_TRUE(db) << error;
    auto rows = db->query("SELECT CURRENT_USER()", &error);
    ASSERT_TRUE(rows) << c.user << ": " << error;
    ASSERT_TRUE(rows->next()) << rows->error();
    EXPECT_EQ(std::string(rows->fields()[0].view()).rfind(c.expected, 0), 0u)
        << rows->fields()[0].view();
    rows->close();
    db->close();
  }
}

TEST(RealServerLogin, WrongEd25519PasswordIsDenied) {
  auto port = testing_support::testServerPort();
  if (!port) GTEST_SKIP() << "no test server";
  std::string error;
  auto db = mysql::Db::open(
      "mysql", "rp_ed:wrong@tcp(127.0.0.1:" + std::to_string(*port) + ")/rowprobe_test", &error);
  ASSERT_TRUE(db) << error;
  auto rows = db->query("SELECT 1", &error);
  EXPECT_FALSE(rows);
  EXPECT_EQ(error.rfind("Error 1045 (28000): Access denied for user 'rp_ed'", 0), 0u) << error;
}

}  // namespace
