// Statements and cursors over scripted connections: rows, several results, errors in the
// middle of a result, local-file requests and the query size limit.
#include <gtest/gtest.h>

#include "mysql/text/errors.h"
#include "support/scripted_db.h"

namespace {

namespace t = mysql_test;
using mysql::Kind;
using t::packet;

// Statements run through a database handle whose server side is a script of prepared packets. The
// tests look at the cursor or status, at the bytes written and at the number of dials. Connection
// reuse is shown by feeding an OK to the first connection and running DO 1: if there is still one
// dial, the earlier answer was read to its end and the connection went back to the pool. After a
// broken stream the transport must be closed instead.
constexpr uint16_t kMore = 0x000A;  // autocommit + more results

using QueryResult = mysql::Result<std::unique_ptr<mysql::Rows>>;

// The fixture owns the scripted server and the handle, and query() joins them: it puts the login
// in front of the given bytes, opens a new handle and runs the text. Opening does not dial, so the
// script is taken up by the query itself.
class Statements : public ::testing::Test {
 protected:
  QueryResult query(const std::string& afterLogin, const std::string& text = "SELECT x") {
    server.scripts.push_back(t::loginBytes() + afterLogin);
    db = server.open();
    return db->query(text);
  }
  // at() throws if that connection was never dialled, which fails the test instead of reading past
  // the vector.
  const std::string& written(size_t i = 0) { return server.dialled.at(i)->written; }

  // Declared before db because the handle's dialer keeps a pointer to this object: members are
  // destroyed in reverse order, so the handle goes first.
  t::ScriptedServer server;
  std::unique_ptr<mysql::Db> db;
};

TEST_F(Statements, RowsThenTheConnectionGoesBackToThePool) {
  QueryResult q = query(t::resultSet({"id", "name"}, {{"1", "alpha"}, {"2", std::nullopt}}));
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows& rows = **q;
  ASSERT_EQ(rows.columnCount(), 2u);
  EXPECT_EQ(rows.columns()[1].name, "name");
  ASSERT_TRUE(rows.next().row());
  EXPECT_EQ(rows.fields()[1].view(), "alpha");
  ASSERT_TRUE(rows.next().row());
  EXPECT_TRUE(rows.fields()[1].isNull);
  mysql::Fetch end = rows.next();
  EXPECT_FALSE(end.row());
  EXPECT_TRUE(end.ok()) << end.status().text();
  EXPECT_TRUE(rows.close().ok());
  // The query went out as one COM_QUERY after the handshake.
  EXPECT_NE(written().find(t::queryPacket("SELECT x")), std::string::npos);
  // The same connection serves the next statement.
  server.dialled[0]->feed(packet(1, t::ok()));
  // No second script is queued, so a new dial would be refused; success needs the pooled
  // connection. The fed OK has number 1 because each command starts its numbering again at 0.
  EXPECT_TRUE(db->execute("DO 1").ok());
  EXPECT_EQ(server.dialled.size(), 1u);
}

// Sequence numbers run through the whole answer. The OK is 1; the first result takes 2 to 7
// (column count, definition, EOF, two rows, EOF); the second, with one row, takes 8 to 12; the
// final OK is therefore 13. A changed row count shifts every number after it.
TEST_F(Statements, ResultsWithoutColumnsAreSkippedAndLaterOnesLeftForClose) {
  // OK (more follow), a result (more follow), a second result, the final OK.
  std::string answer = packet(1, t::ok(kMore)) + t::resultSet({"first"}, {{"1"}, {"2"}}, kMore, 2) +
                       t::resultSet({"second"}, {{"s"}}, kMore, 8) + packet(13, t::ok());
  QueryResult q = query(answer, "CALL p()");
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows& rows = **q;
  EXPECT_EQ(rows.columns()[0].name, "first");
  int n = 0;
  mysql::Fetch fetch = rows.next();
  // The bound of 10 keeps a cursor that fails to end from hanging the test.
  for (; fetch.row() && n < 10; fetch = rows.next()) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(fetch.ok()) << fetch.status().text();
  EXPECT_TRUE(rows.close().ok());  // drains the second result and the final OK
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_TRUE(db->execute("DO 1").ok());
  EXPECT_EQ(server.dialled.size(), 1u);
}

// Status 2 lacks the more-results bit 0x0008, so this single OK is the complete answer and nothing
// is left for the cursor to read.
TEST_F(Statements, NoResultGivesZeroColumnsAndFreesTheConnection) {
  QueryResult q = query(packet(1, t::ok(2, 5)), "UPDATE t SET a = 1");
  ASSERT_TRUE(q.ok()) << q.status().text();
  EXPECT_EQ((*q)->columnCount(), 0u);
  mysql::Fetch end = (*q)->next();
  EXPECT_FALSE(end.row());
  EXPECT_TRUE(end.ok());
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_TRUE(db->execute("DO 1").ok());  // reuses it while the cursor is still alive
  EXPECT_EQ(server.dialled.size(), 1u);
}

// An error as the first packet fails query() itself, so there is no cursor to close.
TEST_F(Statements, ServerErrorsAreReportedWithTheirCode) {
  QueryResult q = query(packet(1, t::err(1064, "42000", "syntax near 'SELECT 2'")));
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.status().text(), "Error 1064 (42000): syntax near 'SELECT 2'");
  EXPECT_EQ(q.status().kind(), Kind::ServerError);
  EXPECT_EQ(q.status().number(), 1064);
  EXPECT_EQ(q.status().sqlState(), "42000");
}

// An error packet in place of a row is a proper end of the answer: the stream stays in step, and
// the connection can be kept, unlike after the garbled rows in the next test.
TEST_F(Statements, ErrorInTheMiddleOfTheRowsEndsTheFetch) {
  std::string answer = packet(1, std::string(1, '\x01')) + packet(2, t::columnDef("n")) +
                       packet(3, t::eof()) + packet(4, t::row({"1"})) +
                       packet(5, t::err(1317, "70100", "Query execution was interrupted"));
  QueryResult q = query(answer);
  ASSERT_TRUE(q.ok());
  mysql::Rows& rows = **q;
  EXPECT_TRUE(rows.next().row());
  mysql::Fetch failed = rows.next();
  EXPECT_FALSE(failed.row());
  EXPECT_EQ(failed.status().text(), "Error 1317 (70100): Query execution was interrupted");
  EXPECT_EQ(failed.status().kind(), Kind::ServerError);
  // The cursor closed itself: later calls give the end.
  mysql::Fetch after = rows.next();
  EXPECT_FALSE(after.row());
  EXPECT_TRUE(after.ok());
  EXPECT_TRUE(rows.close().ok());
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_TRUE(db->execute("DO 1").ok());  // the session survived the error
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, BrokenOrGarbledRowsEndTheFetchAndDropTheConnection) {
  // The first tail claims five bytes and has two. The second keeps the four-byte header and one of
  // two payload bytes. The third carries number 9 where 4 is due.
  struct Case {
    std::string tail, text;
    Kind kind;
  } cases[] = {
      {packet(4,
              "\x05"
              "ab"),
       mysql::detail::errors::kMalformed, Kind::Malformed},
      {packet(4, t::row({"1"})).substr(0, 5), mysql::detail::errors::kInvalidConnection,
       Kind::InvalidConnection},
      {packet(9, t::row({"1"})), mysql::detail::errors::kSyncHigher, Kind::OutOfSync},
  };
  for (const Case& c : cases) {
    // Assigning in place keeps the object's address, which the previous handle's dialer still
    // holds, and makes dialled[0] the connection of the current case.
    server = t::ScriptedServer();
    std::string head =
        packet(1, std::string(1, '\x01')) + packet(2, t::columnDef("n")) + packet(3, t::eof());
    QueryResult q = query(head + c.tail);
    // The column part is intact, so query() succeeds and the fault shows up only in next().
    ASSERT_TRUE(q.ok()) << q.status().text();
    mysql::Fetch failed = (*q)->next();
    EXPECT_FALSE(failed.row());
    EXPECT_EQ(failed.status().text(), c.text);
    EXPECT_EQ(failed.status().kind(), c.kind) << c.text;
    // After such a fault the start of the next answer cannot be found, so the connection must not
    // be used again.
    EXPECT_TRUE(server.dialled[0]->closed) << c.text;
  }
}

TEST_F(Statements, LocalFileRequestIsRefusedWithoutReadingAFile) {
  std::string answer =
      packet(1,
             "\xFB"
             "data.csv") +
      packet(3, t::err(1083, "42000", "Field separator argument is not what is expected"));
  QueryResult q = query(answer, "LOAD DATA LOCAL INFILE 'data.csv' INTO TABLE t");
  ASSERT_FALSE(q.ok());
  // The client's own refusal is reported, not the server's error 1083 that follows it.
  EXPECT_EQ(q.status().text(), "local file 'data.csv' is not registered");
  EXPECT_EQ(q.status().kind(), Kind::LocalFileRefused);
  // The only answer to the request: an empty packet with the next sequence number.
  std::string expectedTail = std::string("\x00\x00\x00\x02", 4);
  // With fewer than four bytes the subtraction below would wrap around and substr() would throw.
  ASSERT_GE(written().size(), 4u);
  EXPECT_EQ(written().substr(written().size() - 4), expectedTail);
}

// The OK for DO 1 is already waiting behind the rows in the same script. If execute() left rows
// unread, the second statement would meet them instead of its own answer.
TEST_F(Statements, ExecuteReadsAWholeResultSet) {
  server.scripts.push_back(t::loginBytes() + t::resultSet({"a"}, {{"1"}, {"2"}}) +
                           packet(1, t::ok()));
  db = server.open();
  EXPECT_TRUE(db->execute("SELECT a FROM t").ok());
  EXPECT_TRUE(db->execute("DO 1").ok());
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, QueryOfTheMaximumSizeIsRefusedBeforeAnyConnection) {
  db = server.open();
  std::string text(mysql::detail::kMaxPacketSize, 'x');
  QueryResult q = db->query(text);
  ASSERT_FALSE(q.ok());
  // rfind() with position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(q.status().text().rfind("packet for query is too large", 0), 0u) << q.status().text();
  EXPECT_EQ(q.status().kind(), Kind::QueryTooLarge);
  EXPECT_EQ(db->execute(text).kind(), Kind::QueryTooLarge);
  // The size is checked before dialling: with no script queued, a dial would have given a
  // connection error instead.
  EXPECT_TRUE(server.dialled.empty());

  // One byte less is sent, split into packets of 16777215 bytes.
  text.pop_back();
  // Text and command byte fill five packets, numbered 0 to 4, so the server's OK has number 5.
  server.scripts.push_back(t::loginBytes() + packet(5, t::ok()));
  EXPECT_TRUE(db->execute(text).ok());
  ASSERT_EQ(server.dialled.size(), 1u);
  // The sum is the text, one command byte and five four-byte headers. It is a lower bound because
  // the handshake response was written to the same buffer.
  EXPECT_GE(written().size(), text.size() + 1 + 5 * 4);
}

}  // namespace
