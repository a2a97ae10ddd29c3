// The per-query history: day figures, result changes, the last two runs, the comparison
// medians, grouping, filters, and the summing of days too old for any comparison.
#include "history/query_history.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "history_fixture.h"
#include "report/time_parse.h"

namespace rowprobe::history {
namespace {

using history::testing::Feeder;

TEST(Percentiles, LowerMedianAndNearestRank) {
  struct Case {
    std::vector<int64_t> sorted;
    int64_t median, p95;
  };
  std::vector<int64_t> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(i);
  std::vector<int64_t> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(i * 10);
  const Case cases[] = {
      {{7}, 7, 7}, {{1, 2}, 1, 2}, {{1, 2, 3}, 2, 3}, {hundred, 50, 95}, {twenty, 100, 190}};
  for (const Case& c : cases) {
    EXPECT_EQ(lowerMedian(c.sorted), c.median);
    EXPECT_EQ(percentile95(c.sorted), c.p95);
  }
}

TEST(HistoryBuilder, DayFiguresResultChangesAndTheLastRuns) {
  HistoryBuilder builder(false);
  Feeder feed(builder);
  feed.add("2026-03-01T10:00:00Z", 3'000'000, 5);
  feed.add("2026-03-01T11:00:00Z", 1'000'000, 5);
  feed.add("2026-03-01T12:00:00Z", 2'000'000, 7, "Res2aaaaaaa");
  builder.endFile();
  feed.add("2026-03-05T10:00:00+02:00", 10'000'000, 7, "Res2aaaaaaa");
  feed.add("2026-03-05T11:00:00+02:00", 20'000'000, 7, "Res1aaaaaaa");
  builder.endFile();
  feed.add("2026-03-08T09:00:00Z", 40'000'000, 7, "Res1aaaaaaa");
  // Read after the 09:00 run but started before it: it is not the last run.
  feed.add("2026-03-08T08:00:00Z", 30'000'000, 7, "Res1aaaaaaa");
  builder.endFile();

  const std::vector<QueryHistory> all = builder.finish();
  ASSERT_EQ(all.size(), 1u);
  const QueryHistory& q = all[0];
  EXPECT_EQ(q.queryHash, "Qry1aaaaaaa");
  EXPECT_EQ(q.runs, 7);
  ASSERT_EQ(q.days.size(), 3u);
  const DayStats& first = q.days[0];
  EXPECT_EQ(first.day, daysFromCivil(2026, 3, 1));
  EXPECT_EQ(first.runs, 3);
  EXPECT_EQ(first.min, 1'000'000);
  EXPECT_EQ(first.median, 2'000'000);
  EXPECT_EQ(first.p95, 3'000'000);
  EXPECT_EQ(first.max, 3'000'000);
  EXPECT_EQ(first.rowsMin, 5);
  EXPECT_EQ(first.rowsMax, 7);
  EXPECT_EQ(first.resultChanges, 1);
  EXPECT_EQ(q.days[1].resultChanges, 1);
  EXPECT_EQ(q.days[1].offsetSeconds, 7200);
  EXPECT_EQ(q.days[2].resultChanges, 0);

  EXPECT_EQ(q.changeCount, 2);
  ASSERT_EQ(q.changes.size(), 2u);
  EXPECT_EQ(q.changes[0].before.start(), "2026-03-01T11:00:00Z");
  EXPECT_EQ(q.changes[0].after.start(), "2026-03-01T12:00:00Z");
  EXPECT_EQ(q.changes[0].before.result(), "Res1aaaaaaa");
  EXPECT_EQ(q.changes[0].after.result(), "Res2aaaaaaa");
  EXPECT_EQ(q.changes[0].after.rows, 7);
  EXPECT_EQ(q.changes[1].after.start(), "2026-03-05T11:00:00+02:00");

  EXPECT_EQ(q.last.start(), "2026-03-08T09:00:00Z");
  EXPECT_EQ(q.beforeLast.start(), "2026-03-08T08:00:00Z");
  // The 7 days before 2026-03-08 hold 03-01 .. 03-07: the runs of 03-01 and 03-05.
  ASSERT_TRUE(q.median7.has_value());
  EXPECT_EQ(*q.median7, 3'000'000);  // lower middle of 1, 2, 3, 10, 20 ms
  EXPECT_EQ(*q.median30, 3'000'000);
}

TEST(HistoryBuilder, GroupsByFingerprintServerAndDatabaseBeforeOptions) {
  HistoryBuilder builder(true);
  Feeder feed(builder);
  feed.add("2026-03-01T10:00:00Z", 1'000);
  feed.use("127.0.0.1", "shop?tls=1&timeout=5");
  feed.add("2026-03-01T10:01:00Z", 2'000);
  feed.use("10.0.0.2", "shop");
  feed.add("2026-03-01T10:02:00Z", 3'000);
  feed.add("2026-03-01T10:03:00Z", 4'000, 1, "Res1aaaaaaa", "Qry2aaaaaaa");
  const std::vector<QueryHistory> all = builder.finish();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].server, "10.0.0.2");
  EXPECT_EQ(all[1].server, "127.0.0.1");
  EXPECT_EQ(all[1].database, "shop");
  EXPECT_EQ(all[1].runs, 2);
  EXPECT_EQ(all[1].keptRuns.size(), 2u);
  EXPECT_EQ(all[2].queryHash, "Qry2aaaaaaa");
  EXPECT_EQ(all[0].query, "SELECT price FROM items\nWHERE id = 1");
}

// Changes and the last runs follow start times, not the order read: after a change of zone
// a day's file holds a run that started after the next day's first run.
TEST(HistoryBuilder, ChangesAndLastRunsInStartTimeOrderAcrossFiles) {
  HistoryBuilder builder(false);
  Feeder feed(builder);
  feed.add("2026-03-01T23:00:00+01:00", 1'000, 1, "Res1aaaaaaa");  // 22:00Z
  feed.add("2026-03-01T20:00:00-05:00", 2'000, 2, "Res2aaaaaaa");  // 01:00Z on the 2nd
  builder.endFile();
  feed.add("2026-03-02T01:30:00+01:00", 3'000, 1, "Res1aaaaaaa");  // 00:30Z on the 2nd
  builder.endFile();
  std::vector<QueryHistory> all = builder.finish();
  ASSERT_EQ(all.size(), 1u);
  const QueryHistory& q = all[0];
  EXPECT_EQ(q.changeCount, 1);
  ASSERT_EQ(q.changes.size(), 1u);
  EXPECT_EQ(q.changes[0].before.start(), "2026-03-02T01:30:00+01:00");
  EXPECT_EQ(q.changes[0].after.start(), "2026-03-01T20:00:00-05:00");
  EXPECT_EQ(q.last.start(), "2026-03-01T20:00:00-05:00");
  EXPECT_EQ(q.beforeLast.start(), "2026-03-02T01:30:00+01:00");
  // The change is counted on the day of the run that brought it.
  ASSERT_EQ(q.days.size(), 2u);
  EXPECT_EQ(q.days[0].resultChanges, 1);
  EXPECT_EQ(q.days[1].resultChanges, 0);

  // Days read newest first give the same changes; equal start times keep the order read.
  HistoryBuilder reversed(false);
  Feeder back(reversed);
  back.add("2026-03-03T10:00:00Z", 1'000, 1, "Res3aaaaaaa");
  reversed.endFile();
  back.add("2026-03-02T10:00:00Z", 1'000, 1, "Res2aaaaaaa");
  back.add("2026-03-02T10:00:00Z", 1'000, 1, "Res4aaaaaaa");
  reversed.endFile();
  back.add("2026-03-01T10:00:00Z", 1'000, 1, "Res1aaaaaaa");
  reversed.endFile();
  all = reversed.finish();
  ASSERT_EQ(all.size(), 1u);
  std::vector<std::string> order;
  for (const ResultChange& c : all[0].changes)
    order.push_back(std::string(c.before.result()) + ">" + std::string(c.after.result()));
  EXPECT_EQ(order, (std::vector<std::string>{"Res1aaaaaaa>Res2aaaaaaa", "Res2aaaaaaa>Res4aaaaaaa",
                                             "Res4aaaaaaa>Res3aaaaaaa"}));
  EXPECT_EQ(all[0].last.result(), "Res3aaaaaaa");
}

// Two probes of one query on one server and database are two series.
TEST(HistoryBuilder, EachProbeIsASeriesOfItsOwn) {
  HistoryBuilder builder(false);
  Feeder feed(builder);
  feed.add("2026-03-01T10:24:00Z", 1'000, 3, "Res1aaaaaaa");
  builder.endFile();
  feed.probe("orders-replica");
  feed.add("2026-03-01T10:23:59Z", 1'000, 2, "Res2aaaaaaa");
  builder.endFile();
  const std::vector<QueryHistory> all = builder.finish();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].probe, "orders");
  EXPECT_EQ(all[1].probe, "orders-replica");
  EXPECT_EQ(all[0].changeCount + all[1].changeCount, 0);
}

TEST(HistoryBuilder, OldDaysAreSummedAndALateRunMarksItsDay) {
  HistoryBuilder builder(false);
  Feeder feed(builder);
  const int32_t start = static_cast<int32_t>(daysFromCivil(2026, 1, 1));
  for (int32_t d = 0; d < 60; ++d) {
    const std::string date = formatIsoDate(start + d);
    // Three runs a day: d+1, d+2 and 100 ms, so the median is d+2 ms.
    feed.add(date + "T01:00:00Z", (d + 1) * 1'000'000);
    feed.add(date + "T02:00:00Z", 100'000'000);
    feed.add(date + "T03:00:00Z", (d + 2) * 1'000'000);
    builder.endFile();
  }
  EXPECT_NE(feed.add("2026-01-02T05:00:00Z", 1), "");  // long summed up
  EXPECT_EQ(feed.add("2026-02-28T05:00:00Z", 1), "");  // still open
  const std::vector<QueryHistory> all = builder.finish();
  ASSERT_EQ(all.size(), 1u);
  const QueryHistory& q = all[0];
  ASSERT_EQ(q.days.size(), 60u);
  for (int32_t d = 0; d < 60; ++d) {
    SCOPED_TRACE(d);
    const DayStats& day = q.days[d];
    EXPECT_EQ(day.p95, 100'000'000);
    if (d == 1) {
      EXPECT_TRUE(day.partial);
      EXPECT_EQ(day.runs, 4);
      EXPECT_EQ(day.min, 1);
      EXPECT_EQ(day.median, 3'000'000);  // from the three runs it was summed over
    } else if (d == 58) {
      EXPECT_EQ(day.median, 59'000'000);  // lower middle of 1ns, 59, 60 and 100 ms
    } else {
      EXPECT_FALSE(day.partial);
      EXPECT_EQ(day.median, (d + 2) * 1'000'000);
    }
  }
}

TEST(Filter, DatesAndFingerprintPrefix) {
  RunRecord r;
  r.queryHash = "Ab3dEf5GhJk";
  r.start = *parseRfc3339("2026-03-14T23:30:00-05:00");  // the local date counts
  const int32_t day = static_cast<int32_t>(daysFromCivil(2026, 3, 14));
  struct Case {
    std::optional<int32_t> since, until;
    std::string prefix;
    bool accepted;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "", true},
      {day, day, "", true},
      {day + 1, std::nullopt, "", false},
      {std::nullopt, day - 1, "", false},
      {std::nullopt, std::nullopt, "Ab3", true},
      {std::nullopt, std::nullopt, "ab3", false},
      {std::nullopt, std::nullopt, "Ab3dEf5GhJkX", false},
  };
  for (const Case& c : cases) {
    Filter f;
    f.since = c.since;
    f.until = c.until;
    f.queryPrefix = c.prefix;
    EXPECT_EQ(f.accepts(r), c.accepted) << c.prefix;
  }
}

}  // namespace
}  // namespace rowprobe::history
