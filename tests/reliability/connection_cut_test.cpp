// A recorded session (login, then one SELECT answered with seven columns and four rows) is
// replayed with the connection cut after every byte in turn, reads whole or one byte at a
// time, ending in EOF or in a reset. Whatever the cut, the run must end with the right text
// or exactly the rows that arrived whole, and never crash or hang.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "measure/column_value.h"
#include "measure/fingerprint.h"
#include "measure/query_run.h"
#include "measure/render.h"
#include "measure/result_checksum.h"
#include "measure/scan.h"
#include "mysql/session/client_state.h"
#include "run/release_list.h"
#include "support/memory_transport.h"

namespace {

using rowprobe::ColumnValue;

// fixtures/four_rows.bin holds every byte the test server sent when the client logged in as
// rp and ran this query: greeting, login OK, the result. The replay ignores what is sent.
const char* const kQuery =
    "SELECT CAST(7 AS SIGNED) AS n, CAST(-1 AS UNSIGNED) AS u, 0.1e0 AS d, 'é,x' AS s, NULL AS z, "
    "TIMESTAMP'2024-08-09 10:20:30' AS t, 1.50 AS m UNION ALL SELECT -1, CAST(0 AS UNSIGNED), "
    "-2.5e0, '', 'not null', TIMESTAMP'2000-01-01 00:00:00', -0.01 UNION ALL SELECT "
    "9223372036854775807, CAST(1 AS UNSIGNED), 1e300, 'line\\nbreak', NULL, NULL, 0.00 UNION ALL "
    "SELECT 0, CAST(42 AS UNSIGNED), 0e0, REPEAT('r', 260), '', TIMESTAMP'1999-12-31 23:59:59', "
    "123456789.12";

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(RELIABILITY_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the packets of the recording end, found from its own headers.
struct Layout {
  size_t greetingEnd = 0;       // the greeting has arrived whole
  size_t headEnd = 0;           // the column definitions and their EOF have arrived
  std::vector<size_t> rowEnds;  // each row packet has arrived
  size_t total = 0;             // the final EOF has arrived
};

Layout layoutOf(const std::string& bytes) {
  std::vector<std::pair<size_t, std::string_view>> packets;  // end offset, payload
  for (size_t pos = 0; pos + 4 <= bytes.size();) {
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    const size_t length = h[0] | (h[1] << 8) | (h[2] << 16);
    packets.emplace_back(pos + 4 + length, std::string_view(bytes).substr(pos + 4, length));
    pos += 4 + length;
  }
  Layout l;
  l.total = bytes.size();
  l.greetingEnd = packets.at(0).first;
  // 0: greeting, 1: login OK, 2: column count, then the definitions and an EOF.
  const size_t columns = static_cast<uint8_t>(packets.at(2).second[0]);
  const size_t eofIndex = 3 + columns;
  l.headEnd = packets.at(eofIndex).first;
  for (size_t i = eofIndex + 1; i + 1 < packets.size(); ++i) l.rowEnds.push_back(packets[i].first);
  return l;
}

mysql::detail::DsnConfig dsnConfig() {
  mysql::detail::DsnConfig c;
  c.user = "rp";
  c.password = "rp-secret";
  c.net = "tcp";
  c.address = "127.0.0.1:3306";
  c.database = "rowprobe_test";
  return c;
}

// The recording, cut, on the first dial; every later dial (a retry) gets a connection that
// ends at once, so the greeting never arrives there either.
struct CutServer {
  explicit CutServer(std::string b, size_t chunk = SIZE_MAX, std::string error = {})
      : bytes(std::move(b)), readChunk(chunk), readError(std::move(error)) {}

  std::string bytes;
  size_t readChunk;
  std::string readError;  // empty: the cut reads as EOF
  int dials = 0;

  // Diagnostics go to the vector given, if any.
  std::unique_ptr<mysql::Db> open(std::vector<std::string>* diagnostics = nullptr) {
    mysql::detail::ConnectionSetup setup;
    if (diagnostics) {
      setup.diagnostics = [diagnostics](std::string_view text) { diagnostics->emplace_back(text); };
    }
    return mysql::detail::openWithDialer(
        dsnConfig(),
        [this](const mysql::detail::DsnConfig&)
            -> mysql::Result<std::unique_ptr<mysql::detail::Transport>> {
          if (++dials > 3) {
            return mysql::Status::failure(mysql::Kind::DialFailed, "dialled more than three times");
          }
          auto t =
              std::make_unique<mysql_test::MemoryTransport>(dials == 1 ? bytes : std::string());
          t->readChunk = readChunk;
          t->readError = readError;
          return std::unique_ptr<mysql::detail::Transport>(std::move(t));
        },
        std::move(setup));
  }
};

rowprobe::Config runConfig() {
  rowprobe::Config c;
  c.DBType = "mysql";
  c.Query = kQuery;
  return c;
}

class ConnectionCut : public testing::Test {
 protected:
  void SetUp() override {
    recording = readFixture("four_rows.bin");
    ASSERT_FALSE(recording.empty());
    layout = layoutOf(recording);
  }

  // runQuery over the given server; the cursor and handle are released as at a normal end.
  struct Run {
    rowprobe::RunMeasurement m;
    std::string rendering;
    std::string fetchError;
  };
  Run runQuery(CutServer& server) {
    Run run;
    std::unique_ptr<mysql::Db> db = server.open(&diagnostics);
    rowprobe::ResultChecksum data(rowprobe::ResultChecksum::Keep::Text);
    rowprobe::Result<rowprobe::QueryRun> query = rowprobe::runQuery(*db, runConfig(), run.m, data);
    run.rendering = data.toString();
    if (query.ok()) {
      run.fetchError = query->fetch.text();
      (void)query->rows->close();
    } else {
      run.fetchError = "query failed: " + query.status().text();
    }
    (void)db->close();
    return run;
  }

  std::string recording;
  Layout layout;
  std::vector<std::string> diagnostics;
};

TEST_F(ConnectionCut, RecordingDecodesToTheQuerysValues) {
  ASSERT_EQ(layout.rowEnds.size(), 4u);
  CutServer server{recording};
  std::unique_ptr<mysql::Db> db = server.open(&diagnostics);
  auto q = db->query(kQuery);
  ASSERT_TRUE(q.ok()) << q.status().text();
  mysql::Rows* rows = q->get();
  ASSERT_EQ(rows->columnCount(), 7u);
  ASSERT_TRUE(rows->next().row());
  std::vector<ColumnValue> v(7);
  rowprobe::Status scanned = rowprobe::scanRow(rows->columns(), rows->fields(), v.data());
  ASSERT_TRUE(scanned.ok()) << scanned.text();
  EXPECT_EQ(v[0].kind, ColumnValue::Kind::Int64);
  EXPECT_EQ(v[0].i64, 7);
  EXPECT_EQ(v[1].kind, ColumnValue::Kind::Uint64);
  EXPECT_EQ(v[1].u64, UINT64_MAX);
  EXPECT_EQ(v[2].kind, ColumnValue::Kind::Float64);
  EXPECT_EQ(v[2].f64, 0.1);
  EXPECT_EQ(v[3].bytes, "\xC3\xA9,x");
  EXPECT_EQ(v[4].kind, ColumnValue::Kind::Null);
  EXPECT_EQ(v[5].bytes, "2024-08-09 10:20:30");
  EXPECT_EQ(v[6].bytes, "1.50");
  int more = 0;
  mysql::Fetch fetch = rows->next();
  for (; fetch.row() && more < 10; fetch = rows->next()) ++more;
  EXPECT_EQ(more, 3);
  EXPECT_TRUE(fetch.ok()) << fetch.status().text();
}

TEST_F(ConnectionCut, OneBytePerReadRendersAsWholeReads) {
  CutServer whole{recording};
  Run a = runQuery(whole);
  CutServer trickle{recording, 1};
  Run b = runQuery(trickle);
  EXPECT_EQ(a.m.rowCount, 4);
  EXPECT_EQ(b.m.rowCount, 4);
  EXPECT_EQ(a.fetchError, "");
  EXPECT_EQ(b.fetchError, "");
  EXPECT_FALSE(a.rendering.empty());
  EXPECT_EQ(b.rendering, a.rendering);
  EXPECT_EQ(rowprobe::fingerprint(b.rendering), rowprobe::fingerprint(a.rendering));
  EXPECT_EQ(diagnostics.size(), 0u);
}

TEST_F(ConnectionCut, EveryByteOffset) {
  // The rendering of the first j rows, from the whole recording read row by row.
  std::vector<size_t> renderedEnds{0};
  std::string full;
  {
    CutServer server{recording};
    std::unique_ptr<mysql::Db> db = server.open(&diagnostics);
    auto q = db->query(kQuery);
    ASSERT_TRUE(q.ok()) << q.status().text();
    mysql::Rows* rows = q->get();
    std::vector<ColumnValue> values(rows->columnCount());
    rowprobe::ResultChecksum data(rowprobe::ResultChecksum::Keep::Text);
    for (int guard = 0; guard < 10 && rows->next().row(); ++guard) {
      ASSERT_TRUE(rowprobe::scanRow(rows->columns(), rows->fields(), values.data()).ok());
      for (const ColumnValue& v : values) rowprobe::renderValue(v, data);
      renderedEnds.push_back(data.size());
    }
    full = data.toString();
  }
  ASSERT_EQ(renderedEnds.size(), layout.rowEnds.size() + 1);

  struct Mode {
    const char* name;
    size_t readChunk;
    const char* readError;
  };
  const Mode modes[] = {
      {"whole reads, EOF", SIZE_MAX, ""},
      {"whole reads, reset", SIZE_MAX, "connection reset by peer"},
      {"one byte per read, EOF", 1, ""},
      {"one byte per read, reset", 1, "connection reset by peer"},
  };
  std::map<std::string, int> firstCounts;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    std::map<std::string, int> counts;
    for (size_t cut = 0; cut <= recording.size(); ++cut) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
      diagnostics.clear();
      const std::string bytes = recording.substr(0, cut);

      CutServer probe{bytes, mode.readChunk, mode.readError};
      std::unique_ptr<mysql::Db> db = probe.open(&diagnostics);
      auto rows = db->query(kQuery);
      const std::string& error = rows.status().text();
      if (cut < layout.headEnd) {
        ASSERT_FALSE(rows.ok());
        if (cut < layout.greetingEnd) {
          // Nothing of the session began: a bad connection, tried three times.
          EXPECT_EQ(error, "driver: bad connection");
          EXPECT_EQ(probe.dials, 3);
          ++counts["driver: bad connection (greeting cut)"];
        } else {
          // The handshake or the query went out: no retry.
          EXPECT_EQ(error, "invalid connection");
          EXPECT_EQ(probe.dials, 1);
          ++counts["invalid connection (cut after a command was written)"];
        }
        EXPECT_FALSE(diagnostics.empty()) << "no diagnostic line for the broken connection";
        continue;
      }
      ASSERT_TRUE(rows.ok()) << error;
      rows->reset();
      (void)db->close();

      // Past the column definitions the run goes on with the rows that arrived whole.
      CutServer server{bytes, mode.readChunk, mode.readError};
      Run run = runQuery(server);
      size_t whole = 0;
      while (whole < layout.rowEnds.size() && layout.rowEnds[whole] <= cut) ++whole;
      EXPECT_EQ(run.m.rowCount, static_cast<int64_t>(whole));
      EXPECT_EQ(run.rendering, full.substr(0, renderedEnds[whole]));
      EXPECT_EQ(server.dials, 1);
      if (cut == recording.size()) {
        EXPECT_EQ(run.fetchError, "");
        ++counts["all 4 rows, clean end"];
      } else {
        EXPECT_EQ(run.fetchError, "invalid connection");
        ++counts[std::to_string(whole) + " rows, then invalid connection"];
      }
    }
    std::ostringstream table;
    table << "cuts of " << recording.size() + 1 << " offsets (" << mode.name << "):\n";
    for (const auto& [outcome, count] : counts) table << "  " << count << "  " << outcome << "\n";
    std::cout << table.str();
    // How the bytes arrive must not change any outcome.
    if (firstCounts.empty()) firstCounts = counts;
    EXPECT_EQ(counts, firstCounts);
  }
}

}  // namespace
