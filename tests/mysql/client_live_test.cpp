// Against the throwaway test server: the login methods, server errors, the data source name,
// several results, refused local files, a killed query and the session kept for the query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "mysql/client.h"
#include "support/harness.h"

namespace {

using testing_support::adminSql;
using testing_support::testServerPort;

// The parts are joined as given, with no escaping, so a caller passes a database name already
// percent-encoded, as in "rowprobe%20test". Needs a running test server: the port is dereferenced
// unchecked, which the fixture's skip covers.
std::string dsn(const std::string& user, const std::string& password,
                const std::string& database = "rowprobe_test") {
  return user + ":" + password + "@tcp(127.0.0.1:" + std::to_string(*testServerPort()) + ")/" +
         database;
}

// A failed open is recorded as a test failure and gives nullptr. Success shows just that the
// source name could be read; a wrong password or unknown database appears at the first statement.
std::unique_ptr<mysql::Db> openDb(const std::string& source, mysql::ClientSetup setup = {}) {
  auto db = mysql::Db::open("mysql", source, std::move(setup));
  EXPECT_TRUE(db.ok()) << db.status().text();
  return db.ok() ? std::move(db).value() : nullptr;
}

// Whether one of this process's TCP sockets to the server has seen the server close its end
// (CLOSE_WAIT in /proc/net/tcp): what an idle connection's check then finds.
bool serverClosedOurConnection(int serverPort) {
  // Inode numbers of this process's sockets. The kernel's TCP table also lists connections of
  // other processes, and the inode is what tells them apart.
  std::set<std::string> ours;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error_code form does not throw when a descriptor's link cannot be read; that entry is
    // skipped.
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    // The prefix is 8 characters and the closing bracket one more: "socket:[12345]" has 14, so
    // substr(8, 5) leaves "12345".
    if (!ec && target.rfind("socket:[", 0) == 0) ours.insert(target.substr(8, target.size() - 9));
  }
  char remotePort[8];
  // The table writes ports as four upper-case hex digits, so 3306 becomes ":0CEA".
  std::snprintf(remotePort, sizeof remotePort, ":%04X", serverPort);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // Pairs joined by a colon, such as the two queue sizes, count as one word here, which makes
    // the inode the tenth.
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const bool toServer = remote.size() > 5 && remote.substr(remote.size() - 5) == remotePort;
    // State 08 is CLOSE_WAIT: the peer has closed and this end has not yet.
    if (toServer && state == "08" && ours.count(inode)) return true;
  }
  return false;
}

// The first column of every row, or the failure text.
std::vector<std::string> column0(mysql::Db& db, const std::string& sql) {
  auto rows = db.query(sql);
  // Returning the failure as an element makes a comparison with the expected rows print the
  // server's message.
  if (!rows.ok()) return {"failed: " + rows.status().text()};
  std::vector<std::string> out;
  mysql::Fetch fetch = (*rows)->next();
  for (; fetch.row(); fetch = (*rows)->next()) {
    const mysql::Field& f = (*rows)->fields()[0];
    // The value is copied out before the next fetch, and SQL NULL becomes the text "NULL", so a
    // column holding that very text would look the same.
    out.push_back(f.isNull ? "NULL" : std::string(f.view()));
  }
  // The loop ends on a fetch without a row, which is either the regular end or a failure. A
  // failure adds one element after the rows already read, so a result cut short does not pass as a
  // complete one.
  if (!fetch.ok()) out.push_back("failed: " + fetch.status().text());
  (void)(*rows)->close();
  return out;
}

// The text of a failed statement, or "ok".
std::string executed(mysql::Db& db, const std::string& sql) {
  mysql::Status s = db.execute(sql);
  return s.ok() ? "ok" : s.text();
}

// Every row is fetched until the end, or at most limit of them; the failure text or "".
struct Drained {
  // Counts the rows that drain itself fetched; rows the caller took earlier are not included.
  long rows = 0;
  std::string failure;
};
Drained drain(mysql::Rows& rows, long limit) {
  Drained d;
  // Reaching the limit leaves failure empty, just as a regular end does, so a caller that expects
  // an error must check the text as well as the count.
  while (d.rows < limit) {
    mysql::Fetch fetch = rows.next();
    if (!fetch.row()) {
      d.failure = fetch.status().text();
      break;
    }
    ++d.rows;
  }
  return d;
}

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies can dereference the port.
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
    // CURRENT_USER() is the account the server matched, so this shows which login was accepted and
    // not merely that one was.
    EXPECT_EQ(column0(*db, "SELECT CURRENT_USER()"), std::vector<std::string>{c.expect});
    EXPECT_TRUE(db->close().ok());
  }
}

TEST_F(Live, ServerErrorsReachTheCallerInTheirForm) {
  // Opening does not connect, so the refusal arrives with the first query.
  auto wrong = openDb(dsn("rp", "not-it"));
  auto denied = wrong->query("SELECT 1");
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.status().text(),
            "Error 1045 (28000): Access denied for user 'rp'@'127.0.0.1' (using password: YES)");
  // The number and SQL state can be read on their own, without taking the text apart.
  EXPECT_EQ(denied.status().number(), 1045);
  EXPECT_EQ(denied.status().sqlState(), "28000");
  // A signature made with the wrong password is the server's refusal, not the client's.
  auto wrongEd = openDb(dsn("rp_ed", "wrong"));
  // rfind with position 0 can match only at the start: 0 means the text begins with this prefix,
  // and anything else gives npos.
  EXPECT_EQ(
      executed(*wrongEd, "DO 1").rfind("Error 1045 (28000): Access denied for user 'rp_ed'", 0),
      0u);

  auto unknown = openDb(dsn("rp", "rp-secret", "no_such_db"));
  EXPECT_EQ(executed(*unknown, "DO 1"), "Error 1049 (42000): Unknown database 'no_such_db'");

  auto db = openDb(dsn("rp", "rp-secret"));
  // Both statements reach the server as one text, which it rejects as a syntax error; the first is
  // not run on its own.
  auto rows = db->query("SELECT 1; SELECT 2");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.status().text().rfind("Error 1064 (42000): ", 0), 0u) << rows.status().text();
}

TEST_F(Live, DatabaseNameWithEscapedSpaceAndNoDatabase) {
  auto spaced = openDb(dsn("rp_empty", "", "rowprobe%20test"));
  EXPECT_EQ(column0(*spaced, "SELECT DATABASE()"), std::vector<std::string>{"rowprobe test"});
  auto none = openDb(dsn("rp", "rp-secret", ""));
  // DATABASE() is SQL NULL when the session has no database selected, which column0 turns into
  // this text.
  EXPECT_EQ(column0(*none, "SELECT DATABASE()"), std::vector<std::string>{"NULL"});
}

TEST_F(Live, ValuesArriveAsTheServerSentThem) {
  auto db = openDb(dsn("rp", "rp-secret"));
  // The order matters, since the checks below expect particular values in the first and the second
  // row.
  auto q = db->query("SELECT big, txt, blobby, nothing FROM mysql_types ORDER BY id");
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows& rows = **q;
  EXPECT_EQ(rows.columns()[0].type, mysql::ColumnType::LongLong);
  EXPECT_TRUE(rows.columns()[0].isUnsigned());
  ASSERT_TRUE(rows.next().row());
  // This is 2^64 - 1, beyond a signed 64-bit integer, so it must stay text or be read as unsigned.
  EXPECT_EQ(rows.fields()[0].view(), "18446744073709551615");
  EXPECT_EQ(rows.fields()[1].view(), "\xC3\xA9");
  EXPECT_EQ(rows.fields()[2].size, 300u);
  EXPECT_TRUE(rows.fields()[3].isNull);
  ASSERT_TRUE(rows.next().row());
  // An empty string and NULL both have nothing to show; isNull is what keeps them apart.
  EXPECT_FALSE(rows.fields()[1].isNull);
  EXPECT_EQ(rows.fields()[1].size, 0u);
  // Larger than the receive buffer's first size.
  EXPECT_TRUE(rows.fields()[2].view() == std::string(70000, 'y'));
  // The end of the rows is a fetch with no row and an ok status, unlike a failure.
  mysql::Fetch end = rows.next();
  EXPECT_FALSE(end.row());
  EXPECT_TRUE(end.ok()) << end.status().text();
}

TEST_F(Live, StoredProcedureWithTwoResults) {
  auto db = openDb(dsn("rp", "rp-secret"));
  auto q = db->query("CALL mysql_two_results()");
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows& rows = **q;
  EXPECT_EQ(rows.columns()[0].name, "first_value");
  std::vector<std::string> got;
  mysql::Fetch fetch = rows.next();
  // The cap of 10 ends the loop even if the rows never did.
  for (; fetch.row() && got.size() < 10; fetch = rows.next()) {
    got.emplace_back(rows.fields()[0].view());
  }
  // Just the first result's rows come through next(); the second result is left for close() to
  // read away.
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(fetch.ok()) << fetch.status().text();
  EXPECT_TRUE(rows.close().ok());
  // The rest was drained, so the session takes the next statement.
  EXPECT_EQ(column0(*db, "SELECT 7"), std::vector<std::string>{"7"});
}

TEST_F(Live, LocalInfileIsRefusedAndNoFileIsRead) {
  // With the server's setting off, the server itself would refuse the statement and the client's
  // own refusal would go untested.
  ASSERT_EQ(adminSql("SELECT @@local_infile"), "1\n");
  testing_support::TempDir dir;
  const std::string path = dir.file("data.csv");
  // The file exists, so the refusal below cannot come from a missing file.
  testing_support::writeFile(path, "secret-line\n");
  auto db = openDb(dsn("rp", "rp-secret"));
  ASSERT_EQ(executed(*db, "TRUNCATE mysql_load"), "ok");
  EXPECT_EQ(executed(*db, "LOAD DATA LOCAL INFILE '" + path + "' INTO TABLE mysql_load"),
            "local file '" + path + "' is not registered");
  // Runs on the same Db, so it also shows that the session is usable after the refusal.
  EXPECT_EQ(column0(*db, "SELECT COUNT(*) FROM mysql_load"), std::vector<std::string>{"0"});
}

TEST_F(Live, QueryKilledInTheMiddleOfALargeResult) {
  auto db = openDb(dsn("rp", "rp-secret"));
  // The SQL comment is a marker for finding this query in the process list. The padding alone is 4
  // billion bytes, far more than socket buffers hold, so the server is still sending when the kill
  // arrives.
  auto q = db->query("SELECT seq, REPEAT('k', 200) AS pad /* live-kill */ FROM seq_1_to_20000000");
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows& rows = **q;
  ASSERT_TRUE(rows.next().row());
  // The lookup's own text contains the marker too, so the second condition leaves it out.
  std::string id = adminSql(
      "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%live-kill%' AND "
      "INFO NOT LIKE '%PROCESSLIST%'");
  ASSERT_FALSE(id.empty());
  // KILL QUERY ends the statement and keeps the connection, which is why the same session can
  // answer SELECT 8 below.
  adminSql("KILL QUERY " + id);
  // One row was taken already. An uninterrupted result would give 19999999 here, 20000000 with
  // that row, and fail the check below.
  Drained rest = drain(rows, 20000000 - 1);
  EXPECT_LT(rest.rows + 1, 20000000);
  EXPECT_EQ(rest.failure, "Error 1317 (70100): Query execution was interrupted");
  // The failure is reported once; a further fetch finds no row and no error.
  mysql::Fetch after = rows.next();
  EXPECT_FALSE(after.row());
  EXPECT_TRUE(after.ok());
  EXPECT_EQ(column0(*db, "SELECT 8"), std::vector<std::string>{"8"});
}

TEST_F(Live, QueryRunsInTheSessionOfTheIsolationStatement) {
  auto db = openDb(dsn("rp", "rp-secret"));
  // A SESSION setting belongs to one connection, so the next query sees it only if it runs on that
  // same connection.
  ASSERT_EQ(executed(*db, "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"), "ok");
  EXPECT_EQ(column0(*db, "SELECT @@tx_isolation"), std::vector<std::string>{"READ-UNCOMMITTED"});
}

TEST_F(Live, SessionInitSurvivesAKilledIdleConnection) {
  std::vector<std::string> diag;
  // The callback refers to diag, which is declared first and therefore outlives db.
  auto db = openDb(dsn("rp", "rp-secret"),
                   {[&](std::string_view text) { diag.emplace_back(text); }, "rowprobe-test"});
  const std::string level = "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
  ASSERT_EQ(executed(*db, level), "ok");
  // The level was already set by hand on this connection; registering it here is for the
  // connection that replaces it.
  db->setSessionInit(level);
  std::string id = column0(*db, "SELECT CONNECTION_ID()").at(0);
  // Without QUERY, KILL ends the whole connection.
  adminSql("KILL " + id);
  // Wait (bounded, generously) until the server's close has reached this end of the socket.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // If the next query ran before the close arrived here, the idle check would find nothing wrong
  // and the replacement would not be exercised.
  while (!serverClosedOurConnection(*testServerPort()) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(serverClosedOurConnection(*testServerPort())) << "the server never closed it";
  EXPECT_EQ(column0(*db, "SELECT @@tx_isolation"), std::vector<std::string>{"READ-UNCOMMITTED"});
  // A new id proves that the connection was replaced; without that, the level above could simply
  // be the old session's.
  EXPECT_NE(column0(*db, "SELECT CONNECTION_ID()").at(0), id);
  ASSERT_FALSE(diag.empty());
  EXPECT_EQ(diag[0].rfind("closing bad idle connection: ", 0), 0u) << diag[0];
}

TEST_F(Live, EmptyServerNameConnectsToThisMachine) {
  auto db = openDb("rp:rp-secret@tcp(:" + std::to_string(*testServerPort()) + ")/rowprobe_test");
  ASSERT_TRUE(db);
  EXPECT_EQ(column0(*db, "SELECT 1"), std::vector<std::string>{"1"});
}

TEST_F(Live, RefusedConnectionNamesTheAddress) {
  auto db = openDb("rp:x@tcp(127.0.0.1:1)/d");
  ASSERT_TRUE(db);
  // The dial happens at the first statement, so open succeeds and the refusal appears here.
  EXPECT_EQ(executed(*db, "DO 1"), "dial tcp 127.0.0.1:1: connect: connection refused");
  db = openDb("rp:x@tcp([::1]:1)/d");
  ASSERT_TRUE(db);
  EXPECT_EQ(executed(*db, "DO 1"), "dial tcp [::1]:1: connect: connection refused");
}

}  // namespace
