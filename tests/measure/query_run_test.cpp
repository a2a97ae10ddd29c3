// The row loop over a scripted server: what a failure mid-fetch leaves behind, and the
// timing figures taken from the clock.
#include "measure/query_run.h"

#include <gtest/gtest.h>

#include "../mysql/scripted_db.h"
#include "measure/fingerprint.h"

namespace rowprobe {
namespace {

using namespace mysql_test;

// A result with typed columns (type codes of the protocol), then whatever `tail` holds.
std::string typedResult(const std::vector<std::pair<std::string, uint8_t>>& columns,
                        const std::vector<std::vector<std::optional<std::string>>>& rows,
                        const std::string& tail) {
  uint8_t seq = 1;
  std::string count;
  mysql::putLenenc(count, columns.size());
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
  size_t releases = 0;
};

Fetched fetch(const std::string& serverResult) {
  ScriptedServer server;
  server.scripts.push_back(loginBytes() + serverResult);
  std::unique_ptr<mysql::Db> db = server.open();
  Config config;
  config.Query = "SELECT id, score FROM t";
  Fetched f;
  ResultData data(ResultData::Keep::Text);
  ReleaseList releases;
  fakeNow = 1000;
  setClockSource(fakeClock);
  std::unique_ptr<mysql::Rows> rows = runQuery(*db, config, f.measurement, data, releases);
  setClockSource(nullptr);
  f.text = data.toString();
  f.hash = fingerprint(data);
  f.releases = releases.size();
  releases.runAll();
  return f;
}

const std::vector<std::pair<std::string, uint8_t>> kColumns = {{"id", 3}, {"score", 5}};

TEST(RunQuery, CleanEndCountsRendersAndTimes) {
  Fetched f = fetch(typedResult(kColumns, {{"1", "1.5"}, {"2", std::nullopt}}, "eof"));
  EXPECT_EQ(f.measurement.rowCount, 2);
  EXPECT_EQ(f.text, "11.52<nil>");
  EXPECT_EQ(f.measurement.fetchError, "");
  EXPECT_EQ(f.releases, 1u);
  EXPECT_EQ(f.measurement.startTime.monotonic, 1000);
  EXPECT_EQ(f.measurement.executionTime, 1500000000);
  EXPECT_DOUBLE_EQ(f.measurement.executionTimeSec, 1.5);
}

TEST(RunQuery, ValueThatDoesNotParseEndsTheFetchAsAFailure) {
  Fetched f = fetch(typedResult(kColumns, {{"1", "1.5"}, {"2", "abc"}, {"3", "2"}}, "eof"));
  EXPECT_EQ(f.measurement.rowCount, 1);
  EXPECT_EQ(f.text, "11.5");  // nothing of the failing row
  EXPECT_EQ(f.measurement.fetchError,
            "converting column 2 (score) value \"abc\" to float64: invalid syntax");
}

TEST(RunQuery, ErrorPacketMidResultKeepsEarlierRowsAndTheServerText) {
  Fetched f = fetch(typedResult(kColumns, {{"1", "1.5"}, {"2", "2.5"}},
                                err(1317, "70100", "Query execution was interrupted")));
  EXPECT_EQ(f.measurement.rowCount, 2);
  EXPECT_EQ(f.text, "11.522.5");
  EXPECT_EQ(f.hash, fingerprint(std::string_view("11.522.5")));
  EXPECT_EQ(f.measurement.fetchError, "Error 1317 (70100): Query execution was interrupted");
}

// Values longer than the rendering buffer stream through it; a failure after them leaves the
// fingerprint of exactly the rows before it.
TEST(RunQuery, LongValuesStreamAndAFailureKeepsTheEarlierRowsFingerprint) {
  const std::string longText(3 * ResultData::kBufferSize + 5, 'a');  // renders as [97 97 ...]
  std::string rendered = "1[";
  for (size_t i = 0; i < longText.size(); ++i) rendered += i + 1 < longText.size() ? "97 " : "97]";
  rendered += "2[98]";
  Fetched f = fetch(typedResult({{"id", 3}, {"body", 253}},
                                {{"1", longText}, {"2", "b"}, {"x", "never rendered"}}, "eof"));
  EXPECT_EQ(f.measurement.rowCount, 2);
  EXPECT_TRUE(f.text == rendered);
  EXPECT_EQ(f.hash, fingerprint(std::string_view(rendered)));
  EXPECT_FALSE(f.measurement.fetchError.empty());
}

TEST(RunQuery, ConnectionCutMidResultIsAFailure) {
  std::string full = typedResult(kColumns, {{"1", "1.5"}, {"2", "2.5"}}, "eof");
  // Cut inside the second row's packet.
  Fetched f = fetch(full.substr(0, full.size() - 9 - 4));
  EXPECT_EQ(f.measurement.rowCount, 1);
  EXPECT_EQ(f.text, "11.5");
  EXPECT_EQ(f.hash, fingerprint(std::string_view("11.5")));
  EXPECT_FALSE(f.measurement.fetchError.empty());
}

}  // namespace
}  // namespace rowprobe
