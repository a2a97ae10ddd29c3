// Each metric family once, with its HELP and TYPE lines, then one sample per series or
// probe. Values are plain decimals; a family whose value a series lacks skips that series.
#include "history/prometheus_text.h"

#include <map>
#include <optional>
#include <string_view>

#include "history/check_mode.h"
#include "history/text_escape.h"

namespace rowprobe::history {
namespace {

// Renders the histories as gauge text in two passes. The first takes one row of the family table
// at a time and runs its value function over the queries, because a family's samples must stand
// together under a single head. The second gathers the series count and newest start of each
// probe, then writes the two probe families from those facts. A query without a last run is
// skipped in both passes, so the value functions may read the last run unchecked.
struct SeriesFamily {
  std::string_view name;
  std::string_view help;
  std::optional<std::string> (*value)(const QueryHistory& q);
};

std::string integer(int64_t value) {
  return std::to_string(value);
}

const SeriesFamily seriesFamilies[] = {
    {"rowprobe_last_run_duration_seconds", "Execution time of the series' last run.",
     [](const QueryHistory& q) -> std::optional<std::string> {
       return plainSeconds(q.last.nanoseconds);
     }},
    {"rowprobe_last_run_rows", "Rows returned by the series' last run.",
     [](const QueryHistory& q) -> std::optional<std::string> { return integer(q.last.rows); }},
    {"rowprobe_last_run_start_time_seconds", "Start time of the series' last run, Unix seconds.",
     [](const QueryHistory& q) -> std::optional<std::string> { return integer(q.last.startUnix); }},
    {"rowprobe_last_run_result_changed",
     "1 when the last run's result differs from the run before it, else 0.",
     [](const QueryHistory& q) -> std::optional<std::string> {
       // The comparison turns into 1 or 0. A series with a single run has nothing to differ from,
       // so it gives 0 and still has a sample.
       return integer(q.beforeLast.present && q.beforeLast.resultHash != q.last.resultHash);
     }},
    {"rowprobe_median_7d_duration_seconds",
     "Median execution time of the series' runs in the 7 days before its last run's day.",
     [](const QueryHistory& q) -> std::optional<std::string> {
       // Without runs in those 7 days the sample is left out, since a 0 would read as a measured
       // duration.
       if (!q.median7) return std::nullopt;
       return plainSeconds(*q.median7);
     }},
    {"rowprobe_runs", "Runs of the series in the statistics files read.",
     [](const QueryHistory& q) -> std::optional<std::string> { return integer(q.runs); }},
};

void appendHead(std::string& out, std::string_view name, std::string_view help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += " gauge\n";
}

void appendProbeLabel(std::string& out, std::string_view probe) {
  out += "probe=\"";
  appendLabelValue(out, probe);
  out += '"';
}

}  // namespace

std::string renderPrometheus(const std::vector<QueryHistory>& queries,
                             const std::vector<std::string>& probes) {
  std::string out;
  for (const SeriesFamily& family : seriesFamilies) {
    appendHead(out, family.name, family.help);
    for (const QueryHistory& q : queries) {
      if (!q.last.present) continue;
      const std::optional<std::string> value = family.value(q);
      if (!value) continue;
      out += family.name;
      out += '{';
      appendProbeLabel(out, q.probe);
      out += ",query_hash=\"";
      appendLabelValue(out, q.queryHash);
      out += "\",server=\"";
      appendLabelValue(out, q.server);
      out += "\",database=\"";
      appendLabelValue(out, q.database);
      out += "\"} ";
      out += *value;
      out += '\n';
    }
  }

  struct ProbeFacts {
    int64_t series = 0;
    std::optional<int64_t> newestStart;
  };
  // The ordered map writes probes by name, whatever order they were found in.
  std::map<std::string, ProbeFacts> facts;
  // Indexing alone creates the entry with a count of 0, and a name listed twice still gives one
  // sample.
  for (const std::string& probe : probes) facts[probe];
  for (const QueryHistory& q : queries) {
    if (!q.last.present) continue;
    ProbeFacts& f = facts[q.probe];
    ++f.series;
    // The empty optional lets the first run in whatever its time, even one before 1970. Starts of
    // 100, 300 and 200 leave 300.
    if (!f.newestStart || q.last.startUnix > *f.newestStart) f.newestStart = q.last.startUnix;
  }
  appendHead(out, "rowprobe_probe_series",
             "Series with at least one run in the probe's statistics files; 0: it never ran.");
  for (const auto& [probe, f] : facts) {
    out += "rowprobe_probe_series{";
    appendProbeLabel(out, probe);
    out += "} " + integer(f.series) + '\n';
  }
  appendHead(out, "rowprobe_probe_last_run_start_time_seconds",
             "Start time of the probe's newest run, Unix seconds.");
  for (const auto& [probe, f] : facts) {
    // A probe that never ran shows 0 series above but has no sample here, where 0 would mean a run
    // in 1970.
    if (!f.newestStart) continue;
    out += "rowprobe_probe_last_run_start_time_seconds{";
    appendProbeLabel(out, probe);
    out += "} " + integer(*f.newestStart) + '\n';
  }
  return out;
}

}  // namespace rowprobe::history
