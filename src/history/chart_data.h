// The numbers behind one query's chart: where the result or the row count changed, the time
// buckets of a long history, and the JSON object the page script draws from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/html_report.h"

namespace rowprobe::history {

// The run at which something changed against the run before it.
struct ChangeMark {
  size_t run = 0;
  bool resultChanged = false;
  bool rowsChanged = false;
};

// Every change between consecutive runs; runs must be in time order.
std::vector<ChangeMark> findChanges(const HtmlQuery& query);

// The runs inside one stretch of time; only stretches with runs are kept.
struct Bucket {
  int64_t middleNs = 0;  // the middle of the stretch, where the chart places it
  int64_t minNs = 0;
  int64_t medianNs = 0;  // the lower middle value for an even count: always a real run's time
  int64_t maxNs = 0;
  size_t runs = 0;
};

// Splits the time from the first to the last run into `count` equal stretches.
// Runs must be in time order.
std::vector<Bucket> bucketRuns(const std::vector<HtmlRun>& runs, size_t count);

// Appends the chart's data as one JSON object (see history_page.js for its fields); `marks` are
// findChanges(query).
void appendChartJson(std::string& out, const HtmlQuery& query,
                     const std::vector<ChangeMark>& marks);

}  // namespace rowprobe::history
