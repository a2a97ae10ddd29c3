// The history page: layout, escaping and the chart data.
#include "history/html_report.h"

namespace rowprobe::history {

uint32_t addResult(HtmlQuery& query, std::string_view resultFingerprint) {
  if (!query.results.empty() && query.results.back() == resultFingerprint) {
    return static_cast<uint32_t>(query.results.size() - 1);
  }
  query.results.emplace_back(resultFingerprint);
  return static_cast<uint32_t>(query.results.size() - 1);
}

std::string renderHtmlReport(const std::vector<HtmlQuery>&) {
  return "<!DOCTYPE html>\n";
}

Status writeHtmlReport(const std::string&, const std::vector<HtmlQuery>&) {
  return Status::failure(Fault::File, "the HTML report is not built yet");
}

}  // namespace rowprobe::history
