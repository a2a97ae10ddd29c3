// The history page: its layout, the policy that keeps it offline, and writing it in one piece.
//
// The Content-Security-Policy allows nothing from anywhere except the page's own two scripts,
// named by their SHA-256: a query text that somehow got past escaping still could not run
// script or load anything. The data block is JSON, which the browser never executes.
#include "history/html_report.h"

#include <sha2.h>
#include <sodium/utils.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "common/file_ops.h"
#include "history/chart_data.h"
#include "history/html_escape.h"
#include "history/page_assets.h"
#include "history/platform.h"

namespace rowprobe::history {
namespace {

// Forms a quoted source expression for the policy's script-src. The digest must cover exactly the
// bytes between the script tags; a single added newline there would make the browser refuse the
// script.
std::string scriptHash(std::string_view script) {
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, reinterpret_cast<const uint8_t*>(script.data()), script.size());
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context);
  // The length macro includes the terminating null, which the conversion to std::string below
  // relies on.
  char encoded[sodium_base64_ENCODED_LEN(SHA256_DIGEST_LENGTH, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

std::string countText(int64_t value) {
  // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
  // room. to_chars writes no terminating null, hence the end pointer.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Only the text is escaped; the tag goes out as it is, so it must be a fixed element name and
// never data.
void appendCell(std::string& out, const char* tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  appendHtmlText(out, text);
  out += "</";
  out += tag;
  out += '>';
}

void appendFact(std::string& out, std::string_view label, std::string_view value) {
  out += "<span>";
  appendHtmlText(out, label);
  out += ": <b>";
  appendHtmlText(out, value);
  out += "</b></span>";
}

void appendDayTable(std::string& out, const std::vector<HtmlDay>& days) {
  out += "<table class=\"rp-days\"><thead><tr>";
  for (const char* head :
       {"Date", "Runs", "Min", "Median", "p95", "Max", "Rows", "Result changes"}) {
    appendCell(out, "th", head);
  }
  out += "</tr></thead><tbody>\n";
  for (const HtmlDay& day : days) {
    out += "<tr>";
    appendCell(out, "td", day.date);
    appendCell(out, "td", countText(day.runs));
    appendCell(out, "td", day.min);
    appendCell(out, "td", day.median);
    appendCell(out, "td", day.p95);
    appendCell(out, "td", day.max);
    appendCell(out, "td", day.rows);
    appendCell(out, "td", countText(day.resultChanges));
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
}

// The index is the query's position in the report and also its position in the JSON array, which
// ties the section to its data. The caller passes the number of change marks as changes.
void appendQuery(std::string& out, const HtmlQuery& query, size_t index, size_t changes) {
  const std::string number = countText(static_cast<int64_t>(index));
  out += "<section class=\"rp-query\" id=\"query-" + number + "\" data-index=\"" + number + "\">\n";
  appendCell(out, "h2", query.fingerprint);
  out += "<pre class=\"rp-text\">";
  appendHtmlText(out, query.queryText);
  out += "</pre>\n<p class=\"rp-facts\">";
  appendFact(out, "Server", query.server);
  appendFact(out, "Database", query.database);
  appendFact(out, "Runs", countText(static_cast<int64_t>(query.runs.size())));
  // The first and last entries stand for the whole span, so the days must already be in date
  // order. Without days the fact is left out.
  if (!query.days.empty()) {
    appendFact(out, "Days", query.days.front().date + " – " + query.days.back().date);
  }
  out +=
      "</p>\n<p class=\"rp-controls\"><label><input type=\"checkbox\" class=\"rp-log\"> "
      "logarithmic scale</label><span class=\"rp-key rp-key-result\"></span>result changed"
      "<span class=\"rp-key rp-key-rows\"></span>row count changed</p>\n";
  // The note says "up to" because stretches without runs are dropped, so fewer buckets than
  // kBucketCount may be drawn.
  if (query.runs.size() > kBucketThreshold) {
    out += "<p class=\"rp-note\">" + countText(static_cast<int64_t>(query.runs.size())) +
           " runs: the line is the median of each of up to " +
           countText(static_cast<int64_t>(kBucketCount)) +
           " equal stretches of time, the band their min and max; change marks are exact.</p>\n";
  }
  out += "<div class=\"rp-chart\"></div>\n<div class=\"rp-info\">&nbsp;</div>\n";
  appendDayTable(out, query.days);
  // The table body is written empty; only the number of changes is fixed here.
  out += "<details class=\"rp-changes\"><summary>Changes of result or row count: " +
         countText(static_cast<int64_t>(changes)) +
         "</summary><table><thead><tr><th>Time</th><th>Result</th><th>Rows</th></tr></thead>"
         "<tbody></tbody></table></details>\n</section>\n";
}

// Runs as the chart needs them, in time order; the caller's order when it already is.
const HtmlQuery& inTimeOrder(const HtmlQuery& query, HtmlQuery& sorted) {
  const auto earlier = [](const HtmlRun& a, const HtmlRun& b) { return a.startNs < b.startNs; };
  // The usual case returns the caller's object without copying its runs.
  if (std::is_sorted(query.runs.begin(), query.runs.end(), earlier)) return query;
  sorted = query;
  // Stable, so runs with the same start keep their given order. The result indexes stay valid
  // because the results list was copied unchanged.
  std::stable_sort(sorted.runs.begin(), sorted.runs.end(), earlier);
  return sorted;
}

}  // namespace

// Compares with the last entry only, so a result that comes back later gets a new entry: A, A, B,
// A yields the indexes 0, 0, 1, 2. Runs should therefore be added in time order.
uint32_t addResult(HtmlQuery& query, std::string_view resultFingerprint) {
  if (query.results.empty() || query.results.back() != resultFingerprint) {
    query.results.emplace_back(resultFingerprint);
  }
  return static_cast<uint32_t>(query.results.size() - 1);
}

std::string renderHtmlReport(const std::vector<HtmlQuery>& queries) {
  const std::string_view uplot = assets::uplotScript();
  const std::string_view script = assets::pageScript();
  std::string out;
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src ";
  // Hashes the same views that are written into the script elements further down, so policy and
  // content cannot drift apart.
  out += scriptHash(script) + " " + scriptHash(uplot);
  // Inline styles need this permission because both style sheets are embedded in the page.
  out +=
      "; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>rowprobe-history</title>\n<style>";
  out += assets::uplotStyle();
  out += "</style>\n<style>";
  out += assets::pageStyle();
  out += "</style>\n</head>\n<body>\n<h1>Query history</h1>\n<p class=\"rp-note\">";
  out += countText(static_cast<int64_t>(queries.size()));
  out += queries.size() == 1 ? " query" : " queries";
  out +=
      ". Drag across a chart to zoom, double-click it to zoom out; times on the charts are in "
      "this browser's time zone.</p>\n"
      "<div id=\"rp-status\" hidden data-state=\"loading\" data-errors=\"0\" "
      "data-violations=\"0\"></div>\n";
  // Built in the same loop as the sections, so element i belongs to section query-i. With no
  // queries it stays a valid empty array.
  std::string data = "[";
  for (size_t i = 0; i < queries.size(); ++i) {
    // Must live as long as the reference below, which may point to it.
    HtmlQuery sorted;
    const HtmlQuery& query = inTimeOrder(queries[i], sorted);
    // Relies on the time order established just above, since it compares each run with the one
    // before it.
    const std::vector<ChangeMark> marks = findChanges(query);
    appendQuery(out, query, i, marks.size());
    if (i != 0) data += ",\n";
    appendChartJson(data, query, marks);
  }
  data += "]";
  out += "<script type=\"application/json\" id=\"rp-data\">";
  out += data;
  out += "</script>\n<script>";
  out += script;
  out += "</script>\n<script>";
  out += uplot;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

Status writeHtmlReport(const std::string& path, const std::vector<HtmlQuery>& queries) {
  // The whole page is in memory before any file is opened.
  const std::string page = renderHtmlReport(queries);
  // Written beside the target and renamed over it, so a failed write never leaves half a page
  // in place of an earlier whole one.
  const std::string temporary = path + ".tmp";
  // Truncation discards whatever an earlier interrupted write left under the temporary name. The
  // process umask narrows the 0666 mode.
  const int fd = fileOps().open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::failure(fileErrorText("open", temporary, errno));
  WriteTarget target;
  target.call = fileOps().write;
  target.fd = fd;
  target.name = temporary;
  Status written = writeAll(target, page);
  // The close comes first in the condition so that the descriptor is released even after a failed
  // write. Its own error is kept only if the write succeeded, so the first failure is the one
  // reported.
  if (fileOps().close(fd) != 0 && written.ok()) {
    written = Status::failure(fileErrorText("close", temporary, errno));
  }
  // Reached only once writing and closing have both succeeded, because a close can still report a
  // delayed write error.
  if (written.ok() && replaceFile(temporary, path) != 0) {
    written = Status::failure(fileErrorText("rename", path, errno));
  }
  // Covers a failed write, close or rename; after a successful rename the temporary name no longer
  // exists.
  if (!written.ok()) removeFile(temporary);
  return written;
}

}  // namespace rowprobe::history
