// The row loop over a scripted server: what a failure mid-fetch leaves behind, and the
// timing figures taken from the clock.
#include "measure/query_run.h"

#include <gtest/gtest.h>

#include "measure/fingerprint.h"
#include "support/scripted_db.h"

namespace rowprobe {
namespace {

using namespace mysql_test;

// A result with typed columns (type codes of the protocol), then whatever `tail` holds.
std::string typedResult(const std::vector<std::pair<std::string, uint8_t>>& columns,
                        const std::vector<std::vector<std::optional<std::string>>>& rows,
                        const std::string& tail) {
  uint8_t seq = 1;
  std::string count;
  mysql::detail::putLenenc(count, columns.size());
  std::string out = packet(seq++, count);
  for (const auto& [name, type] : columns) out += packet(seq++, columnDef(name, type));
  out += packet(seq++, eof());
  for (const auto& r : rows) out += packet(seq++, row(r));
  if (tail == "eof") return out + packet(seq, eof());
  return out + packet(seq, tail);
}

int64_t fakeNow = 0;
TimeValue fakeClock() {
  TimeValue t;
  t.wallSeconds = 1700000000;
  t.monotonic = fakeNow;
  fakeNow += 1500000000;  // each reading 1.5 s after the previous one
  return t;
}

struct Fetched {
  RunMeasurement measurement;
  std::string text;
  std::string hash;  // the streamed fingerprint, as the run takes it
  std::string fetchError;
};

Fetched fetch(const std::string& serverResult) {
  ScriptedServer server;
  server.scripts.push_back(loginBytes() + serverResult);
  std::unique_ptr<mysql::Db> db = server.open();
  Config config;
  config.Query = "SELECT id, score FROM t";
  Fetched f;
  ResultChecksum data(ResultChecksum::Keep::Text);
  fakeNow = 1000;
  setClockSource(fakeClock);
  Result<QueryRun> run = runQuery(*db, config, f.measurement, data);
  setClockSource(nullptr);
  EXPECT_TRUE(run.ok()) << run.status().text();
  if (!run.ok()) return f;
  EXPECT_NE(run->rows, nullptr);  // the cursor the run releases
  f.text = data.toString();
  f.hash = fingerprint(data);
  f.fetchError = run->fetch.text();
  if (!run->fetch.ok()) {
  }
  (void)run->rows->close();
  return f;
}

const std::vector<std::pair<std::string, uint8_t>> kColumns = {{"id", 3}, {"score", 5}};

TEST(RunQuery, CleanEndCountsRendersAndTimes) {
  Fetched f = fetch(typedResult(kColumns, {{"1", "1.5"}, {"2", std::nullopt}}, "eof"));
  EXPECT_EQ(f.measurement.rowCount, 2);
  EXPECT_EQ(f.text, "11.52<nil>");
  EXPECT_EQ(f.fetchError, "");
  EXPECT_EQ(f.measurement.startTime.monotonic, 1000);
  EXPECT_EQ(f.measurement.executionTime, 1500000000);
  EXPECT_DOUBLE_EQ(f.measurement.executionTimeSec, 1.5);
}

TEST(RunQuery, ValueThatDoesNotParseEndsTheFetchAsAFailure) {
  Fetched f = fetch(typedResult(kColumns, {{"1", "1.5"}, {"2", "abc"}, {"3", "2"}}, "eof"));
  EXPECT_EQ(f.measurement.rowCount, 1);
  EXPECT_EQ(f.text, "11.5");  // nothing of the failing row
  EXPECT_EQ(f.fetchError, "converting column 2 (score) value \"abc\" to float64: invalid syntax");
}

TEST(RunQuery, ErrorPacketMidResultKeepsEarlierRowsAndTheServerText) {
  Fetched f = fetch(typedResult(kColumns, {{"1", "1.5"}, {"2", "2.5"}},
                                err(1317, "70100", "Query execution was interrupted")));
  EXPECT_EQ(f.measurement.rowCount, 2);
  EXPECT_EQ(f.text, "11.522.5");
  EXPECT_EQ(f.hash, fingerprint(std::string_view("11.522.5")));
  EXPECT_EQ(f.fetchError, "Error 1317 (70100): Query execution was interrupted");
}

// Values longer than the rendering buffer stream through it; a failure after them leaves the
// fingerprint of exactly the rows before it.
TEST(RunQuery, LongValuesStreamAndAFailureKeepsTheEarlierRowsFingerprint) {
  const std::string longText(3 * ResultChecksum::kBufferSize + 5, 'a');  // renders as [97 97 ...]
  std::string rendered = "1[";
  for (size_t i = 0; i < longText.size(); ++i) rendered += i + 1 < longText.size() ? "97 " : "97]";
  rendered += "2[98]";
  Fetched f = fetch(typedResult({{"id", 3}, {"body", 253}},
                                {{"1", longText}, {"2", "b"}, {"x", "never rendered"}}, "eof"));
  EXPECT_EQ(f.measurement.rowCount, 2);
  EXPECT_TRUE(f.text == rendered);
  EXPECT_EQ(f.hash, fingerprint(std::string_view(rendered)));
  EXPECT_FALSE(f.fetchError.empty());
}

TEST(RunQuery, ConnectionCutMidResultIsAFailure) {
  std::string full = typedResult(kColumns, {{"1", "1.5"}, {"2", "2.5"}}, "eof");
  // Cut inside the second row's packet.
  Fetched f = fetch(full.substr(0, full.size() - 9 - 4));
  EXPECT_EQ(f.measurement.rowCount, 1);
  EXPECT_EQ(f.text, "11.5");
  EXPECT_EQ(f.hash, fingerprint(std::string_view("11.5")));
  EXPECT_FALSE(f.fetchError.empty());
}

// The stages that stop a run return their failure with the client's text unchanged; what
// the run does with it is the driver's business.
TEST(DatabaseStages, RefusedQueryAndIsolationStatementCarryTheServerText) {
  const std::string refusal = err(1146, "42S02", "Table 'probe.nope' doesn't exist");
  {
    ScriptedServer server;
    server.scripts.push_back(loginBytes() + packet(1, refusal));
    std::unique_ptr<mysql::Db> db = server.open();
    Config config;
    config.Query = "SELECT * FROM nope";
    RunMeasurement measurement;
    ResultChecksum data;
    Result<QueryRun> run = runQuery(*db, config, measurement, data);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.status().text(), "Error 1146 (42S02): Table 'probe.nope' doesn't exist");
    EXPECT_EQ(data.size(), 0u);
  }
  {
    ScriptedServer server;
    server.scripts.push_back(loginBytes() + packet(1, err(1227, "42000", "Access denied")));
    std::unique_ptr<mysql::Db> db = server.open();
    Config config;
    config.IsolationLevel = "READ UNCOMMITTED";
    Status applied = applyIsolationLevel(*db, config);
    EXPECT_EQ(applied.text(), "Error 1227 (42000): Access denied");
    const std::string sent =
        queryPacket("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
    const std::string& written = server.dialled[0]->written;
    ASSERT_GE(written.size(), sent.size());
    EXPECT_EQ(written.substr(written.size() - sent.size()), sent);
  }
  {
    // Any other text sends nothing at all: not even a connection is made.
    ScriptedServer server;
    std::unique_ptr<mysql::Db> db = server.open();
    Config config;
    config.IsolationLevel = "read uncommitted";
    EXPECT_TRUE(applyIsolationLevel(*db, config).ok());
    EXPECT_TRUE(server.dialled.empty());
  }
}

TEST(DatabaseStages, OpenRefusesAnUnknownDriverAndABadDsnWithoutConnecting) {
  Config config;
  config.DBType = "postgres";
  Result<std::unique_ptr<mysql::Db>> db = openDatabase(config);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.status().text(), "sql: unknown driver \"postgres\" (forgotten import?)");

  config.DBType = "mysql";
  config.Server = "127.0.0.1";
  config.Port = 3306;
  config.Database = "probe?x=1";
  db = openDatabase(config);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.status().text(), "invalid DSN: unknown option \"x\"");
}

}  // namespace
}  // namespace rowprobe
