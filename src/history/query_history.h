// The history of each query on each server and database, built while the files stream by:
// per day the count, min, median, p95 and max of the execution time and the row range; the
// last two runs; the result changes. Run records are kept only when a caller asks for them
// (the chart needs every run); otherwise a day's times are kept only while its medians may
// still be needed, which bounds memory by days, not by years.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/statistics_reader.h"

namespace rowprobe::history {

// Which records count: local start date within [since, until], fingerprint prefix.
struct Filter {
  std::optional<int32_t> since;  // days since 1970-01-01, both ends included
  std::optional<int32_t> until;
  std::string queryPrefix;
  bool accepts(const RunRecord& record) const;
};

// The database as grouped and shown: the text before any "?".
std::string_view databaseName(std::string_view database);

// What the outputs need to know of one run.
struct RunSummary {
  bool present = false;
  int64_t startUnix = 0;
  int32_t day = 0;            // the local start date as written, days since 1970-01-01
  int32_t offsetSeconds = 0;  // the writer's offset from UTC at the start
  int64_t nanoseconds = 0;
  int64_t rows = 0;
  std::array<char, 11> resultHash{};
  std::array<char, 25> startText{};  // the start time as written
  uint8_t startTextSize = 0;

  static RunSummary of(const RunRecord& record);
  void fill(const RunRecord& record);  // in place, as the window takes each run
  std::string_view result() const { return {resultHash.data(), resultHash.size()}; }
  std::string_view start() const { return {startText.data(), startTextSize}; }
};

struct ResultChange {
  RunSummary before;
  RunSummary after;
};

struct DayStats {
  int32_t day = 0;  // the local start date, days since 1970-01-01
  int64_t runs = 0;
  int64_t min = 0, median = 0, p95 = 0, max = 0;
  int64_t rowsMin = 0, rowsMax = 0;
  int64_t resultChanges = 0;
  int32_t offsetSeconds = 0;  // the writer's offset at the day's first run
  bool partial = false;       // median and p95 leave out records that came after the summing
};

// One run as kept for the chart.
struct KeptRun {
  int64_t startUnix = 0;
  int64_t nanoseconds = 0;
  int64_t rows = 0;
  std::array<char, 11> resultHash{};
  int32_t offsetSeconds = 0;  // fits the padding: still 40 bytes
};

struct QueryHistory {
  std::string probe;  // the probe directory's name
  std::string queryHash;
  std::string server;
  std::string database;  // before any "?"
  std::string query;
  int64_t runs = 0;
  std::vector<DayStats> days;        // in date order
  RunSummary last;                   // the latest start time
  RunSummary beforeLast;             // the one before it
  std::deque<ResultChange> changes;  // the latest changes, in start-time order
  int64_t changeCount = 0;
  std::optional<int64_t> median7;   // of every run in the 7 days before the last run's day
  std::optional<int64_t> median30;  // and in the 30 days before
  std::vector<KeptRun> keptRuns;    // in time order, when asked for
};

// The value at the lower middle, and the nearest-rank 95th percentile, of sorted values.
int64_t lowerMedian(const std::vector<int64_t>& sorted);
int64_t percentile95(const std::vector<int64_t>& sorted);

class HistoryBuilder {
 public:
  static constexpr size_t changesKept = 50;
  static constexpr int32_t windowDays = 30;  // the longest comparison
  // How far behind a series' newest start a run may still arrive and take its place in time
  // order: files come in date order, and one file's runs span its local day in any zone.
  static constexpr int64_t reorderSeconds = 3 * 86'400;

  explicit HistoryBuilder(bool keepRuns) : keepRuns_(keepRuns) {}

  // The probe of the records that follow.
  void beginFile(std::string_view probe);
  // Called for every accepted record, in the order read. Returns a problem text when the
  // record arrived too late for a day already summed up or for the comparisons in time
  // order, else an empty view.
  std::string_view add(const HeaderBlock* header, const RunRecord& record);
  // Lets days drop their times once they are too old for any comparison.
  void endFile();
  // Every query, by probe, fingerprint, server and database.
  std::vector<QueryHistory> finish();

 private:
  struct Day {
    DayStats stats;
    std::vector<int64_t> times;
    bool summed = false;
  };
  struct Group {
    QueryHistory history;
    std::map<int32_t, Day> days;
    Day* lastDay = nullptr;
    // Runs waiting to be compared with their neighbours in start-time order, from
    // pendingFrom on, in the order read (which a stable sort keeps for equal start times).
    std::vector<RunSummary> pending;
    size_t pendingFrom = 0;
    int64_t newestStart = INT64_MIN;
    int32_t newestDay = INT32_MIN;
    int32_t firstOpenDay = INT32_MIN;  // days before it are summed up
    bool touched = false;
  };

  Group& groupFor(const HeaderBlock* header, std::string_view queryHash);
  static void sum(Day& day);
  // Compares the pending runs that started before `until` with the runs before them.
  static void settle(Group& group, int64_t until);

  bool keepRuns_;
  std::string probe_;
  std::unordered_map<std::string, std::unique_ptr<Group>> groups_;
  // The group of the previous record, valid while header and fingerprint stay the same.
  Group* cached_ = nullptr;
  uint64_t cachedGeneration_ = UINT64_MAX;
  std::array<char, 11> cachedHash_{};
};

}  // namespace rowprobe::history
