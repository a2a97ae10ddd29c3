// The statistics file reader over well-formed and damaged files: which records come out,
// under which header, and which problems are reported on which physical line. Every case is
// also read in small pieces, so no result may depend on where the reads split the bytes.
#include "history/statistics_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace rowprobe::history {
namespace {

const std::string rule(79, '=');

std::string header(const std::string& server = "127.0.0.1", const std::string& database = "shop",
                   const std::string& quotedQuery = "\"  SELECT 1\"") {
  return rule + "\n" + "This file contains statistical data collected from the\n" + "server:\t\t" +
         server + ";\n" + "database:\t\t" + database + ";\n" +
         "starting from:\t2026-03-14 10:00:00\n" + "sql query:\n" + quotedQuery + "\n" + rule +
         "\n\n" +
         "rows,query_hash,result_hash,execution_time,execution_time_sec,start_time,end_time,"
         "level\n";
}

// Gives one line of eight fields, with start used for the end time too. The arguments go in
// without quoting or checks, which lets a case damage a single field: a level of "\"oops" leaves a
// quote open, and a time of "1.50ms" breaks only the duration.
std::string record(int rows = 3, const std::string& time = "4.68307ms",
                   const std::string& start = "2026-03-14T10:00:00Z",
                   const std::string& level = "READ UNCOMMITTED") {
  return std::to_string(rows) + ",Ab3dEf5GhJk,Zx9abcdefgh," + time + ",0.00," + start + "," +
         start + "," + level + "\n";
}

struct Seen {
  struct Record {
    uint64_t line;
    int64_t rows;
    int64_t nanoseconds;
    // The sink fills this struct by position, and these four are all strings, so a change of their
    // order here would still compile and put values under the wrong name.
    std::string server, database, query, level;
    bool hasHeader;
  };
  std::vector<Record> records;
  // Physical line and message, in the order reported; the tests compare them by index.
  std::vector<std::pair<uint64_t, std::string>> problems;
};

class CollectingSink : public RecordSink {
 public:
  Seen seen;
  void onRecord(const HeaderBlock* h, const RunRecord& r) override {
    // A record may come with no header block, so h is tested before each use and the header texts
    // are then left empty.
    seen.records.push_back({r.line, r.rows, r.nanoseconds, h ? h->server : "", h ? h->database : "",
                            h ? h->query : "", std::string(r.level), h != nullptr});
  }
  void onProblem(uint64_t line, std::string_view text) override {
    seen.problems.emplace_back(line, std::string(text));
  }
};

// Feeds bytes to a fresh reader, at most piece bytes per call, and returns all that reached the
// sink. A read that ends with a failed status fails the test but still returns what was collected.
Seen readAll(const std::string& bytes, size_t piece) {
  CollectingSink sink;
  StatisticsReader reader;
  size_t at = 0;
  Status status = reader.read(
      [&](char* buf, size_t size) -> ssize_t {
        // The smallest of the three keeps the copy within the reader's buffer, the wanted piece
        // and the bytes left. Once everything is handed over this is 0, which tells the reader
        // that the input has ended.
        const size_t n = std::min({size, piece, bytes.size() - at});
        std::memcpy(buf, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      sink);
  EXPECT_TRUE(status.ok()) << status.text();
  return sink.seen;
}

struct Problem {
  uint64_t line;
  const char* text;  // a part of the problem's text
};

struct Case {
  const char* name;
  std::string bytes;
  std::vector<uint64_t> recordLines;  // physical lines of the records handed out
  std::vector<Problem> problems;
};

std::vector<Case> cases() {
  const std::string twoLineQuery = "\"  SELECT a,\n  \"\"b\"\" FROM t\"";
  return {
      {"well formed", header() + record() + record(4), {11, 12}, {}},
      {"multi-line quoted query", header("db1", "shop", twoLineQuery) + record(), {12}, {}},
      {"truncated last line",
       header() + record() + "3,Ab3dEf5GhJk,Zx9abcdefgh,1ms,0.00,2026-03-14T1",
       {11},
       {{12, "incomplete last line"}}},
      {"wrong field count",
       header() + record() + "3,Ab3dEf5GhJk,Zx9abcdefgh,1ms\n" + record(),
       {11, 13},
       {{12, "4 fields instead of 8"}}},
      {"unparsable duration",
       header() + record(3, "1.50ms") + record(),
       {12},
       {{11, "execution_time: duration \"1.50ms\": trailing zero"}}},
      {"unparsable start time",
       header() + record(3, "1ms", "2026-02-30T10:00:00Z") + record(),
       {12},
       {{11, "start_time: time"}}},
      {"unparsable rows and hash",
       header() +
           "x,Ab3dEf5GhJk,Zx9abcdefgh,1ms,0.00,2026-03-14T10:00:00Z,2026-03-14T10:00:00Z,\n" +
           "1,Ab3dEf5GhJ0,Zx9abcdefgh,1ms,0.00,2026-03-14T10:00:00Z,2026-03-14T10:00:00Z,\n" +
           record(),
       {13},
       {{11, "rows: not a whole number"}, {12, "query_hash: not a fingerprint"}}},
      {"negative and signed row counts",
       header() + record(-1) + "+3" + record().substr(1) + record(),
       {13},
       {{11, "rows: negative"}, {12, "rows: not a whole number"}}},
      {"a stray quote inside an unquoted field",
       header() + record(3, "1ms", "2026-03-14T10:00:00Z", "READ \"UN\"COMMITTED") + record(),
       {12},
       {{11, "not a run record (stray quotes)"}}},
      {"missing header block", record() + record(), {1, 2}, {{1, "without a header block"}}},
      {"header repeated by two runs started together",
       header() + header() + record() + record(),
       {21, 22},
       {{11, "another header block"}}},
      {"header and record of two runs interleaved",
       header() + record() + header("other") + record(),
       {11, 22},
       {{12, "another header block"}}},
      {"quoted level spanning lines",
       header() + record(3, "1ms", "2026-03-14T10:00:00Z", "\"a\nb\"") + record(),
       {11, 13},
       {}},
      {"stray quote does not swallow the records after it",
       header() + record(3, "1ms", "2026-03-14T10:00:00Z", "\"oops") + record() + record(),
       {12, 13},
       {{11, "never closed"}}},
      {"stray quotes closed later give back the lines between",
       header() + "\"3,Ab3dEf5GhJk\n" + record() + "x\",1\n" + record(),
       {12, 14},
       {{11, "not a run record"}, {13, "not a run record"}}},
      {"file cut inside the quoted query",
       header().substr(0, header().find("SELECT") + 3),
       {},
       {{1, "header block ends early"}}},
      {"header block broken in the middle",
       rule + "\nThis file contains something else\n" + record() + record(),
       {3, 4},
       {{2, "header block broken: expected the header's second line"}}},
      {"another program's file",
       "id,name,price\n1,apple,0.5\n2,pear,0.7\n",
       {},
       {{1, "not a rowprobe statistics file"}}},
      {"binary bytes",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       {},
       {{1, "not a rowprobe"}}},
      {"empty file", "", {}, {{0, "empty file"}}},
      {"carriage returns before line feeds",
       [] {
         std::string text = header() + record();
         std::string out;
         for (char c : text) {
           if (c == '\n') out += '\r';
           out += c;
         }
         return out;
       }(),
       {11},
       {}},
      {"blank lines between records", header() + record() + "\n\n" + record(), {11, 14}, {}},
  };
}

TEST(StatisticsReader, RecordsAndProblemsOfEachInput) {
  for (const Case& c : cases()) {
    // The first size hands over each of these inputs in one read, 7 splits lines at shifting
    // places, and 1 splits between every two bytes, so also inside a doubled quote or between a
    // carriage return and its line feed.
    for (size_t piece : {size_t{1} << 20, size_t{7}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + ", read in pieces of " + std::to_string(piece));
      const Seen seen = readAll(c.bytes, piece);
      std::vector<uint64_t> lines;
      for (const auto& r : seen.records) lines.push_back(r.line);
      EXPECT_EQ(lines, c.recordLines);
      // This has to stop the test, since the loop below indexes seen.problems by the expected
      // count.
      ASSERT_EQ(seen.problems.size(), c.problems.size());
      for (size_t i = 0; i < c.problems.size(); ++i) {
        EXPECT_EQ(seen.problems[i].first, c.problems[i].line) << seen.problems[i].second;
        EXPECT_NE(seen.problems[i].second.find(c.problems[i].text), std::string::npos)
            << seen.problems[i].second;
      }
    }
  }
}

TEST(StatisticsReader, HeaderFieldsReachTheRecords) {
  const std::string query = "\"  SELECT 'a,b',\n  \"\"q\"\" FROM t\"";
  const Seen seen = readAll(header("\"server:\t\tdb,1;\"", "shop?tls=1", query), 1 << 20);
  EXPECT_TRUE(seen.records.empty());
  // A quoted server line (the server name holds a comma) and a two-line query.
  const std::string bytes = rule + "\nThis file contains statistical data collected from the\n" +
                            "\"server:\t\tdb,1;\"\n" + "database:\t\tshop?tls=1;\n" +
                            "starting from:\t2026-03-14 10:00:00\nsql query:\n" + query + "\n" +
                            rule + "\n\n" +
                            "rows,query_hash,result_hash,execution_time,execution_time_sec,"
                            "start_time,end_time,level\n" +
                            record(7, "1m0s", "2026-03-14T10:00:00+03:00", "");
  // Pieces of 3 bytes make the quoted server line and the two-line query arrive over many reads.
  const Seen parsed = readAll(bytes, 3);
  ASSERT_EQ(parsed.records.size(), 1u);
  const auto& r = parsed.records[0];
  EXPECT_EQ(r.server, "db,1");
  EXPECT_EQ(r.database, "shop?tls=1");
  // The indent before SELECT is gone and the doubled quotes are single again, while the line break
  // and the second line's indent stay.
  EXPECT_EQ(r.query, "SELECT 'a,b',\n  \"q\" FROM t");
  EXPECT_EQ(r.rows, 7);
  // 1m0s is 60 seconds, or 60 times 1,000,000,000 ns.
  EXPECT_EQ(r.nanoseconds, 60'000'000'000);
  EXPECT_EQ(r.level, "");
  EXPECT_EQ(r.line, 12u);
  EXPECT_TRUE(parsed.problems.empty());
}

TEST(StatisticsReader, AFailingSourceIsAFailureAndARecordPastTheLimitIsSkipped) {
  CollectingSink sink;
  StatisticsReader reader;
  Status failed = reader.read(
      [](char*, size_t) -> ssize_t {
        // A negative return stands for a failed read, unlike 0, which ends the input normally.
        errno = EIO;
        return -1;
      },
      sink);
  EXPECT_FALSE(failed.ok());

  // An opening quote with no end: the reader stops growing its buffer at its limit, reports
  // the line and still finds the record after it.
  std::string huge = header() + "\"" + std::string(70u << 20, 'x') + "\n" + record();
  const Seen seen = readAll(huge, 1 << 20);
  ASSERT_EQ(seen.records.size(), 1u);
  EXPECT_EQ(seen.records[0].line, 12u);
  // Must hold before problems[0] is read below.
  ASSERT_FALSE(seen.problems.empty());
  EXPECT_NE(seen.problems[0].second.find("longer than 64 MiB"), std::string::npos);
}

}  // namespace
}  // namespace rowprobe::history
