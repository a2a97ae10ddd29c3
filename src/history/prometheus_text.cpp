// Each metric family once, with its HELP and TYPE lines, then one sample per query.
#include "history/prometheus_text.h"

#include <charconv>
#include <string_view>

#include "common/clock.h"
#include "history/text_escape.h"

namespace rowprobe::history {
namespace {

struct Family {
  std::string_view name;
  std::string_view help;
  std::string (*value)(const QueryHistory& q);
};

std::string integer(int64_t value) {
  return std::to_string(value);
}

std::string decimal(double value) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

const Family families[] = {
    {"rowprobe_last_run_duration_seconds", "Execution time of the query's last run.",
     [](const QueryHistory& q) { return decimal(durationSeconds(q.last.nanoseconds)); }},
    {"rowprobe_last_run_rows", "Rows returned by the query's last run.",
     [](const QueryHistory& q) { return integer(q.last.rows); }},
    {"rowprobe_last_run_start_time_seconds", "Start time of the query's last run, Unix seconds.",
     [](const QueryHistory& q) { return integer(q.last.startUnix); }},
    {"rowprobe_last_run_result_changed",
     "1 when the last run's result differs from the run before it, else 0.",
     [](const QueryHistory& q) {
       return integer(q.beforeLast.present && q.beforeLast.resultHash != q.last.resultHash);
     }},
    {"rowprobe_runs", "Runs of the query in the statistics files read.",
     [](const QueryHistory& q) { return integer(q.runs); }},
};

}  // namespace

std::string renderPrometheus(const std::vector<QueryHistory>& queries) {
  std::string out;
  for (const Family& family : families) {
    out += "# HELP ";
    out += family.name;
    out += ' ';
    out += family.help;
    out += "\n# TYPE ";
    out += family.name;
    out += " gauge\n";
    for (const QueryHistory& q : queries) {
      if (!q.last.present) continue;
      out += family.name;
      out += "{query_hash=\"";
      appendLabelValue(out, q.queryHash);
      out += "\",server=\"";
      appendLabelValue(out, q.server);
      out += "\",database=\"";
      appendLabelValue(out, q.database);
      out += "\"} ";
      out += family.value(q);
      out += '\n';
    }
  }
  return out;
}

}  // namespace rowprobe::history
