// The history page in a real browser: each chart drawn with the points and change marks the
// fixture holds, no console message, no request made by the page, the hostile query inert.
// Skips when chromium is not installed (scripts/deps.sh installs it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "browser.h"
#include "history/html_report.h"
#include "page_fixture.h"

namespace rowprobe::history::testing {
namespace {

namespace fs = std::filesystem;

// CTest may run these tests at once: each keeps its browser's files in a folder of its own.
const fs::path kOutput = ROWPROBE_HTML_TEST_OUTPUT;

#define REQUIRE_CHROMIUM(var)                                                              \
  const std::string var = findChromium();                                                  \
  if (var.empty()) {                                                                       \
    GTEST_SKIP() << "chromium is not installed (Debian package chromium; scripts/deps.sh " \
                    "installs it): the history page's browser test cannot run";            \
  }

std::string attribute(const std::string& tag, const std::string& name) {
  const std::regex pattern(" " + name + "=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(tag, match, pattern) ? match[1].str() : "<missing>";
}

std::vector<std::string> openingTags(const std::string& dom, const std::string& start) {
  std::vector<std::string> tags;
  for (size_t at = dom.find(start); at != std::string::npos; at = dom.find(start, at + 1)) {
    tags.push_back(dom.substr(at, dom.find('>', at) - at + 1));
  }
  return tags;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Loads the page and checks what it drew against the fixture.
void expectDrawn(const std::string& chromium, const fs::path& page, const PageFixture& fixture,
                 bool log, const std::string& fragment, BrowserRun& run) {
  run = runBrowser(chromium, page.string(), page.parent_path().string(), "", fragment);
  ASSERT_TRUE(run.finished) << run.log;

  const std::vector<std::string> status = openingTags(run.dom, "<div id=\"rp-status\"");
  ASSERT_EQ(status.size(), 1u) << run.dom.substr(0, 2000);
  EXPECT_EQ(attribute(status[0], "data-state"), "drawn");
  EXPECT_EQ(attribute(status[0], "data-errors"), "0");
  EXPECT_EQ(attribute(status[0], "data-violations"), "0");

  const std::vector<std::string> charts = openingTags(run.dom, "<div class=\"rp-chart\"");
  ASSERT_EQ(charts.size(), fixture.expected.size());
  for (size_t i = 0; i < charts.size(); ++i) {
    SCOPED_TRACE("chart " + std::to_string(i));
    const ExpectedChart& expected = fixture.expected[i];
    EXPECT_EQ(attribute(charts[i], "data-points"),
              std::to_string(log ? expected.logPoints : expected.points));
    EXPECT_EQ(attribute(charts[i], "data-marks"), std::to_string(expected.marks));
    EXPECT_EQ(attribute(charts[i], "data-day-points"), std::to_string(expected.dayPoints));
  }

  // The hostile texts stayed text: no element of theirs exists and their script never ran.
  EXPECT_EQ(occurrences(run.dom, "<script"), 3u);
  EXPECT_EQ(occurrences(run.dom, "<img"), 0u);
  EXPECT_NE(run.dom.find("<title>rowprobe-history</title>"), std::string::npos);
  EXPECT_NE(run.dom.find("&lt;/script&gt;&lt;script&gt;document.title"), std::string::npos);

  EXPECT_EQ(consoleLines(run.log), std::vector<std::string>{});
  EXPECT_FALSE(run.netLog.empty());
  EXPECT_EQ(pageRequests(run.netLog), std::vector<std::string>{});
}

TEST(HistoryPageBrowser, DrawsEveryChartOfflineAndInert) {
  REQUIRE_CHROMIUM(chromium);
  fs::create_directories(kOutput);
  const PageFixture fixture = makePageFixture();
  const fs::path page = kOutput / "history.html";
  ASSERT_TRUE(writeHtmlReport(page.string(), fixture.queries).ok());
  {
    SCOPED_TRACE("linear scale");
    BrowserRun run;
    expectDrawn(chromium, page, fixture, false, "", run);
  }
  {
    // The same page with every chart switched to the logarithmic scale before it is drawn.
    SCOPED_TRACE("logarithmic scale");
    std::string text = readFile(page);
    const std::string box = "class=\"rp-log\"";
    for (size_t at = text.find(box); at != std::string::npos; at = text.find(box, at + 1)) {
      text.insert(at + box.size(), " checked");
    }
    const fs::path logPage = kOutput / "log" / "history.html";
    fs::create_directories(logPage.parent_path());
    std::ofstream(logPage, std::ios::binary) << text;
    BrowserRun run;
    expectDrawn(chromium, logPage, fixture, true, "", run);
  }

  const fs::path shot = kOutput / "history.png";
  fs::remove(shot);
  ASSERT_TRUE(runBrowser(chromium, page.string(), kOutput.string(), shot.string()).finished);
  std::ifstream png(shot, std::ios::binary);
  char signature[8] = {};
  png.read(signature, sizeof signature);
  EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");
  std::cout << "history page: " << page.string() << "\nscreenshot: " << shot.string() << "\n";
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t from = text.find(open);
  if (from == std::string::npos) return "<missing>";
  const size_t start = from + open.size();
  return text.substr(start, text.find(close, start) - start);
}

// Pointing at the first change mark names it under the chart; opening the list of changes
// lists every one of them.
TEST(HistoryPageBrowser, HoverAndChangeListShowEveryChange) {
  REQUIRE_CHROMIUM(chromium);
  const fs::path dir = kOutput / "exercise";
  fs::create_directories(dir);
  const PageFixture fixture = makePageFixture();
  const fs::path page = dir / "history.html";
  ASSERT_TRUE(writeHtmlReport(page.string(), fixture.queries).ok());
  BrowserRun run;
  expectDrawn(chromium, page, fixture, false, "#exercise", run);

  std::vector<std::string> sections;
  const std::string start = "<section class=\"rp-query\"";
  for (size_t at = run.dom.find(start); at != std::string::npos;) {
    const size_t next = run.dom.find(start, at + 1);
    sections.push_back(run.dom.substr(at, next - at));
    at = next;
  }
  ASSERT_EQ(sections.size(), fixture.expected.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE("query " + std::to_string(i));
    const std::string info = between(sections[i], "<div class=\"rp-info\">", "</div>");
    if (fixture.expected[i].marks > 0) {
      EXPECT_NE(info.find("change at 2025-03-"), std::string::npos) << info;
    }
    const std::string changes = sections[i].substr(sections[i].find("<details"));
    const std::string list = between(changes, "<tbody>", "</tbody>");
    EXPECT_EQ(occurrences(list, "<tr>"), fixture.expected[i].marks) << list.substr(0, 500);
  }
  // The hostile result fingerprint is listed as text.
  EXPECT_NE(sections[1].find("plain → SELECT '&lt;/script&gt;"), std::string::npos);
}

// The two checks above would pass on a browser that reports nothing; this page makes a
// request and a console error without any policy, and both must be seen.
TEST(HistoryPageBrowser, ChecksSeeRequestsAndConsoleErrors) {
  REQUIRE_CHROMIUM(chromium);
  const fs::path dir = kOutput / "probe";
  fs::create_directories(dir);
  const fs::path page = dir / "probe.html";
  std::ofstream(page)
      << "<!DOCTYPE html><html><body><script>console.error('probe');"
         "fetch('http://127.0.0.1:9/x').catch(function () {});</script></body></html>";

  const BrowserRun run = runBrowser(chromium, page.string(), dir.string());
  ASSERT_TRUE(run.finished) << run.log;
  const std::vector<std::string> console = consoleLines(run.log);
  ASSERT_EQ(console.size(), 1u) << run.log;
  EXPECT_NE(console[0].find("probe"), std::string::npos);
  const std::vector<std::string> requests = pageRequests(run.netLog);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "null -> http://127.0.0.1:9/x");
}

}  // namespace
}  // namespace rowprobe::history::testing
