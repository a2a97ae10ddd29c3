// Chart data for the history page. Times go out as Unix seconds with a fraction, the unit the
// chart's time axis uses; execution times as whole nanoseconds.
#include "history/chart_data.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "history/html_escape.h"

namespace rowprobe::history {
namespace {

void appendInt(std::string& out, int64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Whole seconds and the fraction apart, so large instants keep their sub-microsecond part.
void appendSeconds(std::string& out, int64_t ns) {
  int64_t seconds = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest < 0) {
    seconds -= 1;
    rest += 1'000'000'000;
  }
  const double value = static_cast<double>(seconds) + static_cast<double>(rest) / 1e9;
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Comma-separated, for the fixed-length rows of the days and marks arrays.
void appendInts(std::string& out, std::initializer_list<int64_t> values) {
  bool first = true;
  for (const int64_t value : values) {
    if (!first) out += ',';
    first = false;
    appendInt(out, value);
  }
}

template <typename Each>
void appendArray(std::string& out, const char* name, size_t size, Each each) {
  out += '"';
  out += name;
  out += "\":[";
  for (size_t i = 0; i < size; ++i) {
    if (i != 0) out += ',';
    each(i);
  }
  out += ']';
}

}  // namespace

std::vector<ChangeMark> findChanges(const HtmlQuery& query) {
  std::vector<ChangeMark> marks;
  const auto& runs = query.runs;
  const auto resultOf = [&](const HtmlRun& run) -> const std::string* {
    return run.result < query.results.size() ? &query.results[run.result] : nullptr;
  };
  for (size_t i = 1; i < runs.size(); ++i) {
    const HtmlRun& before = runs[i - 1];
    const HtmlRun& after = runs[i];
    const std::string* a = resultOf(before);
    const std::string* b = resultOf(after);
    const bool resultChanged =
        before.result != after.result && (a == nullptr || b == nullptr || *a != *b);
    const bool rowsChanged = before.rows != after.rows;
    if (resultChanged || rowsChanged) marks.push_back({i, resultChanged, rowsChanged});
  }
  return marks;
}

std::vector<Bucket> bucketRuns(const std::vector<HtmlRun>& runs, size_t count) {
  std::vector<Bucket> buckets;
  if (runs.empty() || count == 0) return buckets;
  const int64_t first = runs.front().startNs;
  // Unsigned, so the span of any two int64 instants fits; +1 keeps every index below count.
  const uint64_t span = static_cast<uint64_t>(runs.back().startNs) - static_cast<uint64_t>(first);
  const uint64_t width = span / count + 1;
  std::vector<int64_t> values;
  size_t i = 0;
  while (i < runs.size()) {
    const uint64_t index =
        (static_cast<uint64_t>(runs[i].startNs) - static_cast<uint64_t>(first)) / width;
    values.clear();
    while (i < runs.size() &&
           (static_cast<uint64_t>(runs[i].startNs) - static_cast<uint64_t>(first)) / width ==
               index) {
      values.push_back(runs[i].executionNs);
      ++i;
    }
    Bucket bucket;
    bucket.middleNs =
        static_cast<int64_t>(static_cast<uint64_t>(first) + index * width + width / 2);
    bucket.runs = values.size();
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    bucket.minNs = *lo;
    bucket.maxNs = *hi;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    bucket.medianNs = *middle;
    buckets.push_back(bucket);
  }
  return buckets;
}

void appendChartJson(std::string& out, const HtmlQuery& query,
                     const std::vector<ChangeMark>& marks) {
  const auto& runs = query.runs;
  const bool bucketed = runs.size() > kBucketThreshold;
  out += "{\"bucketed\":";
  out += bucketed ? "true," : "false,";
  // The first and last run's start, which the chart's time axis spans.
  out += "\"first\":";
  appendSeconds(out, runs.empty() ? 0 : runs.front().startNs);
  out += ",\"last\":";
  appendSeconds(out, runs.empty() ? 0 : runs.back().startNs);
  out += ',';
  if (bucketed) {
    const std::vector<Bucket> buckets = bucketRuns(runs, kBucketCount);
    const auto field = [&](const char* name, auto get) {
      appendArray(out, name, buckets.size(), [&](size_t i) { appendInt(out, get(buckets[i])); });
      out += ',';
    };
    appendArray(out, "x", buckets.size(),
                [&](size_t i) { appendSeconds(out, buckets[i].middleNs); });
    out += ',';
    field("min", [](const Bucket& b) { return b.minNs; });
    field("med", [](const Bucket& b) { return b.medianNs; });
    field("max", [](const Bucket& b) { return b.maxNs; });
    field("n", [](const Bucket& b) { return static_cast<int64_t>(b.runs); });
  } else {
    appendArray(out, "x", runs.size(), [&](size_t i) { appendSeconds(out, runs[i].startNs); });
    out += ',';
    appendArray(out, "y", runs.size(), [&](size_t i) { appendInt(out, runs[i].executionNs); });
    out += ',';
    appendArray(out, "rows", runs.size(), [&](size_t i) { appendInt(out, runs[i].rows); });
    out += ',';
    appendArray(out, "result", runs.size(), [&](size_t i) { appendInt(out, runs[i].result); });
    out += ',';
  }
  appendArray(out, "results", query.results.size(),
              [&](size_t i) { appendJsonString(out, query.results[i]); });
  out += ',';
  // [start seconds, end seconds, median ns, p95 ns]; days without a time span are left out.
  std::vector<const HtmlDay*> days;
  for (const HtmlDay& day : query.days) {
    if (day.endSeconds > day.startSeconds) days.push_back(&day);
  }
  appendArray(out, "days", days.size(), [&](size_t i) {
    const HtmlDay& day = *days[i];
    out += '[';
    appendInts(out, {day.startSeconds, day.endSeconds, day.medianNs, day.p95Ns});
    out += ']';
  });
  out += ',';
  // [time, 1 result changed + 2 rows changed, rows before, rows after, result before, after]
  appendArray(out, "marks", marks.size(), [&](size_t i) {
    const HtmlRun& before = runs[marks[i].run - 1];
    const HtmlRun& after = runs[marks[i].run];
    out += '[';
    appendSeconds(out, after.startNs);
    out += ',';
    appendInts(out, {(marks[i].resultChanged ? 1 : 0) + (marks[i].rowsChanged ? 2 : 0), before.rows,
                     after.rows, before.result, after.result});
    out += ']';
  });
  out += '}';
}

}  // namespace rowprobe::history
