// The self-contained HTML page of a query's history: one time-series chart per query (every
// run, daily median and p95, a mark at every change of result or row count) and its day table.
// The page embeds its chart script and data and loads nothing from the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace rowprobe::history {

// One run as the chart needs it; kept small because a year of minutely runs is half a million.
struct HtmlRun {
  int64_t startNs = 0;        // Unix time of the run's start, nanoseconds
  int64_t executionNs = 0;    // the measured execution time
  int64_t rows = 0;           // rows returned
  uint32_t result = 0;        // index into HtmlQuery::results
  int32_t offsetSeconds = 0;  // the writer's offset from UTC at the start (fits the padding)
};

// One row of the day table, with its texts already formatted by the caller.
struct HtmlDay {
  std::string date;  // "2025-03-14"
  int64_t runs = 0;
  std::string min, median, p95, max;  // duration texts
  std::string rows;                   // "42", or "40–42" when it varied
  int64_t resultChanges = 0;
  // Where the day's median and p95 lines run on the time axis: the Unix seconds of the local
  // day's start and of the next day's start. A day whose end is not after its start gets no line.
  int64_t startSeconds = 0;
  int64_t endSeconds = 0;
  int64_t medianNs = 0;
  int64_t p95Ns = 0;
};

// One query of one probe on one server and database.
struct HtmlQuery {
  std::string probe;  // the probe directory's name; empty leaves it out
  std::string fingerprint;
  std::string queryText;
  std::string server;
  std::string database;
  std::vector<std::string> results;  // result fingerprints the runs point at
  std::vector<HtmlRun> runs;         // in order of start time
  std::vector<HtmlDay> days;         // in date order
};

// The index of the result fingerprint for the next run in time order: the previous run's
// index when the fingerprint is the same, else a new entry. Keeps runs free of strings.
uint32_t addResult(HtmlQuery& query, std::string_view resultFingerprint);

// Above this many runs a chart shows min, median and max per time bucket instead of every run.
inline constexpr size_t kBucketThreshold = 20000;
// The number of time buckets such a chart is divided into.
inline constexpr size_t kBucketCount = 2000;
// The changes the page lists under a chart: the latest, as the terminal view lists its last 50.
inline constexpr size_t kChangesListed = 100;

// The whole page as text.
std::string renderHtmlReport(const std::vector<HtmlQuery>& queries);

// Writes the page to path, replacing any file there.
[[nodiscard]] Status writeHtmlReport(const std::string& path,
                                     const std::vector<HtmlQuery>& queries);

}  // namespace rowprobe::history
