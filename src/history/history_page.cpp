// From the histories to the page generator's input: every kept run in time order with its
// result as an index, and the day table with its texts formed here as in the terminal view.
#include "history/history_page.h"

#include "history/html_report.h"
#include "history/terminal_view.h"
#include "report/time_parse.h"
#include "report/time_text.h"

namespace rowprobe::history {
namespace {

constexpr int64_t nanosPerSecond = 1'000'000'000;
constexpr int64_t secondsPerDay = 86'400;

HtmlQuery pageInput(const QueryHistory& q) {
  HtmlQuery page;
  page.probe = q.probe;
  page.fingerprint = q.queryHash;
  page.queryText = q.query;
  page.server = q.server;
  page.database = q.database;
  page.runs.reserve(q.keptRuns.size());
  for (const KeptRun& run : q.keptRuns) {
    HtmlRun r;
    r.startNs = run.startUnix * nanosPerSecond;
    r.executionNs = run.nanoseconds;
    r.rows = run.rows;
    r.offsetSeconds = run.offsetSeconds;
    r.result = addResult(page, std::string_view(run.resultHash.data(), run.resultHash.size()));
    page.runs.push_back(r);
  }
  for (const DayStats& d : q.days) {
    HtmlDay day;
    day.date = formatIsoDate(d.day);
    day.runs = d.runs;
    day.min = formatDuration(d.min);
    day.median = formatDuration(d.median);
    day.p95 = formatDuration(d.p95);
    day.max = formatDuration(d.max);
    day.rows = rowsText(d.rowsMin, d.rowsMax);
    day.resultChanges = d.resultChanges;
    // The local day as its first run's offset places it on the time axis.
    day.startSeconds = int64_t{d.day} * secondsPerDay - d.offsetSeconds;
    day.endSeconds = day.startSeconds + secondsPerDay;
    day.medianNs = d.median;
    day.p95Ns = d.p95;
    page.days.push_back(std::move(day));
  }
  return page;
}

}  // namespace

Status writeHistoryPage(const std::string& path, const std::vector<QueryHistory>& queries) {
  std::vector<HtmlQuery> pages;
  pages.reserve(queries.size());
  for (const QueryHistory& q : queries) pages.push_back(pageInput(q));
  return writeHtmlReport(path, pages);
}

}  // namespace rowprobe::history
