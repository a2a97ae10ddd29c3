// Each password proof accepted by the real test server, through the whole client.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mysql/client.h"
#include "support/harness.h"

namespace {

// Logs in to the real test server over TCP and checks either the identity it reports or its
// refusal. The harness supplies the port, and with none the test is skipped. Opening the client
// and running one query are asserted in turn, with the status text printed when a step fails.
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
    auto db = mysql::Db::open("mysql", c.user + ":" + c.password + "@tcp(127.0.0.1:" +
                                           std::to_string(*port) + ")/rowprobe_test");
    ASSERT_TRUE(db.ok()) << db.status().text();
    auto rows = (*db)->query("SELECT CURRENT_USER()");
    ASSERT_TRUE(rows.ok()) << c.user << ": " << rows.status().text();
    mysql::Fetch fetch = (*rows)->next();
    ASSERT_TRUE(fetch.row()) << fetch.status().text();
    EXPECT_EQ(std::string((*rows)->fields()[0].view()).rfind(c.expected, 0), 0u)
        << (*rows)->fields()[0].view();
    EXPECT_TRUE((*rows)->close().ok());
    EXPECT_TRUE((*db)->close().ok());
  }
}

TEST(RealServerLogin, WrongEd25519PasswordIsDenied) {
  auto port = testing_support::testServerPort();
  if (!port) GTEST_SKIP() << "no test server";
  auto db = mysql::Db::open(
      "mysql", "rp_ed:wrong@tcp(127.0.0.1:" + std::to_string(*port) + ")/rowprobe_test");
  // Opening is expected to succeed even with a wrong password; the refusal has to surface at the
  // first query.
  ASSERT_TRUE(db.ok()) << db.status().text();
  auto rows = (*db)->query("SELECT 1");
  ASSERT_FALSE(rows.ok());
  const std::string& error = rows.status().text();
  EXPECT_EQ(error.rfind("Error 1045 (28000): Access denied for user 'rp_ed'", 0), 0u) << error;
}

}  // namespace
