// Against the throwaway test server: the login methods, server errors, the data source name,
// several results, refused local files, a killed query and the session kept for the query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "mysql/client.h"
#include "mysql/diagnostics.h"
#include "support/harness.h"

namespace {

using testing_support::adminSql;
using testing_support::testServerPort;

// The port is read from the harness at each call. An empty database leaves the text ending in "/",
// which opens a session without a selected database.
std::string dsn(const std::string& user, const std::string& password,
                const std::string& database = "rowprobe_test") {
  return user + ":" + password + "@tcp(127.0.0.1:" + std::to_string(*testServerPort()) + ")/" +
         database;
}

std::unique_ptr<mysql::Db> openDb(const std::string& source) {
  std::string error;
  auto db = mysql::Db::open("mysql", source, &error);
  // Reports an unreadable source name and lets the test go on. Login problems do not appear here,
  // since the connection is made by the first statement.
  EXPECT_TRUE(db) << error;
  return db;
}

// The first column of every row, or the failure text.
std::vector<std::string> column0(mysql::Db& db, const std::string& sql) {
  std::string error;
  auto rows = db.query(sql, &error);
  // A missing result object means that the query failed, and only then is the error text looked
  // at.
  if (!rows) return {"failed: " + error};
  std::vector<std::string> out;
  // next() must come before fields(): the first call moves to the first row.
  while (rows->next()) {
    const mysql::Field& f = rows->fields()[0];
    out.push_back(f.isNull ? "NULL" : std::string(f.view()));
  }
  // next() gives false both at the end and on a failure, and the error text tells which. Rows read
  // before a failure are kept, with the failure as the last element.
  if (!rows->error().empty()) out.push_back("failed: " + rows->error());
  rows->close();
  return out;
}

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test bodies are not run after this skip, so they may use the port without checking it.
    if (!testServerPort()) GTEST_SKIP() << "no test server";
  }
};

TEST_F(Live, LoginMethods) {
  struct Case {
    std::string user, password, expect;
  } cases[] = {
      {"rp", "rp-secret", "rp@127.0.0.1"},        // mysql_native_password
      {"rp_ed", "ed-secret", "rp_ed@127.0.0.1"},  // switch to client_ed25519
      {"rp_empty", "", "rp_empty@127.0.0.1"},
  };
  for (const Case& c : cases) {
    auto db = openDb(dsn(c.user, c.password));
    // Asks the server which account it matched, so a login that ended up as another user would
    // fail.
    EXPECT_EQ(column0(*db, "SELECT CURRENT_USER()"), std::vector<std::string>{c.expect});
    db->close();
  }
}

TEST_F(Live, ServerErrorsReachTheCallerInTheirForm) {
  auto wrong = openDb(dsn("rp", "not-it"));
  std::string error;
  // The same error string is used again for the query with two statements below, which has to
  // replace this text with its own.
  EXPECT_FALSE(wrong->query("SELECT 1", &error));
  EXPECT_EQ(error,
            "Error 1045 (28000): Access denied for user 'rp'@'127.0.0.1' (using password: YES)");

  auto unknown = openDb(dsn("rp", "rp-secret", "no_such_db"));
  EXPECT_EQ(unknown->execute("DO 1"), "Error 1049 (42000): Unknown database 'no_such_db'");

  auto db = openDb(dsn("rp", "rp-secret"));
  auto rows = db->query("SELECT 1; SELECT 2", &error);
  EXPECT_FALSE(rows);
  // Only the start is compared, because the rest of a syntax error is the server's own wording.
  EXPECT_EQ(error.rfind("Error 1064 (42000): ", 0), 0u) << error;
}

TEST_F(Live, DatabaseNameWithEscapedSpaceAndNoDatabase) {
  auto spaced = openDb(dsn("rp_empty", "", "rowprobe%20test"));
  // The escape is decoded before the name reaches the server, which reports it with a plain space.
  EXPECT_EQ(column0(*spaced, "SELECT DATABASE()"), std::vector<std::string>{"rowprobe test"});
  auto none = openDb(dsn("rp", "rp-secret", ""));
  EXPECT_EQ(column0(*none, "SELECT DATABASE()"), std::vector<std::string>{"NULL"});
}

TEST_F(Live, ValuesArriveAsTheServerSentThem) {
  auto db = openDb(dsn("rp", "rp-secret"));
  std::string error;
  // Sorted by id so that the values checked below belong to a known row.
  auto rows = db->query("SELECT big, txt, blobby, nothing FROM mysql_types ORDER BY id", &error);
  ASSERT_TRUE(rows) << error;
  EXPECT_EQ(rows->columns()[0].type, 8);
  // The mask picks out a single bit, so other flags on the column do not matter.
  EXPECT_EQ(rows->columns()[0].flags & 0x20, 0x20);
  ASSERT_TRUE(rows->next());
  // The largest unsigned 64-bit value, 2^64 - 1, comes through as digits without passing through a
  // signed type.
  EXPECT_EQ(rows->fields()[0].view(), "18446744073709551615");
  EXPECT_EQ(rows->fields()[1].view(), "\xC3\xA9");
  EXPECT_EQ(rows->fields()[2].size, 300u);
  EXPECT_TRUE(rows->fields()[3].isNull);
  ASSERT_TRUE(rows->next());
  // The same column held text in the first row; here it is empty but not NULL.
  EXPECT_FALSE(rows->fields()[1].isNull);
  EXPECT_EQ(rows->fields()[1].size, 0u);
  // Larger than the receive buffer's first size.
  EXPECT_TRUE(rows->fields()[2].view() == std::string(70000, 'y'));
  EXPECT_FALSE(rows->next());
  // An empty text after next() gave false means that the rows ended normally.
  EXPECT_EQ(rows->error(), "");
}

TEST_F(Live, StoredProcedureWithTwoResults) {
  auto db = openDb(dsn("rp", "rp-secret"));
  std::string error;
  auto rows = db->query("CALL mysql_two_results()", &error);
  ASSERT_TRUE(rows) << error;
  EXPECT_EQ(rows->columns()[0].name, "first_value");
  std::vector<std::string> got;
  while (rows->next()) got.emplace_back(rows->fields()[0].view());
  // The rows of the procedure's second result do not appear among these; close() reads them away.
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rows->error(), "");
  // close() gives a false value when it has nothing to report.
  EXPECT_FALSE(rows->close());
  // The rest was drained, so the session takes the next statement.
  EXPECT_EQ(column0(*db, "SELECT 7"), std::vector<std::string>{"7"});
}

TEST_F(Live, LocalInfileIsRefusedAndNoFileIsRead) {
  // The server must allow local files, or its own refusal would hide the one under test.
  ASSERT_EQ(adminSql("SELECT @@local_infile"), "1\n");
  testing_support::TempDir dir;
  const std::string path = dir.file("data.csv");
  testing_support::writeFile(path, "secret-line\n");
  auto db = openDb(dsn("rp", "rp-secret"));
  // execute() gives the failure text or a false value on success, so ASSERT_FALSE here means that
  // the statement worked.
  ASSERT_FALSE(db->execute("TRUNCATE mysql_load"));
  EXPECT_EQ(db->execute("LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE mysql_load"),
            "local file '" + path + "' is not registered");
  // No row was loaded, and the session still answers after the refused transfer.
  EXPECT_EQ(column0(*db, "SELECT COUNT(*) FROM mysql_load"), std::vector<std::string>{"0"});
}

TEST_F(Live, QueryKilledInTheMiddleOfALargeResult) {
  auto db = openDb(dsn("rp", "rp-secret"));
  std::string error;
  auto rows = db->query(
      "SELECT seq, REPEAT('k', 200) AS pad /* live-kill */ FROM seq_1_to_20000000", &error);
  ASSERT_TRUE(rows) << error;
  // Reading a row first makes sure that the query is running and can be found in the process list.
  ASSERT_TRUE(rows->next());
  // The marker comment in the query identifies it. The lookup contains the marker as well, so it
  // excludes itself by the word PROCESSLIST.
  std::string id = adminSql(
      "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%live-kill%' AND "
      "INFO NOT LIKE '%PROCESSLIST%'");
  ASSERT_FALSE(id.empty());
  // Stops the statement but not the connection; the last check of this test depends on that.
  adminSql("KILL QUERY " + id);
  // Starts at 1 for the row already read, so a complete result would count 20000000 and fail the
  // check below.
  long fetched = 1;
  while (fetched < 20000000 && rows->next()) ++fetched;
  EXPECT_LT(fetched, 20000000);
  EXPECT_EQ(rows->error(), "Error 1317 (70100): Query execution was interrupted");
  // Calling next() again after the failure is allowed and still gives no row.
  EXPECT_FALSE(rows->next());
  EXPECT_EQ(column0(*db, "SELECT 8"), std::vector<std::string>{"8"});
}

TEST_F(Live, QueryRunsInTheSessionOfTheIsolationStatement) {
  auto db = openDb(dsn("rp", "rp-secret"));
  ASSERT_FALSE(db->execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  // The level was set for one session only, so seeing it here means that the query used the same
  // connection.
  EXPECT_EQ(column0(*db, "SELECT @@tx_isolation"), std::vector<std::string>{"READ-UNCOMMITTED"});
}

TEST_F(Live, SessionInitSurvivesAKilledIdleConnection) {
  std::vector<std::string> diag;
  // The sink is set through a free function, not on a Db, and it refers to the local diag, so it
  // must not stay in place after this test.
  mysql::setDiagnosticSink([&](std::string_view line) { diag.emplace_back(line); });
  auto db = openDb(dsn("rp", "rp-secret"));
  const std::string level = "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
  ASSERT_FALSE(db->execute(level));
  // Registers the statement for later connections; the present one received it through execute()
  // above.
  db->setSessionInit(level);
  std::string id = column0(*db, "SELECT CONNECTION_ID()").at(0);
  adminSql("KILL " + id);
  // Wait (bounded) until the server has closed it.
  for (int i = 0; i < 100; ++i) {
    // Asked over the admin side, because a query through db would itself touch the connection
    // under test. With 100 rounds of 20 ms, the pauses add up to at most two seconds.
    if (adminSql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) == "0\n") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Leaving the process list does not mean that the close has already reached this end of the
  // socket, so a little more time is given.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(column0(*db, "SELECT @@tx_isolation"), std::vector<std::string>{"READ-UNCOMMITTED"});
  // Shows that the level came from a new connection and not from the killed one.
  EXPECT_NE(column0(*db, "SELECT CONNECTION_ID()").at(0), id);
  // Removed before the assertions below, which leave the test early when they fail.
  mysql::setDiagnosticSink(nullptr);
  ASSERT_FALSE(diag.empty());
  EXPECT_NE(diag[0].find("closing bad idle connection"), std::string::npos) << diag[0];
}

TEST_F(Live, EmptyServerNameConnectsToThisMachine) {
  auto db = openDb("rp:rp-secret@tcp(:" + std::to_string(*testServerPort()) + ")/rowprobe_test");
  ASSERT_TRUE(db);
  EXPECT_EQ(column0(*db, "SELECT 1"), std::vector<std::string>{"1"});
}

TEST_F(Live, RefusedConnectionNamesTheAddress) {
  std::string error;
  auto db = mysql::Db::open("mysql", "rp:x@tcp(127.0.0.1:1)/d", &error);
  ASSERT_TRUE(db);
  // Opening succeeded although nothing answers at this port; the address appears in the first
  // statement's failure.
  EXPECT_EQ(db->execute("DO 1"), "dial tcp 127.0.0.1:1: connect: connection refused");
  db = mysql::Db::open("mysql", "rp:x@tcp([::1]:1)/d", &error);
  // An IPv6 address keeps its brackets in the message, so the port stays distinguishable from the
  // address.
  EXPECT_EQ(db->execute("DO 1"), "dial tcp [::1]:1: connect: connection refused");
}

}  // namespace
