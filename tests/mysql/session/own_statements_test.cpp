// The statements the client sends on its own, over scripted connections: the server-side limit
// of max-statement-time on every new connection (MariaDB's or MySQL's form, from the
// greeting), and the KILL QUERY on a second connection after a time-out, with its one line.
#include "mysql/session/own_statements.h"

#include <gtest/gtest.h>

#include "support/scripted_db.h"

namespace {

namespace t = mysql_test;
using namespace std::chrono_literals;
using t::packet;

const std::string kQuit = packet(0, std::string(1, '\x01'));

// The login of a server whose greeting names MariaDB.
std::string mariaDbLogin() {
  return packet(0, t::greeting("mysql_native_password", t::serverCaps(), 10, t::kScramble,
                               "5.5.5-10.11.6-MariaDB-0+deb12u1")) +
         packet(2, t::ok());
}

// The commands a connection sent after its login: everything written after the handshake
// response, cut into packets.
std::vector<std::string> commandsOf(const t::MemoryTransport& m) {
  std::vector<std::string> out;
  const std::string& w = m.written;
  size_t at = 0;
  bool first = true;
  while (at + 4 <= w.size()) {
    size_t len = static_cast<uint8_t>(w[at]) | static_cast<uint8_t>(w[at + 1]) << 8 |
                 static_cast<uint8_t>(w[at + 2]) << 16;
    if (!first) out.push_back(w.substr(at + 4, len));
    first = false;
    at += 4 + len;
  }
  return out;
}

TEST(StatementLimit, EachNewConnectionAsksTheServerFirst) {
  EXPECT_EQ(mysql::detail::statementLimit(true, 1500ms), "SET SESSION max_statement_time=1.5");
  EXPECT_EQ(mysql::detail::statementLimit(false, 1500ms), "SET SESSION max_execution_time=1500");

  t::ScriptedServer server;
  server.options.maxStatementTime = 2s;
  server.scripts = {mariaDbLogin() + packet(1, t::ok()) + packet(1, t::ok()),
                    t::loginBytes() + packet(1, t::ok()) + packet(1, t::ok()) + packet(1, t::ok())};
  auto db = server.open();
  ASSERT_TRUE(db->execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED").ok());
  db->setSessionInit("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  EXPECT_EQ(
      commandsOf(*server.dialled[0]),
      (std::vector<std::string>{"\x03SET SESSION max_statement_time=2",
                                "\x03SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"}));
  // A retry's connection (the first broke while idle) sets the limit before the session's
  // own setting; its greeting names MySQL.
  server.dialled[0]->idle = t::IdleState::Closed;
  server.dialled[0]->closed = false;
  ASSERT_TRUE(db->execute("DO 1").ok());
  ASSERT_EQ(server.dialled.size(), 2u);
  EXPECT_EQ(
      commandsOf(*server.dialled[1]),
      (std::vector<std::string>{"\x03SET SESSION max_execution_time=2000",
                                "\x03SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
                                "\x03"
                                "DO 1"}));

  // Refused by the server: the login fails with the server's own text.
  server.scripts = {
      t::loginBytes() +
      packet(1, t::err(1193, "HY000", "Unknown system variable 'max_execution_time'"))};
  db = server.open();
  EXPECT_EQ(db->execute("DO 1").text(),
            "Error 1193 (HY000): Unknown system variable 'max_execution_time'");
}

// A handle whose first connection is idle in the pool, logged in (server id 42), and whose
// next wait for an answer times out after the given server bytes.
struct TimingOut {
  t::ScriptedServer server;
  std::unique_ptr<mysql::Db> db;
  const std::string timeout = "read tcp 127.0.0.1:3306: i/o timeout (read-timeout=1s)";

  explicit TimingOut(std::string secondConnection, const std::string& answered = "") {
    server.scripts = {t::loginBytes() + packet(1, t::ok())};
    if (!secondConnection.empty()) server.scripts.push_back(std::move(secondConnection));
    db = server.open();
    EXPECT_TRUE(db->execute("DO 1").ok());
    server.dialled[0]->feed(answered);
    server.dialled[0]->readError = timeout;
    server.dialled[0]->readErrorKind = mysql::Kind::Timeout;
  }
};

TEST(KillQuery, ATimeOutInTheAnswerStopsTheStatementOnASecondConnection) {
  TimingOut run(t::loginBytes() + packet(1, t::ok()));
  auto q = run.db->query("SELECT SLEEP(30)");
  ASSERT_FALSE(q.ok());
  // The caller sees the time-out, unchanged.
  EXPECT_EQ(q.status().kind(), mysql::Kind::Timeout);
  EXPECT_EQ(q.status().text(), run.timeout);
  ASSERT_EQ(run.server.dialled.size(), 2u);
  // The second connection logged in, sent the kill and quit: nothing else.
  EXPECT_EQ(commandsOf(*run.server.dialled[1]),
            (std::vector<std::string>{"\x03KILL QUERY 42", "\x01"}));
  EXPECT_EQ(run.server.diagnostics,
            std::vector<std::string>{"KILL QUERY 42 sent on a second connection"});
}

// During the rows, the kill waits for close(), so that the caller's measurement of the rows
// ends with the time-out and does not hold the second connection.
TEST(KillQuery, DuringTheRowsItWaitsForClose) {
  const std::string head = packet(1, std::string(1, '\x01')) + packet(2, t::columnDef("a")) +
                           packet(3, t::eof()) + packet(4, t::row({"1"}));
  TimingOut run(t::loginBytes() + packet(1, t::ok()), head);
  auto q = run.db->query("SELECT a FROM big");
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows& rows = **q;
  EXPECT_TRUE(rows.next().row());
  mysql::Fetch stopped = rows.next();
  EXPECT_EQ(stopped.status().text(), run.timeout);
  EXPECT_EQ(run.server.dialled.size(), 1u);
  EXPECT_TRUE(rows.close().ok());
  ASSERT_EQ(run.server.dialled.size(), 2u);
  EXPECT_EQ(commandsOf(*run.server.dialled[1]),
            (std::vector<std::string>{"\x03KILL QUERY 42", "\x01"}));
  // Once only.
  EXPECT_TRUE(rows.close().ok());
  EXPECT_EQ(run.server.dialled.size(), 2u);
}

// Closing the cursor early reads out the rest; when that wait times out, the statement is
// stopped the same way.
TEST(KillQuery, ATimeOutWhileClosingTheCursorStopsTheStatement) {
  const std::string head = packet(1, std::string(1, '\x01')) + packet(2, t::columnDef("a")) +
                           packet(3, t::eof()) + packet(4, t::row({"1"}));
  TimingOut run(t::loginBytes() + packet(1, t::ok()), head);
  auto q = run.db->query("SELECT a FROM big");
  ASSERT_TRUE(q.ok()) << q.status().text();
  EXPECT_TRUE((*q)->next().row());
  EXPECT_EQ((*q)->close().text(), run.timeout);
  ASSERT_EQ(run.server.dialled.size(), 2u);
  EXPECT_EQ(run.server.diagnostics,
            std::vector<std::string>{"KILL QUERY 42 sent on a second connection"});
}

// A kill that fails only says so in its line; the caller's failure stays the time-out.
TEST(KillQuery, ItsFailureIsOneLineAndNothingElse) {
  const struct {
    const char* name;
    std::string second;  // the second connection's server bytes; empty: it cannot connect
    std::string line;
  } cases[] = {
      {"refused", t::loginBytes() + packet(1, t::err(1094, "HY000", "Unknown thread id: 42")),
       "KILL QUERY 42 refused: Error 1094 (HY000): Unknown thread id: 42"},
      {"cannot connect", "",
       "KILL QUERY 42 not sent: dial tcp 127.0.0.1:3306: connect: connection refused"},
      {"broken after the login", t::loginBytes(),
       "KILL QUERY 42 not sent: invalid connection (connection broken: unexpected EOF)"},
      {"login denied",
       packet(0, t::greeting()) + packet(2, t::err(1045, "28000", "Access denied for user 'rp'")),
       "KILL QUERY 42 not sent: Error 1045 (28000): Access denied for user 'rp'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimingOut run(c.second);
    mysql::Status s = run.db->execute("UPDATE t SET a = SLEEP(30)");
    EXPECT_EQ(s.text(), run.timeout);
    EXPECT_EQ(run.server.diagnostics, std::vector<std::string>{c.line});
  }
}

// Only a time-out after the login leaves a statement running: a broken connection, or a
// time-out while logging in, opens no second connection.
TEST(KillQuery, NothingWithoutATimeOutInAStatement) {
  TimingOut run(t::loginBytes() + packet(1, t::ok()));
  run.server.dialled[0]->readErrorKind = mysql::Kind::InvalidConnection;
  EXPECT_EQ(run.db->execute("DO 1").text(), "invalid connection");
  EXPECT_EQ(run.server.dialled.size(), 1u);

  t::ScriptedServer server;
  server.scripts = {packet(0, t::greeting())};  // no answer to the login
  auto db = server.open();
  mysql::Result<std::unique_ptr<mysql::Rows>> q = db->query("SELECT 1");
  EXPECT_FALSE(q.ok());
  EXPECT_EQ(server.dialled.size(), 1u);
  EXPECT_EQ(mysql::detail::killStatement(7), "KILL QUERY 7");
}

}  // namespace
