// Chart data for the history page. Times go out as Unix seconds with a fraction, the unit the
// chart's time axis uses; execution times as whole nanoseconds.
#include "history/chart_data.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>

#include "common/civil_date.h"
#include "history/html_escape.h"

namespace rowprobe::history {
namespace {

__extension__ typedef __int128 Wide;  // a time span times the bucket count

int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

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

// A run's start as its writer's clock showed it: "2026-03-10T23:00:00+01:00", "...Z" at UTC.
std::string startText(const HtmlRun& run) {
  const int64_t local = floorDiv(run.startNs, 1'000'000'000) + run.offsetSeconds;
  const int64_t days = floorDiv(local, 86'400);
  const int64_t second = local - days * 86'400;
  const CivilDate date = civilFromDays(days);
  char text[40];
  int n = std::snprintf(
      text, sizeof text, "%04lld-%02d-%02dT%02lld:%02lld:%02lld", static_cast<long long>(date.year),
      date.month, date.day, static_cast<long long>(second / 3600),
      static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
  if (run.offsetSeconds == 0) return std::string(text, static_cast<size_t>(n)) + "Z";
  const int32_t offset = run.offsetSeconds < 0 ? -run.offsetSeconds : run.offsetSeconds;
  n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%c%02d:%02d",
                     run.offsetSeconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
  return std::string(text, static_cast<size_t>(n));
}

// The marks a chart draws, as indexes of the first of each group: every mark for a chart of
// runs; one group per stretch of a bucketed chart, which a mark of any kind in it stands for.
std::vector<size_t> drawnMarks(const std::vector<ChangeMark>& marks,
                               const std::vector<HtmlRun>& runs, bool bucketed) {
  std::vector<size_t> drawn;
  const int64_t span = runs.empty() ? 0 : runs.back().startNs - runs.front().startNs;
  int64_t lastStretch = -1;
  for (size_t i = 0; i < marks.size(); ++i) {
    int64_t stretch = static_cast<int64_t>(marks[i].run);
    if (bucketed && span > 0) {
      stretch = static_cast<int64_t>(
          static_cast<Wide>(runs[marks[i].run].startNs - runs.front().startNs) *
          static_cast<Wide>(kBucketCount) / span);
    }
    if (drawn.empty() || stretch != lastStretch) drawn.push_back(i);
    lastStretch = stretch;
  }
  return drawn;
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
  // Result names: every one for a chart of runs; for a bucketed chart only those its marks
  // and listed changes name, renumbered, since a result that changes at every run would
  // otherwise put every run's name into the page.
  std::vector<uint32_t> resultIndex;  // old index -> new, for a bucketed chart
  std::vector<uint32_t> namedResults;
  if (bucketed) {
    resultIndex.assign(query.results.size(), UINT32_MAX);
    const auto name = [&](uint32_t result) {
      if (result < resultIndex.size() && resultIndex[result] == UINT32_MAX) {
        resultIndex[result] = static_cast<uint32_t>(namedResults.size());
        namedResults.push_back(result);
      }
    };
    const auto nameMark = [&](const ChangeMark& m) {
      name(runs[m.run - 1].result);
      name(runs[m.run].result);
    };
    for (size_t i : drawnMarks(marks, runs, bucketed)) nameMark(marks[i]);
    for (size_t i = marks.size() - std::min(marks.size(), kChangesListed); i < marks.size(); ++i)
      nameMark(marks[i]);
    appendArray(out, "results", namedResults.size(),
                [&](size_t i) { appendJsonString(out, query.results[namedResults[i]]); });
  } else {
    appendArray(out, "results", query.results.size(),
                [&](size_t i) { appendJsonString(out, query.results[i]); });
  }
  out += ',';
  const auto resultOf = [&](uint32_t result) -> int64_t {
    if (!bucketed) return result;
    return result < resultIndex.size() ? resultIndex[result] : result;
  };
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
  // Each mark: [time, 1 result changed + 2 rows changed, rows before, rows after, result
  // before, result after, changes it stands for, "start as written"]. A bucketed chart draws
  // one mark per kind and stretch (a result that changes at every run must not hide the
  // line); the list under it gets the latest changes exactly.
  const auto appendMark = [&](const ChangeMark& mark, int kind, size_t count) {
    const HtmlRun& before = runs[mark.run - 1];
    const HtmlRun& after = runs[mark.run];
    out += '[';
    appendSeconds(out, after.startNs);
    out += ',';
    appendInts(out, {kind, before.rows, after.rows, resultOf(before.result), resultOf(after.result),
                     static_cast<int64_t>(count)});
    out += ',';
    appendJsonString(out, startText(after));
    out += ']';
  };
  const auto kindOf = [](const ChangeMark& m) {
    return (m.resultChanged ? 1 : 0) + (m.rowsChanged ? 2 : 0);
  };
  const std::vector<size_t> drawn = drawnMarks(marks, runs, bucketed);
  std::vector<int> kinds(drawn.size(), 0);
  std::vector<size_t> counts(drawn.size(), 0);
  for (size_t group = 0; group < drawn.size(); ++group) {
    const size_t end = group + 1 < drawn.size() ? drawn[group + 1] : marks.size();
    for (size_t m = drawn[group]; m < end; ++m) kinds[group] |= kindOf(marks[m]);
    counts[group] = end - drawn[group];
  }
  appendArray(out, "marks", drawn.size(),
              [&](size_t i) { appendMark(marks[drawn[i]], kinds[i], counts[i]); });
  out += ',';
  const size_t listed = std::min(marks.size(), kChangesListed);
  appendArray(out, "changes", listed, [&](size_t i) {
    const ChangeMark& m = marks[marks.size() - listed + i];
    appendMark(m, kindOf(m), 1);
  });
  out += ",\"changeCount\":";
  appendInt(out, static_cast<int64_t>(marks.size()));
  out += '}';
}

}  // namespace rowprobe::history
