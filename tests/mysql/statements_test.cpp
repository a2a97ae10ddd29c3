// Statements and cursors over scripted connections: rows, several results, errors in the
// middle of a result, local-file requests and the query size limit.
#include <gtest/gtest.h>

#include "mysql/diagnostics.h"
#include "mysql/errors.h"
#include "scripted_db.h"

namespace {

namespace t = mysql_test;
using t::packet;

constexpr uint16_t kMore = 0x000A;  // autocommit + more results

class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    mysql::setDiagnosticSink([this](std::string_view line) { diag.emplace_back(line); });
  }
  void TearDown() override { mysql::setDiagnosticSink(nullptr); }

  std::unique_ptr<mysql::Rows> query(const std::string& afterLogin, std::string* error,
                                     const std::string& text = "SELECT x") {
    server.scripts.push_back(t::loginBytes() + afterLogin);
    db = server.open();
    return db->query(text, error);
  }
  const std::string& written(size_t i = 0) { return server.dialled.at(i)->written; }

  t::ScriptedServer server;
  std::unique_ptr<mysql::Db> db;
  std::vector<std::string> diag;
};

TEST_F(Statements, RowsThenTheConnectionGoesBackToThePool) {
  std::string error;
  auto rows = query(t::resultSet({"id", "name"}, {{"1", "alpha"}, {"2", std::nullopt}}), &error);
  ASSERT_TRUE(rows) << error;
  ASSERT_EQ(rows->columnCount(), 2u);
  EXPECT_EQ(rows->columns()[1].name, "name");
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->fields()[1].view(), "alpha");
  ASSERT_TRUE(rows->next());
  EXPECT_TRUE(rows->fields()[1].isNull);
  EXPECT_FALSE(rows->next());
  EXPECT_EQ(rows->error(), "");
  EXPECT_FALSE(rows->close());
  // The query went out as one COM_QUERY after the handshake.
  EXPECT_NE(written().find(t::queryPacket("SELECT x")), std::string::npos);
  // The same connection serves the next statement.
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_FALSE(db->execute("DO 1"));
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, ResultsWithoutColumnsAreSkippedAndLaterOnesLeftForClose) {
  std::string error;
  // OK (more follow), a result (more follow), a second result, the final OK.
  std::string answer = packet(1, t::ok(kMore)) + t::resultSet({"first"}, {{"1"}, {"2"}}, kMore, 2) +
                       t::resultSet({"second"}, {{"s"}}, kMore, 8) + packet(13, t::ok());
  auto rows = query(answer, &error, "CALL p()");
  ASSERT_TRUE(rows) << error;
  EXPECT_EQ(rows->columns()[0].name, "first");
  int n = 0;
  while (rows->next()) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(rows->error(), "");
  EXPECT_FALSE(rows->close());  // drains the second result and the final OK
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_FALSE(db->execute("DO 1"));
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, NoResultGivesZeroColumnsAndFreesTheConnection) {
  std::string error;
  auto rows = query(packet(1, t::ok(2, 5)), &error, "UPDATE t SET a = 1");
  ASSERT_TRUE(rows) << error;
  EXPECT_EQ(rows->columnCount(), 0u);
  EXPECT_FALSE(rows->next());
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_FALSE(db->execute("DO 1"));  // reuses it while the cursor is still alive
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, ServerErrorsAreReportedWithTheirCode) {
  std::string error;
  EXPECT_FALSE(query(packet(1, t::err(1064, "42000", "syntax near 'SELECT 2'")), &error));
  EXPECT_EQ(error, "Error 1064 (42000): syntax near 'SELECT 2'");
}

TEST_F(Statements, ErrorInTheMiddleOfTheRowsEndsTheFetch) {
  std::string error;
  std::string answer = packet(1, std::string(1, '\x01')) + packet(2, t::columnDef("n")) +
                       packet(3, t::eof()) + packet(4, t::row({"1"})) +
                       packet(5, t::err(1317, "70100", "Query execution was interrupted"));
  auto rows = query(answer, &error);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->next());
  EXPECT_FALSE(rows->next());
  EXPECT_EQ(rows->error(), "Error 1317 (70100): Query execution was interrupted");
  EXPECT_FALSE(rows->next());
  EXPECT_FALSE(rows->close());
  server.dialled[0]->feed(packet(1, t::ok()));
  EXPECT_FALSE(db->execute("DO 1"));  // the session survived the error
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, BrokenOrGarbledRowsEndTheFetchAndDropTheConnection) {
  struct Case {
    std::string tail, text;
  } cases[] = {
      {packet(4,
              "\x05"
              "ab"),
       mysql::errors::kMalformed},
      {packet(4, t::row({"1"})).substr(0, 5), mysql::errors::kInvalidConnection},
      {packet(9, t::row({"1"})), mysql::errors::kSyncHigher},
  };
  for (const Case& c : cases) {
    server = t::ScriptedServer();
    std::string error;
    std::string head =
        packet(1, std::string(1, '\x01')) + packet(2, t::columnDef("n")) + packet(3, t::eof());
    auto rows = query(head + c.tail, &error);
    ASSERT_TRUE(rows) << error;
    EXPECT_FALSE(rows->next());
    EXPECT_EQ(rows->error(), c.text);
    EXPECT_TRUE(server.dialled[0]->closed) << c.text;
  }
}

TEST_F(Statements, LocalFileRequestIsRefusedWithoutReadingAFile) {
  std::string error;
  std::string answer =
      packet(1,
             "\xFB"
             "data.csv") +
      packet(3, t::err(1083, "42000", "Field separator argument is not what is expected"));
  EXPECT_FALSE(query(answer, &error, "LOAD DATA LOCAL INFILE 'data.csv' INTO TABLE t"));
  EXPECT_EQ(error, "local file 'data.csv' is not registered");
  // The only answer to the request: an empty packet with the next sequence number.
  std::string expectedTail = std::string("\x00\x00\x00\x02", 4);
  ASSERT_GE(written().size(), 4u);
  EXPECT_EQ(written().substr(written().size() - 4), expectedTail);
}

TEST_F(Statements, ExecuteReadsAWholeResultSet) {
  server.scripts.push_back(t::loginBytes() + t::resultSet({"a"}, {{"1"}, {"2"}}) +
                           packet(1, t::ok()));
  db = server.open();
  EXPECT_FALSE(db->execute("SELECT a FROM t"));
  EXPECT_FALSE(db->execute("DO 1"));
  EXPECT_EQ(server.dialled.size(), 1u);
}

TEST_F(Statements, QueryOfTheMaximumSizeIsRefusedBeforeAnyConnection) {
  db = server.open();
  std::string error;
  std::string text(mysql::kMaxPacketSize, 'x');
  EXPECT_FALSE(db->query(text, &error));
  EXPECT_EQ(error.rfind("packet for query is too large", 0), 0u) << error;
  EXPECT_TRUE(db->execute(text));
  EXPECT_TRUE(server.dialled.empty());

  // One byte less is sent, split into packets of 16777215 bytes.
  text.pop_back();
  server.scripts.push_back(t::loginBytes() + packet(5, t::ok()));
  EXPECT_FALSE(db->execute(text));
  ASSERT_EQ(server.dialled.size(), 1u);
  EXPECT_GE(written().size(), text.size() + 1 + 5 * 4);
}

}  // namespace
