// The real binary against the test server: what it fetched, rendered and fingerprinted must
// match rows that the test reads itself with the mariadb command-line client.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "measure/fingerprint.h"
#include "measure/render.h"
#include "support/harness.h"
#include "support/hex.h"

namespace rowprobe {
namespace {

using testing_support::TempDir;
using testing_support::TestConfig;

// Runs rowprobe on the test server and works out by a second route what it should have reported.
// runWith writes the configuration, runs the program and collects the reported hash, the row count
// and the statistics file in an Outcome; rows stays -1 when the report has no such line, which
// keeps that apart from a reported 0. Expected hashes are mostly built by passing values through
// the program's own renderValue and fingerprint, in the same row and column order as the query.
// Since that would hide a mistake in the rendering itself, one test spells the rendered text out.
struct Outcome {
  testing_support::ProcessResult process;
  std::string resultHash;
  long long rows = -1;
  std::string csv;
};

// The leading line feed ties the label to the start of a line, which also means that the very
// first line of the output is never found. The 3 skips that line feed and the colon and space: for
// "Number of Rows Returned", 23 characters, the value starts 26 after the match. A missing label
// gives an empty string.
std::string reportField(const std::string& out, const std::string& label) {
  size_t at = out.find("\n" + label + ": ");
  if (at == std::string::npos) return {};
  at += label.size() + 3;
  return out.substr(at, out.find('\n', at) - at);
}

Outcome runWith(const TestConfig& config, int timeoutSeconds = 60) {
  TempDir dir;
  testing_support::writeFile(dir.file("config.yaml"), testing_support::configYaml(config));
  Outcome o;
  o.process = testing_support::runRowprobe(dir.path(), {}, timeoutSeconds);
  o.resultHash = reportField(o.process.out, "Result Set Hash (Base58, CRC32)");
  std::string rows = reportField(o.process.out, "Number of Rows Returned");
  if (!rows.empty()) o.rows = std::stoll(rows);
  for (const std::string& name : testing_support::listDir(dir.path())) {
    // rfind with position 0 tests the prefix only. Without a statistics file csv stays empty.
    if (name.rfind("rowprobe_", 0) == 0) o.csv = testing_support::readFile(dir.file(name));
  }
  return o;
}

// The first field of the CSV's last record: the rows column.
long long csvRows(const std::string& csv) {
  // The text must end in a line feed. That one is at end, so the search starts before it: in
  // "a\n3,x\n" end is 5, the line feed found is at 1 and the field is "3". An empty text ends in
  // an exception from stoll.
  size_t end = csv.size() - 1;
  size_t start = csv.rfind('\n', end - 1) + 1;
  return std::stoll(csv.substr(start, csv.find(',', start) - start));
}

std::vector<std::vector<std::string>> tsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    size_t f = 0;
    // The exit comes after the push, so an empty last field is kept: "a\t" gives "a" and "". On
    // the last field tab - f is larger than what is left, and substr stops at the end of the line.
    for (;;) {
      size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Tells how the client's text becomes a ColumnValue. Uint is needed for c_big_u alone:
// 18446744073709551615 does not fit a signed 64-bit integer, while the 4294967295 of c_int_u does.
enum class Kind { Int, Uint, Float, Double, Bytes };
struct Column {
  const char* name;
  Kind kind;
};

// Every column of measure_types with the kind its type must give.
const Column kTypeColumns[] = {
    {"id", Kind::Int},          {"c_tiny", Kind::Int},       {"c_small", Kind::Int},
    {"c_medium", Kind::Int},    {"c_int_u", Kind::Int},      {"c_big", Kind::Int},
    {"c_big_u", Kind::Uint},    {"c_float", Kind::Float},    {"c_double", Kind::Double},
    {"c_decimal", Kind::Bytes}, {"c_year", Kind::Int},       {"c_date", Kind::Bytes},
    {"c_time", Kind::Bytes},    {"c_datetime", Kind::Bytes}, {"c_timestamp", Kind::Bytes},
    {"c_varchar", Kind::Bytes}, {"c_char", Kind::Bytes},     {"c_text", Kind::Bytes},
    {"c_binary", Kind::Bytes},  {"c_blob", Kind::Bytes},     {"c_json", Kind::Bytes},
    {"c_enum", Kind::Bytes},    {"c_set", Kind::Bytes},      {"c_bit", Kind::Bytes},
};

// Renders the CLI's text of one value as the kind says; byte columns come hex-encoded.
void renderCliValue(Kind kind, const std::string& text, ResultChecksum& out) {
  ColumnValue v;
  // A ColumnValue whose kind was never set stands for SQL NULL. Comparing with the word is
  // unambiguous because byte columns arrive in hex, where the string NULL would read 4E554C4C.
  if (text == "NULL") return renderValue(v, out);
  // Declared outside the switch so that it still exists when renderValue reads v at the end.
  std::string bytes;
  switch (kind) {
    case Kind::Int:
      v.kind = ColumnValue::Kind::Int64;
      v.i64 = std::stoll(text);
      break;
    case Kind::Uint:
      v.kind = ColumnValue::Kind::Uint64;
      v.u64 = std::stoull(text);
      break;
    case Kind::Float:
      v.kind = ColumnValue::Kind::Float32;
      // Parsed straight into a float, so the decimal text is rounded once; going through a double
      // could round twice.
      std::from_chars(text.data(), text.data() + text.size(), v.f32);
      break;
    case Kind::Double:
      v.kind = ColumnValue::Kind::Float64;
      std::from_chars(text.data(), text.data() + text.size(), v.f64);
      break;
    case Kind::Bytes:
      bytes = testing_support::fromHex(text);
      v.kind = ColumnValue::Kind::Bytes;
      v.bytes = bytes;
      break;
  }
  renderValue(v, out);
}

class MeasureLive : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the body of the test from running, so the tests need no check of their
  // own.
  void SetUp() override {
    if (!testing_support::testServerPort()) GTEST_SKIP() << "no test server";
  }
};

TEST_F(MeasureLive, EveryColumnTypeMatchesAnIndependentFetch) {
  std::string cliQuery = "SELECT ";
  for (const Column& c : kTypeColumns) {
    // Compares addresses to recognise the first column, which works only because c is a reference
    // into the array.
    if (&c != kTypeColumns) cliQuery += ", ";
    // Hex keeps tabs, line feeds and the client's escapes out of the text that tsv splits, and
    // shows the stored bytes: the two bytes 195 169 arrive as C3A9.
    cliQuery += c.kind == Kind::Bytes ? std::string("HEX(CAST(") + c.name + " AS BINARY))" : c.name;
  }
  // The same order as in the program's query below, since the checksum depends on the order of the
  // values.
  cliQuery += " FROM rowprobe_test.measure_types ORDER BY id;";
  auto rows = tsv(testing_support::adminSql(cliQuery));
  ASSERT_EQ(rows.size(), 4u);
  ResultChecksum expected;
  for (const auto& row : rows) {
    // Must stop the test, because i indexes kTypeColumns in the next loop.
    ASSERT_EQ(row.size(), std::size(kTypeColumns));
    for (size_t i = 0; i < row.size(); ++i) renderCliValue(kTypeColumns[i].kind, row[i], expected);
  }

  TestConfig config;
  // The star takes the table's own column order, so kTypeColumns has to list the columns in that
  // order.
  config.query = "SELECT * FROM measure_types ORDER BY id";
  Outcome o = runWith(config);
  ASSERT_EQ(o.process.exitCode, 0) << o.process.err;
  EXPECT_EQ(o.process.err, "");
  EXPECT_EQ(o.rows, 4);
  EXPECT_EQ(o.resultHash, fingerprint(expected));
  EXPECT_EQ(csvRows(o.csv), 4);
}

TEST_F(MeasureLive, KnownRowsRenderToKnownText) {
  TestConfig config;
  config.query =
      "SELECT c_big_u, c_int_u, c_float, c_double, c_decimal, c_year, c_datetime, c_varchar, "
      "c_tiny FROM measure_types WHERE id IN (1, 2) ORDER BY id";
  // Values follow each other without separators, and byte columns show as decimal bytes in
  // brackets: [49 46 53 48] is 1.50. The first 0.1 is the float column, rendered at its own
  // precision; widened to a double it would read 0.10000000149011612.
  std::string expected =
      "18446744073709551615"
      "4294967295"
      "0.1"
      "0.1"
      "[49 46 53 48]"
      "2024"
      "[50 48 50 52 45 48 56 45 48 57 32 49 48 58 50 48 58 51 48]"
      "[195 169]"
      "-128";
  // The second row is NULL in all nine selected columns.
  for (int i = 0; i < 9; ++i) expected += "<nil>";
  Outcome o = runWith(config);
  ASSERT_EQ(o.process.exitCode, 0) << o.process.err;
  EXPECT_EQ(o.rows, 2);
  EXPECT_EQ(o.resultHash, fingerprint(std::string_view(expected)));
}

TEST_F(MeasureLive, UpdateAndEmptyResultsRenderNothing) {
  // The fingerprint of no input at all, which a run without rows must still report.
  const std::string emptyHash = fingerprint(std::string_view());
  const std::string before =
      testing_support::adminSql("SELECT n FROM rowprobe_test.measure_update WHERE id = 1;");

  TestConfig update;
  update.query = "UPDATE measure_update SET n = n + 1 WHERE id = 1";
  Outcome o = runWith(update);
  ASSERT_EQ(o.process.exitCode, 0) << o.process.err;
  EXPECT_EQ(o.rows, 0);
  EXPECT_EQ(o.resultHash, emptyHash);
  const std::string after =
      testing_support::adminSql("SELECT n FROM rowprobe_test.measure_update WHERE id = 1;");
  // The difference is compared and not a fixed value, so the test can be repeated on the same
  // table. It also shows that the update ran exactly once.
  EXPECT_EQ(std::stoll(after), std::stoll(before) + 1);

  TestConfig none;
  none.query = "SELECT id FROM measure_types WHERE id < 0";
  o = runWith(none);
  ASSERT_EQ(o.process.exitCode, 0) << o.process.err;
  EXPECT_EQ(o.rows, 0);
  EXPECT_EQ(o.resultHash, emptyHash);
  EXPECT_EQ(csvRows(o.csv), 0);
}

std::string bytesText(std::string_view s) {
  ColumnValue v;
  v.kind = ColumnValue::Kind::Bytes;
  v.bytes = s;
  return renderValue(v);
}

TEST_F(MeasureLive, QuerySeesTheConfiguredIsolationLevel) {
  std::string serverDefault = testing_support::adminSql("SELECT @@global.tx_isolation;");
  // Strips the client's line feed. If nothing else were there, npos + 1 would be 0 and the whole
  // string would go.
  serverDefault.erase(serverDefault.find_last_not_of('\n') + 1);
  // With this default on the server, a level that was set and one that was ignored would look the
  // same.
  ASSERT_NE(serverDefault, "READ-UNCOMMITTED");
  struct Case {
    const char* configured;
    std::string seen;
  };
  // Only the exact spelling takes effect. Another case, a trailing space or an empty value leaves
  // the server's default in place, and the run still succeeds.
  const Case cases[] = {
      {"READ UNCOMMITTED", "READ-UNCOMMITTED"},
      {"read uncommitted", serverDefault},
      {"READ UNCOMMITTED ", serverDefault},
      {"", serverDefault},
  };
  for (const Case& c : cases) {
    TestConfig config;
    // The query asks its own session, so the level must have been set on the connection that runs
    // it.
    config.query = "SELECT @@tx_isolation";
    config.isolationLevel = c.configured;
    Outcome o = runWith(config);
    ASSERT_EQ(o.process.exitCode, 0) << c.configured << ": " << o.process.err;
    EXPECT_EQ(o.rows, 1);
    EXPECT_EQ(o.resultHash, fingerprint(std::string_view(bytesText(c.seen))))
        << "configured '" << c.configured << "' should see " << c.seen;
  }
}

// A query killed in the middle of its result: the rows before the failure are reported and
// recorded, then the run fails with the server's text.
TEST_F(MeasureLive, QueryKilledMidResultReportsRowsThenFails) {
  // MariaDB's seq_1_to_N tables generate their rows on the fly, so a result this long needs no
  // stored data and gives the kill time to arrive.
  const long long total = 300000000;
  for (const char* kill : {"KILL QUERY", "KILL CONNECTION"}) {
    SCOPED_TRACE(kill);
    const bool killQuery = std::string_view(kill) == "KILL QUERY";
    // A marker of its own for each round, so that the search in the process list finds this
    // round's query.
    const std::string marker = std::string("measure-kill-") + (killQuery ? "q" : "c");
    TestConfig config;
    config.isolationLevel = "";
    config.query = "SELECT /*" + marker + "*/ seq FROM seq_1_to_" + std::to_string(total);

    Outcome o;
    // The thread writes o, so nothing here may read it before the join.
    std::thread runner([&] { o = runWith(config, 120); });
    bool killed = false;
    std::string adminFailure, lastList;
    // An admin statement that fails (a busy machine, a thread that already ended) is retried
    // and reported, never thrown past the running thread.
    for (int attempt = 0; attempt < 400 && !killed; ++attempt) {
      try {
        // The search's own text contains the marker too; the condition on processlist keeps it
        // from finding itself.
        std::string id = testing_support::adminSql(
            "SELECT id FROM information_schema.processlist WHERE info LIKE '%" + marker +
            "%' AND info NOT LIKE '%processlist%' LIMIT 1;");
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (!id.empty()) {
          // Gives the program time to receive rows, as the checks below need more than none.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          testing_support::adminSql(std::string(kill) + " " + id + ";");
          killed = true;
          continue;
        }
        if (attempt % 50 == 49) lastList = testing_support::adminSql("SHOW FULL PROCESSLIST;");
      } catch (const std::exception& e) {
        adminFailure = e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Comes before the first ASSERT: leaving the function with a thread still joinable would end
    // the whole test process.
    runner.join();
    ASSERT_TRUE(killed) << adminFailure << "\nrowprobe exit " << o.process.exitCode << ", rows "
                        << o.rows << ", timed out " << o.process.timedOut << ", stdout:\n"
                        << o.process.out << "stderr:\n"
                        << o.process.err << "processlist:\n"
                        << lastList;

    EXPECT_EQ(o.process.exitCode, 1) << o.process.err;
    // Also catches the -1 of a missing report line. Together with the upper bound it proves that
    // the result was cut in the middle.
    ASSERT_GT(o.rows, 0);
    ASSERT_LT(o.rows, total);
    EXPECT_EQ(csvRows(o.csv), o.rows);
    // The hash covers exactly the rows 1..rows, each whole.
    ResultChecksum expected;
    for (long long i = 1; i <= o.rows; ++i) {
      ColumnValue v;
      v.kind = ColumnValue::Kind::Int64;
      v.i64 = i;
      renderValue(v, expected);
    }
    EXPECT_EQ(o.resultHash, fingerprint(expected));
    // The last line on standard error is the time-stamped failure.
    std::string err = o.process.err;
    ASSERT_FALSE(err.empty());
    // Starting at size - 2 passes over the final line feed and finds the one before it. With a
    // single line the search gives npos, and adding 1 makes the start 0.
    std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_TRUE(std::regex_search(last, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \S)")))
        << last;
    // Error 1317 is the server's text for an interrupted query. After KILL CONNECTION no
    // particular text is required, only a stamped line.
    if (killQuery) {
      EXPECT_NE(last.find("Error 1317 (70100)"), std::string::npos) << last;
    }
  }
}

}  // namespace
}  // namespace rowprobe
