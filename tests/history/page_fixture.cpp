// Builds the history page fixtures with every expected count worked out by construction.
#include "page_fixture.h"

#include <cmath>
#include <string>

namespace rowprobe::history::testing {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400;
constexpr int64_t kBase = 1'740'787'200;  // 2025-03-01 00:00:00 UTC

HtmlDay day(int64_t index, int64_t runs, int64_t medianNs, int64_t p95Ns) {
  HtmlDay d;
  const int dayOfMonth = static_cast<int>(index % 28) + 1;
  const int month = 3 + static_cast<int>(index / 28);
  d.date = "2025-0" + std::to_string(month) + "-" + (dayOfMonth < 10 ? "0" : "") +
           std::to_string(dayOfMonth);
  d.runs = runs;
  d.min = "1ms";
  d.median = std::to_string(medianNs / 1'000'000) + "ms";
  d.p95 = std::to_string(p95Ns / 1'000'000) + "ms";
  d.max = "90ms";
  d.rows = "5";
  d.startSeconds = kBase + index * kDay;
  d.endSeconds = d.startSeconds + kDay;
  d.medianNs = medianNs;
  d.p95Ns = p95Ns;
  return d;
}

// 16 runs a day on days 0, 1 and 3 (day 2 has none, so the daily lines break there).
// Changes: run 10 result and rows, run 20 result only, run 30 rows only, run 40 result and rows.
ExpectedChart shortHistory(HtmlQuery& q) {
  q.fingerprint = "a1b2c3d4e5f60718";
  q.queryText = "SELECT id, name\nFROM users\nWHERE active = 1";
  q.server = "127.0.0.1:3306";
  q.database = "app";
  const int64_t days[] = {0, 1, 3};
  int run = 0;
  for (const int64_t d : days) {
    for (int i = 0; i < 16; ++i, ++run) {
      HtmlRun r;
      r.startNs = (kBase + d * kDay + i * 5400) * kSecond + 123'456'789;
      r.executionNs = 3'000'000 + 250'000 * (run % 7) + (run >= 20 ? 2'000'000 : 0);
      r.rows = run < 10 ? 5 : run < 30 ? 6 : run < 40 ? 7 : 4;
      const char* result = run < 10 ? "r0" : run < 20 ? "r1" : run < 40 ? "r2" : "r3";
      r.result = addResult(q, result);
      q.runs.push_back(r);
    }
    q.days.push_back(day(d, 16, 4'000'000, 5'000'000));
  }
  return {48, 48, 4, 6};
}

// Five runs, one change, and hostile text in every field a person or a file can set.
ExpectedChart hostileHistory(HtmlQuery& q) {
  q.fingerprint = std::string("ffff<b>\"'") + "</script>";
  q.queryText = kHostileText;
  q.server = kHostileText;
  q.database = kHostileText;
  for (int i = 0; i < 5; ++i) {
    HtmlRun r;
    r.startNs = (kBase + i * 60) * kSecond;
    r.executionNs = 1'500 + i;
    r.rows = 1;
    r.result = addResult(q, i < 3 ? "plain" : kHostileText);
    q.runs.push_back(r);
  }
  HtmlDay d = day(0, 5, 1'501, 1'504);
  d.date = kHostileText;
  d.rows = kHostileText;
  q.days.push_back(d);
  return {5, 5, 1, 2};
}

// 100,000 runs a minute apart: far above the bucketing threshold. The first to last run span
// 99,999 minutes; split into kBucketCount equal stretches of about 50 minutes, every stretch
// holds runs, so the chart has exactly kBucketCount points. Result changes at runs 1 and 99,999
// (inside the first and last stretch, before and after their middles), 25,000 and 25,001 (one
// minute apart, both must stay marks) and 70,000; the row count grows at 50,000.
ExpectedChart longHistory(HtmlQuery& q) {
  q.fingerprint = "0123456789abcdef";
  q.queryText = "SELECT COUNT(*) FROM events WHERE created > NOW() - INTERVAL 1 DAY";
  q.server = "[::1]:3307";
  q.database = "metrics";
  constexpr int kRuns = 100'000;
  q.runs.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    HtmlRun r;
    r.startNs = (kBase + int64_t{i} * 60) * kSecond;
    const double wave = std::sin(i / 1440.0 * 6.283185307179586);
    r.executionNs = 20'000'000 + static_cast<int64_t>(5'000'000 * wave) + (i % 13) * 100'000 +
                    (i >= 70'000 ? 15'000'000 : 0);
    r.rows = i < 50'000 ? 1 : 2;
    const char* result = i < 1        ? "start"
                         : i < 25'000 ? "c0"
                         : i < 25'001 ? "c1"
                         : i < 70'000 ? "c2"
                         : i < 99'999 ? "c3"
                                      : "end";
    r.result = addResult(q, result);
    q.runs.push_back(r);
  }
  const int64_t days = (int64_t{kRuns} * 60 + kDay - 1) / kDay;
  for (int64_t d = 0; d < days; ++d) {
    q.days.push_back(day(d, 1440, 20'000'000, 26'000'000));
  }
  return {kBucketCount, kBucketCount, 6, static_cast<size_t>(2 * days)};
}

// Three runs in one day, the middle one measured as 0s: drawn on the linear scale, left out
// on the logarithmic one, without breaking the chart.
ExpectedChart zeroTimeHistory(HtmlQuery& q) {
  q.fingerprint = "00000000feedbeef";
  q.queryText = "SELECT 1";
  q.server = "localhost";
  q.database = "";
  for (int i = 0; i < 3; ++i) {
    HtmlRun r;
    r.startNs = (kBase + 3600 + i) * kSecond;
    r.executionNs = i == 1 ? 0 : 900;
    r.rows = 1;
    r.result = addResult(q, "one");
    q.runs.push_back(r);
  }
  q.days.push_back(day(0, 3, 900, 900));
  return {3, 2, 0, 2};
}

}  // namespace

const char* const kHostileText =
    "SELECT '</script><script>document.title=\"owned\"</script>' AS a, \"q\" -- <!-- x\n"
    "  , '<img src=x onerror=alert(1)>' AS b, '\xE2\x80\xA8|\xE2\x80\xA9' AS c, '&amp;' "
    "/* \\u2028 ]]> */ <style></style>";

PageFixture makePageFixture() {
  PageFixture fixture;
  fixture.queries.resize(4);
  fixture.expected.push_back(shortHistory(fixture.queries[0]));
  fixture.expected.push_back(hostileHistory(fixture.queries[1]));
  fixture.expected.push_back(longHistory(fixture.queries[2]));
  fixture.expected.push_back(zeroTimeHistory(fixture.queries[3]));
  return fixture;
}

}  // namespace rowprobe::history::testing
