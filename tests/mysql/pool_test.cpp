// Connection reuse and the retry rule over scripted connections.
#include <gtest/gtest.h>

#include "mysql/text/errors.h"
#include "support/scripted_db.h"

namespace {

namespace t = mysql_test;
using mysql::Kind;
using t::packet;

// Runs Db commands against a ScriptedServer whose connections replay prepared replies and record
// what was written. Each new dial takes the next entry of scripts, and feed adds replies to a
// connection that is already open. Most tests first arrange idle or failing connections, then run
// a command and check which connection carried it, how many were dialled and what was reported.
// Together they pin down the retry rule: a bad connection is replaced up to a limit, but not once
// the command has been written.
class PoolTest : public ::testing::Test {
 protected:
  // Leaves two idle connections in the pool: dialled[0] returned first, dialled[1] last.
  void twoIdle() {
    server.scripts = {t::loginBytes() + t::resultSet({"a"}, {}),
                      t::loginBytes() + t::resultSet({"a"}, {})};
    db = server.open();
    // Both results stay open at the same time, so the second query cannot reuse the first
    // connection and has to dial its own. Closing a result is what returns its connection to the
    // pool.
    auto first = db->query("SELECT a");
    auto second = db->query("SELECT a");
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE((*first)->close().ok());
    ASSERT_TRUE((*second)->close().ok());
    ASSERT_EQ(server.dialled.size(), 2u);
  }
  // Counts the diagnostics that contain the text anywhere; a line counts once however often the
  // text occurs in it.
  size_t diagCount(std::string_view text) {
    size_t n = 0;
    for (const auto& line : server.diagnostics) n += line.find(text) != std::string::npos;
    return n;
  }

  // Declared before db so that it is destroyed after it: the handle goes away while its server
  // still exists.
  t::ScriptedServer server;
  std::unique_ptr<mysql::Db> db;
};

TEST_F(PoolTest, MostRecentlyReturnedConnectionIsUsedFirstWithNothingSentBefore) {
  twoIdle();
  // Marks where the login and the earlier SELECT end, so the comparison below sees only what this
  // command wrote.
  size_t before = server.dialled[1]->written.size();
  server.dialled[1]->feed(packet(1, t::ok()));
  EXPECT_TRUE(db->execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED").ok());
  // Exactly the statement, no reset or probe ahead of it.
  EXPECT_EQ(server.dialled[1]->written.substr(before),
            t::queryPacket("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  EXPECT_EQ(server.dialled.size(), 2u);
}

TEST_F(PoolTest, TwoBrokenIdleConnectionsThenANewOne) {
  twoIdle();
  server.dialled[0]->idle = t::IdleState::Closed;
  server.dialled[1]->idle = t::IdleState::UnexpectedData;
  // Both earlier scripts are used up by now, so this one serves the third dial.
  server.scripts.push_back(t::loginBytes() + packet(1, t::ok()));
  EXPECT_TRUE(db->execute("DO 1").ok());
  ASSERT_EQ(server.dialled.size(), 3u);
  EXPECT_NE(server.dialled[2]->written.find(t::queryPacket("DO 1")), std::string::npos);
  // The most recently returned one is looked at first.
  EXPECT_EQ(server.diagnostics,
            (std::vector<std::string>{"closing bad idle connection: unexpected read from socket",
                                      "closing bad idle connection: EOF"}));
  EXPECT_TRUE(server.dialled[0]->closed);
  EXPECT_TRUE(server.dialled[1]->closed);
}

// Two dead idle connections and one new connection that never greets use up three attempts, and
// the command then fails with BadConnection.
TEST_F(PoolTest, ThreeBadConnectionsGiveBadConnection) {
  twoIdle();
  server.dialled[0]->idle = t::IdleState::Closed;
  server.dialled[1]->idle = t::IdleState::Closed;
  server.scripts.push_back("");  // closes before its greeting
  mysql::Status s = db->execute("DO 1");
  EXPECT_EQ(s.text(), mysql::detail::errors::kBadConnection);
  EXPECT_EQ(s.kind(), Kind::BadConnection);
  EXPECT_EQ(server.dialled.size(), 3u);
}

TEST_F(PoolTest, NewConnectionsThatNeverGreetAreRetriedThenGiveBadConnection) {
  server.scripts = {"", "", ""};
  db = server.open();
  auto q = db->query("SELECT 1");
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.status().text(), mysql::detail::errors::kBadConnection);
  EXPECT_EQ(server.dialled.size(), 3u);

  // The failure does not spoil the handle: the next command gets fresh attempts, loses one to a
  // silent server and succeeds on the second.
  server.scripts = {"", t::loginBytes() + packet(1, t::ok())};
  EXPECT_TRUE(db->execute("DO 1").ok());
}

TEST_F(PoolTest, CommandThatCouldNotBeSentIsRetriedOnAnotherConnection) {
  twoIdle();
  // The limit equals what has already been written, so not one byte of the command leaves and
  // repeating it elsewhere cannot run it twice.
  server.dialled[1]->writeLimit = server.dialled[1]->written.size();  // nothing more goes out
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_TRUE(db->execute("DO 1").ok());
  EXPECT_NE(server.dialled[0]->written.find(t::queryPacket("DO 1")), std::string::npos);
  // The broken connection is still reported, with the system's reason.
  EXPECT_EQ(diagCount("connection broken: broken pipe"), 1u);
}

TEST_F(PoolTest, BreakAfterTheCommandWasWrittenIsInvalidConnectionWithoutRetry) {
  server.scripts = {t::loginBytes()};  // the server vanishes after the login
  db = server.open();
  // This spare connection would answer a retry with OK. The error and the single dial below
  // therefore show that none was made: the server may already have run the statement.
  server.scripts.push_back(t::loginBytes() + packet(1, t::ok()));
  mysql::Status s = db->execute("DO 1");
  EXPECT_EQ(s.text(), mysql::detail::errors::kInvalidConnection);
  EXPECT_EQ(s.kind(), Kind::InvalidConnection);
  EXPECT_EQ(server.dialled.size(), 1u);
  EXPECT_EQ(diagCount("connection broken: unexpected EOF"), 1u);
}

// With no script left the dial itself is refused, and that error reaches the caller unchanged
// instead of becoming BadConnection.
TEST_F(PoolTest, ConnectFailureEndsAtOnceWithItsText) {
  db = server.open();
  mysql::Status s = db->execute("DO 1");
  EXPECT_EQ(s.text(), "dial tcp 127.0.0.1:3306: connect: connection refused");
  EXPECT_EQ(s.kind(), Kind::DialFailed);
}

TEST_F(PoolTest, SessionInitRunsOnEveryLaterNewConnectionBeforeTheCommand) {
  // Two OK replies are needed, one for the init statement and one for the command.
  server.scripts = {t::loginBytes() + packet(1, t::ok()) + packet(1, t::ok())};
  db = server.open();
  db->setSessionInit("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  EXPECT_TRUE(db->execute("DO 1").ok());
  const std::string& w = server.dialled[0]->written;
  size_t init = w.find(t::queryPacket("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  size_t command = w.find(t::queryPacket("DO 1"));
  ASSERT_NE(init, std::string::npos);
  ASSERT_NE(command, std::string::npos);
  EXPECT_LT(init, command);

  // Its failure fails the attempt with the server's text.
  ASSERT_TRUE(db->close().ok());
  // The only reply after the login answers the init statement, so the error text must come from
  // there and not from "DO 1".
  server.scripts = {t::loginBytes() + packet(1, t::err(1193, "HY000", "Unknown system variable"))};
  db = server.open();
  db->setSessionInit("SET SESSION nonsense = 1");
  EXPECT_EQ(db->execute("DO 1").text(), "Error 1193 (HY000): Unknown system variable");
}

TEST_F(PoolTest, AtMostTwoIdleAndCloseQuitsEach) {
  server.scripts = {t::loginBytes() + t::resultSet({"a"}, {}),
                    t::loginBytes() + t::resultSet({"a"}, {}),
                    t::loginBytes() + t::resultSet({"a"}, {})};
  db = server.open();
  // Three results open at once force three connections, one more than the pool keeps idle.
  auto a = db->query("SELECT a");
  auto b = db->query("SELECT a");
  auto c = db->query("SELECT a");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  ASSERT_TRUE((*a)->close().ok());
  ASSERT_TRUE((*b)->close().ok());
  ASSERT_TRUE((*c)->close().ok());  // a third idle one is quit at once
  // COM_QUIT is the single byte 01, sent as a new command with sequence number 0.
  const std::string quit = packet(0, "\x01");
  auto endsWithQuit = [&](size_t i) {
    const std::string& w = server.dialled[i]->written;
    // The size test comes first because the unsigned subtraction would wrap for a shorter string.
    return w.size() >= quit.size() && w.substr(w.size() - quit.size()) == quit;
  };
  EXPECT_TRUE(endsWithQuit(2));
  // The first connection is still idle here; it gets its quit only from the close below.
  EXPECT_FALSE(endsWithQuit(0));
  EXPECT_TRUE(db->close().ok());
  EXPECT_TRUE(endsWithQuit(0));
  EXPECT_TRUE(endsWithQuit(1));
  EXPECT_TRUE(server.dialled[0]->closed && server.dialled[1]->closed);
  // A closed handle refuses the command with its own error instead of dialling again.
  mysql::Status closed = db->execute("DO 1");
  EXPECT_EQ(closed.text(), mysql::detail::errors::kHandleClosed);
  EXPECT_EQ(closed.kind(), Kind::HandleClosed);
}

}  // namespace
