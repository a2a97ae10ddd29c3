// Building the per-query history. Files arrive in date order, so once a day lies more than
// the longest comparison window behind the newest day of its query its times are summed up
// and dropped; a record that still arrives for such a day is counted, but its time can no
// longer enter the day's median and p95, and the day says so. Result changes and the last
// runs are found in start-time order: runs wait in a short window sorted by start time
// before each is compared with the one before it.
#include "history/query_history.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <tuple>

namespace rowprobe::history {
namespace {

template <size_t N>
std::array<char, N> copyHash(std::string_view text) {
  std::array<char, N> out{};
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
  return out;
}

// The lower median and the nearest-rank p95 by selection, not sorting: the same values as
// lowerMedian and percentile95 of the sorted times, in linear time. Reorders values.
void selectQuantiles(std::vector<int64_t>& values, int64_t& median, int64_t& p95) {
  if (values.empty()) {
    median = p95 = 0;
    return;
  }
  const size_t medianAt = (values.size() - 1) / 2;
  const size_t p95At = (values.size() * 95 + 99) / 100 - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(p95At), values.end());
  p95 = values[p95At];
  std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(medianAt),
                   values.begin() + static_cast<ptrdiff_t>(p95At));
  median = medianAt == p95At ? p95 : values[medianAt];
}

std::optional<int64_t> medianOfDays(const std::map<int32_t, std::vector<int64_t>>& byDay,
                                    int32_t from, int32_t to) {
  std::vector<int64_t> values;
  for (auto it = byDay.lower_bound(from); it != byDay.end() && it->first <= to; ++it)
    values.insert(values.end(), it->second.begin(), it->second.end());
  if (values.empty()) return std::nullopt;
  int64_t median = 0, p95 = 0;
  selectQuantiles(values, median, p95);
  return median;
}

}  // namespace

bool Filter::accepts(const RunRecord& record) const {
  if (since && record.start.localDay < *since) return false;
  if (until && record.start.localDay > *until) return false;
  return record.queryHash.starts_with(queryPrefix);
}

std::string_view databaseName(std::string_view database) {
  return database.substr(0, database.find('?'));
}

RunSummary RunSummary::of(const RunRecord& record) {
  RunSummary s;
  s.fill(record);
  return s;
}

void RunSummary::fill(const RunRecord& record) {
  present = true;
  startUnix = record.start.unixSeconds;
  day = record.start.localDay;
  offsetSeconds = record.start.offsetSeconds;
  nanoseconds = record.nanoseconds;
  rows = record.rows;
  // Straight into the fields: an array built aside and copied in stalls on its odd size.
  resultHash.fill(0);
  std::memcpy(resultHash.data(), record.resultHash.data(),
              std::min(resultHash.size(), record.resultHash.size()));
  startTextSize = static_cast<uint8_t>(std::min(record.startText.size(), startText.size()));
  std::memcpy(startText.data(), record.startText.data(), startTextSize);
}

int64_t lowerMedian(const std::vector<int64_t>& sorted) {
  return sorted.empty() ? 0 : sorted[(sorted.size() - 1) / 2];
}

int64_t percentile95(const std::vector<int64_t>& sorted) {
  if (sorted.empty()) return 0;
  const size_t rank = (sorted.size() * 95 + 99) / 100;  // ceil(0.95 n), at least 1
  return sorted[rank - 1];
}

void HistoryBuilder::beginFile(std::string_view probe) {
  if (probe == probe_) return;
  probe_.assign(probe);
  cached_ = nullptr;
}

HistoryBuilder::Group& HistoryBuilder::groupFor(const HeaderBlock* header,
                                                std::string_view queryHash) {
  const uint64_t generation = header != nullptr ? header->generation : 0;
  if (cached_ != nullptr && generation == cachedGeneration_ &&
      std::string_view(cachedHash_.data(), cachedHash_.size()) == queryHash)
    return *cached_;
  const std::string_view server = header != nullptr ? std::string_view(header->server) : "";
  const std::string_view database =
      header != nullptr ? databaseName(header->database) : std::string_view();
  std::string key(probe_);
  key += '\n';
  key += queryHash;
  key += '\n';
  key += server;
  key += '\n';
  key += database;
  std::unique_ptr<Group>& slot = groups_[key];
  if (!slot) {
    slot = std::make_unique<Group>();
    slot->history.probe = probe_;
    slot->history.queryHash.assign(queryHash);
    slot->history.server.assign(server);
    slot->history.database.assign(database);
    if (header != nullptr) slot->history.query = header->query;
  }
  cached_ = slot.get();
  cachedGeneration_ = generation;
  cachedHash_ = copyHash<11>(queryHash);
  return *cached_;
}

std::string_view HistoryBuilder::add(const HeaderBlock* header, const RunRecord& record) {
  Group& g = groupFor(header, record.queryHash);
  g.touched = true;
  QueryHistory& h = g.history;
  ++h.runs;

  const int32_t dayNumber = record.start.localDay;
  if (g.lastDay == nullptr || g.lastDay->stats.day != dayNumber) {
    Day& fresh = g.days[dayNumber];
    if (fresh.stats.runs == 0) {
      fresh.stats.day = dayNumber;
      fresh.stats.offsetSeconds = record.start.offsetSeconds;
    }
    g.lastDay = &fresh;
  }
  Day& day = *g.lastDay;
  DayStats& d = day.stats;
  if (d.runs == 0) {
    d.min = d.max = record.nanoseconds;
    d.rowsMin = d.rowsMax = record.rows;
  } else {
    d.min = std::min(d.min, record.nanoseconds);
    d.max = std::max(d.max, record.nanoseconds);
    d.rowsMin = std::min(d.rowsMin, record.rows);
    d.rowsMax = std::max(d.rowsMax, record.rows);
  }
  ++d.runs;
  std::string_view problem;
  if (day.summed) {
    d.partial = true;
    problem =
        "a run of a day already summed up (files out of date order); "
        "that day's median and p95 leave it out";
  } else {
    day.times.push_back(record.nanoseconds);
  }
  g.newestDay = std::max(g.newestDay, dayNumber);

  const int64_t startUnix = record.start.unixSeconds;
  if (h.last.present && startUnix < h.last.startUnix) {
    // Older than a run already compared: counted in its day, but not placed among the changes.
    problem =
        "a run older than runs already compared (files out of date order); "
        "left out of the result changes and the last runs";
  } else {
    g.pending.emplace_back().fill(record);
    g.newestStart = std::max(g.newestStart, startUnix);
  }
  if (keepRuns_) {
    KeptRun& kept = h.keptRuns.emplace_back();
    kept.startUnix = startUnix;
    kept.nanoseconds = record.nanoseconds;
    kept.rows = record.rows;
    std::memcpy(kept.resultHash.data(), record.resultHash.data(),
                std::min(kept.resultHash.size(), record.resultHash.size()));
    kept.offsetSeconds = record.start.offsetSeconds;
  }
  return problem;
}

void HistoryBuilder::settle(Group& g, int64_t until) {
  std::vector<RunSummary>& pending = g.pending;
  const auto begin = pending.begin() + static_cast<ptrdiff_t>(g.pendingFrom);
  const auto earlier = [](const RunSummary& a, const RunSummary& b) {
    return a.startUnix < b.startUnix;
  };
  if (!std::is_sorted(begin, pending.end(), earlier))
    std::stable_sort(begin, pending.end(), earlier);
  QueryHistory& h = g.history;
  size_t done = g.pendingFrom;
  // Each run against the one before it; the last two are copied out once, at the end.
  const RunSummary* previous = h.last.present ? &h.last : nullptr;
  for (; done < pending.size() && pending[done].startUnix < until; ++done) {
    const RunSummary& run = pending[done];
    if (previous != nullptr && previous->resultHash != run.resultHash) {
      ++g.days[run.day].stats.resultChanges;
      ++h.changeCount;
      h.changes.push_back({*previous, run});
      if (h.changes.size() > changesKept) h.changes.pop_front();
    }
    previous = &run;
  }
  const size_t settled = done - g.pendingFrom;
  if (settled >= 2) {
    h.beforeLast = pending[done - 2];
    h.last = pending[done - 1];
  } else if (settled == 1) {
    h.beforeLast = h.last;
    h.last = pending[done - 1];
  }
  // The compared runs leave the front; moving the rest down only once they are the minority
  // keeps a long read from copying the window at every file.
  g.pendingFrom = done;
  if (g.pendingFrom * 2 >= pending.size()) {
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(g.pendingFrom));
    g.pendingFrom = 0;
  }
}

void HistoryBuilder::sum(Day& day) {
  if (day.summed) return;
  selectQuantiles(day.times, day.stats.median, day.stats.p95);
  day.times.clear();
  day.times.shrink_to_fit();
  day.summed = true;
}

void HistoryBuilder::endFile() {
  for (auto& [key, group] : groups_) {
    if (!group->touched) continue;
    group->touched = false;
    settle(*group, group->newestStart - reorderSeconds);
    // Only the days not summed yet are visited, so years of files cost no more per file.
    const int32_t oldest = group->newestDay - windowDays - 1;
    if (oldest <= group->firstOpenDay) continue;
    for (auto it = group->days.lower_bound(group->firstOpenDay);
         it != group->days.end() && it->first < oldest; ++it)
      sum(it->second);
    group->firstOpenDay = oldest;
  }
}

std::vector<QueryHistory> HistoryBuilder::finish() {
  std::vector<QueryHistory> out;
  out.reserve(groups_.size());
  for (auto& [key, group] : groups_) {
    settle(*group, INT64_MAX);
    QueryHistory& h = group->history;
    std::map<int32_t, std::vector<int64_t>> recent;
    for (auto& [number, day] : group->days) {
      if (!day.summed) recent[number] = day.times;
      sum(day);
      h.days.push_back(day.stats);
    }
    if (h.last.present) {
      const int32_t runDay = h.last.day;
      h.median7 = medianOfDays(recent, runDay - 7, runDay - 1);
      h.median30 = medianOfDays(recent, runDay - 30, runDay - 1);
    }
    std::stable_sort(h.keptRuns.begin(), h.keptRuns.end(),
                     [](const KeptRun& a, const KeptRun& b) { return a.startUnix < b.startUnix; });
    out.push_back(std::move(h));
  }
  std::sort(out.begin(), out.end(), [](const QueryHistory& a, const QueryHistory& b) {
    return std::tie(a.probe, a.queryHash, a.server, a.database) <
           std::tie(b.probe, b.queryHash, b.server, b.database);
  });
  return out;
}

}  // namespace rowprobe::history
