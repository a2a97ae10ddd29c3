// Connection reuse and the retry rule over scripted connections.
#include <gtest/gtest.h>

#include "mysql/diagnostics.h"
#include "mysql/errors.h"
#include "scripted_db.h"

namespace {

namespace t = mysql_test;
using t::packet;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mysql::setDiagnosticSink([this](std::string_view line) { diag.emplace_back(line); });
  }
  void TearDown() override { mysql::setDiagnosticSink(nullptr); }

  // Leaves two idle connections in the pool: dialled[0] returned first, dialled[1] last.
  void twoIdle() {
    server.scripts = {t::loginBytes() + t::resultSet({"a"}, {}),
                      t::loginBytes() + t::resultSet({"a"}, {})};
    db = server.open();
    std::string error;
    auto first = db->query("SELECT a", &error);
    auto second = db->query("SELECT a", &error);
    ASSERT_TRUE(first && second) << error;
    first->close();
    second->close();
    ASSERT_EQ(server.dialled.size(), 2u);
  }
  size_t diagCount(std::string_view text) {
    size_t n = 0;
    for (const auto& line : diag) n += line.find(text) != std::string::npos;
    return n;
  }

  t::ScriptedServer server;
  std::unique_ptr<mysql::Db> db;
  std::vector<std::string> diag;
};

TEST_F(PoolTest, MostRecentlyReturnedConnectionIsUsedFirstWithNothingSentBefore) {
  twoIdle();
  size_t before = server.dialled[1]->written.size();
  server.dialled[1]->feed(packet(1, t::ok()));
  EXPECT_FALSE(db->execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  // Exactly the statement, no reset or probe ahead of it.
  EXPECT_EQ(server.dialled[1]->written.substr(before),
            t::queryPacket("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  EXPECT_EQ(server.dialled.size(), 2u);
}

TEST_F(PoolTest, TwoBrokenIdleConnectionsThenANewOne) {
  twoIdle();
  server.dialled[0]->idle = mysql::IdleState::Closed;
  server.dialled[1]->idle = mysql::IdleState::UnexpectedData;
  server.scripts.push_back(t::loginBytes() + packet(1, t::ok()));
  EXPECT_FALSE(db->execute("DO 1"));
  ASSERT_EQ(server.dialled.size(), 3u);
  EXPECT_NE(server.dialled[2]->written.find(t::queryPacket("DO 1")), std::string::npos);
  EXPECT_EQ(diagCount("closing bad idle connection"), 2u);
  EXPECT_TRUE(server.dialled[0]->closed);
  EXPECT_TRUE(server.dialled[1]->closed);
}

TEST_F(PoolTest, ThreeBadConnectionsGiveBadConnection) {
  twoIdle();
  server.dialled[0]->idle = mysql::IdleState::Closed;
  server.dialled[1]->idle = mysql::IdleState::Closed;
  server.scripts.push_back("");  // closes before its greeting
  EXPECT_EQ(db->execute("DO 1"), mysql::errors::kBadConnection);
  EXPECT_EQ(server.dialled.size(), 3u);
}

TEST_F(PoolTest, NewConnectionsThatNeverGreetAreRetriedThenGiveBadConnection) {
  server.scripts = {"", "", ""};
  db = server.open();
  std::string error;
  EXPECT_FALSE(db->query("SELECT 1", &error));
  EXPECT_EQ(error, mysql::errors::kBadConnection);
  EXPECT_EQ(server.dialled.size(), 3u);

  server.scripts = {"", t::loginBytes() + packet(1, t::ok())};
  EXPECT_FALSE(db->execute("DO 1"));
}

TEST_F(PoolTest, CommandThatCouldNotBeSentIsRetriedOnAnotherConnection) {
  twoIdle();
  server.dialled[1]->writeLimit = server.dialled[1]->written.size();  // nothing more goes out
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_FALSE(db->execute("DO 1"));
  EXPECT_NE(server.dialled[0]->written.find(t::queryPacket("DO 1")), std::string::npos);
  // The broken connection is still reported, with the system's reason.
  EXPECT_EQ(diagCount("connection broken: broken pipe"), 1u);
}

TEST_F(PoolTest, BreakAfterTheCommandWasWrittenIsInvalidConnectionWithoutRetry) {
  server.scripts = {t::loginBytes()};  // the server vanishes after the login
  db = server.open();
  server.scripts.push_back(t::loginBytes() + packet(1, t::ok()));
  EXPECT_EQ(db->execute("DO 1"), mysql::errors::kInvalidConnection);
  EXPECT_EQ(server.dialled.size(), 1u);
  EXPECT_EQ(diagCount("connection broken: unexpected EOF"), 1u);
}

TEST_F(PoolTest, ConnectFailureEndsAtOnceWithItsText) {
  db = server.open();
  EXPECT_EQ(db->execute("DO 1"), "dial tcp 127.0.0.1:3306: connect: connection refused");
}

TEST_F(PoolTest, SessionInitRunsOnEveryLaterNewConnectionBeforeTheCommand) {
  server.scripts = {t::loginBytes() + packet(1, t::ok()) + packet(1, t::ok())};
  db = server.open();
  db->setSessionInit("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  EXPECT_FALSE(db->execute("DO 1"));
  const std::string& w = server.dialled[0]->written;
  size_t init = w.find(t::queryPacket("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
  size_t command = w.find(t::queryPacket("DO 1"));
  ASSERT_NE(init, std::string::npos);
  ASSERT_NE(command, std::string::npos);
  EXPECT_LT(init, command);

  // Its failure fails the attempt with the server's text.
  db->close();
  server.scripts = {t::loginBytes() + packet(1, t::err(1193, "HY000", "Unknown system variable"))};
  db = server.open();
  db->setSessionInit("SET SESSION nonsense = 1");
  EXPECT_EQ(db->execute("DO 1"), "Error 1193 (HY000): Unknown system variable");
}

TEST_F(PoolTest, AtMostTwoIdleAndCloseQuitsEach) {
  server.scripts = {t::loginBytes() + t::resultSet({"a"}, {}),
                    t::loginBytes() + t::resultSet({"a"}, {}),
                    t::loginBytes() + t::resultSet({"a"}, {})};
  db = server.open();
  std::string error;
  auto a = db->query("SELECT a", &error);
  auto b = db->query("SELECT a", &error);
  auto c = db->query("SELECT a", &error);
  ASSERT_TRUE(a && b && c);
  a->close();
  b->close();
  c->close();  // a third idle one is quit at once
  const std::string quit = packet(0, "\x01");
  auto endsWithQuit = [&](size_t i) {
    const std::string& w = server.dialled[i]->written;
    return w.size() >= quit.size() && w.substr(w.size() - quit.size()) == quit;
  };
  EXPECT_TRUE(endsWithQuit(2));
  EXPECT_FALSE(endsWithQuit(0));
  EXPECT_FALSE(db->close());
  EXPECT_TRUE(endsWithQuit(0));
  EXPECT_TRUE(endsWithQuit(1));
  EXPECT_TRUE(server.dialled[0]->closed && server.dialled[1]->closed);
  EXPECT_EQ(db->execute("DO 1"), mysql::errors::kHandleClosed);
}

}  // namespace
