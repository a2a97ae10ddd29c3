// The history page as text: escaping for HTML and script context, change marks, time buckets,
// and writing the file in one piece.
#include "history/html_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_ops.h"
#include "history/chart_data.h"
#include "history/html_escape.h"
#include "page_fixture.h"

namespace rowprobe::history {
namespace {

namespace fs = std::filesystem;

std::string html(std::string_view text) {
  std::string out;
  appendHtmlText(out, text);
  return out;
}

std::string json(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(HtmlEscape, TextAndJsonForms) {
  struct Case {
    std::string in, html, json;
  };
  const Case cases[] = {
      {"plain text", "plain text", "\"plain text\""},
      {"</script>", "&lt;/script&gt;", "\"\\u003c/script\\u003e\""},
      {"<!-- x", "&lt;!-- x", "\"\\u003c!-- x\""},
      {"a\"b'c&d", "a&quot;b&#39;c&amp;d", "\"a\\\"b'c\\u0026d\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"line\nfeed\ttab\r", "line\nfeed\ttab\r", "\"line\\nfeed\\ttab\\r\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD",
       "\"nul\\u0000bell\\u0007\""},
      {"\xC2\x85", "\xEF\xBF\xBD", "\"\xC2\x85\""},  // C1 control NEL
      // A bidirectional override would reverse what follows it on the page.
      {"a\xE2\x80\xAE"
       "b\xE2\x81\xA6",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD",
       "\"a\xE2\x80\xAE"
       "b\xE2\x81\xA6\""},
      {"caf\xC3\xA9 \xC2\xB5s \xF0\x9F\x98\x80", "caf\xC3\xA9 \xC2\xB5s \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xC2\xB5s \xF0\x9F\x98\x80\""},
      // Invalid UTF-8: a stray continuation, an overlong '<', a surrogate, a cut sequence.
      {"a\x80z", "a\xEF\xBF\xBDz", "\"a\xEF\xBF\xBDz\""},
      {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x\xE2\x80", "x\xEF\xBF\xBD\xEF\xBF\xBD", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html(c.in), c.html);
    EXPECT_EQ(json(c.in), c.json);
  }
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(HtmlReport, HostileTextsCannotOpenOrCloseAnything) {
  const testing::PageFixture fixture = testing::makePageFixture();
  const std::string page = renderHtmlReport(fixture.queries);
  const std::string folded = lower(page);
  // Only the page's own elements: the data block and the two scripts, the two style sheets.
  EXPECT_EQ(occurrences(folded, "<script"), 3u);
  EXPECT_EQ(occurrences(folded, "</script"), 3u);
  EXPECT_EQ(occurrences(folded, "<style"), 2u);
  EXPECT_EQ(occurrences(folded, "</style"), 2u);
  EXPECT_EQ(occurrences(folded, "<!--"), 0u);
  EXPECT_EQ(occurrences(folded, "<img"), 0u);
  // Line and paragraph separators are plain text in HTML but end a line in older script
  // parsers: none may reach the data block or the scripts.
  const std::string scripts = page.substr(page.find("<script"));
  EXPECT_EQ(scripts.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(scripts.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_EQ(page.find(testing::kHostileText), std::string::npos);
  // The text is shown as the reader wrote it, once for the query and once per field.
  EXPECT_NE(page.find(html(testing::kHostileText)), std::string::npos);
  // The result fingerprint reaches the data block as a JSON string.
  EXPECT_NE(page.find(json(testing::kHostileText)), std::string::npos);
  // Nothing outside may load: the policy forbids everything but the page's own scripts.
  EXPECT_NE(page.find("content=\"default-src 'none'; script-src 'sha256-"), std::string::npos);
  EXPECT_EQ(occurrences(folded, "src=\""), 0u);
  EXPECT_EQ(occurrences(folded, "href=\""), 0u);
}

HtmlQuery queryOf(const std::vector<std::pair<int64_t, const char*>>& rowsAndResults) {
  HtmlQuery q;
  int64_t t = 1'000'000'000;
  for (const auto& [rows, result] : rowsAndResults) {
    q.runs.push_back({t, 5'000, rows, addResult(q, result)});
    t += 60'000'000'000;
  }
  return q;
}

TEST(ChartData, ChangesBetweenConsecutiveRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, const char*>> runs;
    std::vector<ChangeMark> marks;
  };
  const Case cases[] = {
      {"none", {{1, "a"}, {1, "a"}, {1, "a"}}, {}},
      {"single run", {{1, "a"}}, {}},
      {"result only", {{1, "a"}, {1, "b"}, {1, "b"}}, {{1, true, false}}},
      {"rows only", {{1, "a"}, {2, "a"}}, {{1, false, true}}},
      {"both at once", {{1, "a"}, {2, "b"}}, {{1, true, true}}},
      {"back and forth", {{1, "a"}, {1, "b"}, {1, "a"}}, {{1, true, false}, {2, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ChangeMark> marks = findChanges(queryOf(c.runs));
    ASSERT_EQ(marks.size(), c.marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].run, c.marks[i].run);
      EXPECT_EQ(marks[i].resultChanged, c.marks[i].resultChanged);
      EXPECT_EQ(marks[i].rowsChanged, c.marks[i].rowsChanged);
    }
  }
  // Two entries with the same text (a caller that did not intern them) are no change.
  HtmlQuery q = queryOf({{1, "a"}, {1, "b"}});
  q.results = {"same", "same"};
  EXPECT_TRUE(findChanges(q).empty());
}

TEST(ChartData, BucketsSummariseEachStretch) {
  // Ten runs one second apart into five stretches of just over 1.8 s: two runs in each.
  std::vector<HtmlRun> runs;
  const int64_t times[] = {7, 3, 9, 1, 4, 4, 8, 2, 6, 5};
  for (int i = 0; i < 10; ++i) runs.push_back({i * 1'000'000'000LL, times[i], 0, 0});
  const std::vector<Bucket> buckets = bucketRuns(runs, 5);
  ASSERT_EQ(buckets.size(), 5u);
  const int64_t expected[5][3] = {{3, 3, 7}, {1, 1, 9}, {4, 4, 4}, {2, 2, 8}, {5, 5, 6}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buckets[i].runs, 2u);
    EXPECT_EQ(buckets[i].minNs, expected[i][0]);
    EXPECT_EQ(buckets[i].medianNs, expected[i][1]);
    EXPECT_EQ(buckets[i].maxNs, expected[i][2]);
    EXPECT_GE(buckets[i].middleNs, runs[2 * i].startNs);
    EXPECT_LE(buckets[i].middleNs, runs[2 * i + 1].startNs);
  }
  // An odd count takes the true middle; an empty stretch yields no bucket.
  const std::vector<HtmlRun> gap = {{0, 9, 0, 0}, {1, 1, 0, 0}, {2, 5, 0, 0}, {100, 3, 0, 0}};
  const std::vector<Bucket> two = bucketRuns(gap, 10);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].runs, 3u);
  EXPECT_EQ(two[0].medianNs, 5);
  EXPECT_EQ(two[1].runs, 1u);
}

TEST(ChartData, BucketsSurviveExtremeTimes) {
  // All at one instant, and the widest span int64 allows: no overflow, no lost run.
  const std::vector<HtmlRun> same = {{42, 1, 0, 0}, {42, 2, 0, 0}, {42, 3, 0, 0}};
  const std::vector<Bucket> one = bucketRuns(same, kBucketCount);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].runs, 3u);
  EXPECT_EQ(one[0].medianNs, 2);
  const std::vector<HtmlRun> wide = {{INT64_MIN, 1, 0, 0}, {0, 2, 0, 0}, {INT64_MAX, 3, 0, 0}};
  const std::vector<Bucket> three = bucketRuns(wide, 3);
  ASSERT_EQ(three.size(), 3u);
  size_t total = 0;
  for (const Bucket& b : three) total += b.runs;
  EXPECT_EQ(total, 3u);
  EXPECT_TRUE(bucketRuns({}, 10).empty());
}

TEST(HtmlReport, RunsOutOfOrderAreChartedInTimeOrder) {
  HtmlQuery ordered = queryOf({{1, "a"}, {2, "b"}, {2, "b"}, {3, "a"}});
  HtmlQuery shuffled = ordered;
  std::swap(shuffled.runs[0], shuffled.runs[3]);
  std::swap(shuffled.runs[1], shuffled.runs[2]);
  EXPECT_EQ(renderHtmlReport({shuffled}), renderHtmlReport({ordered}));
}

// A result that changes at every run: the chart draws one mark per stretch and kind, the list
// gets the latest changes, each time as its writer's clock showed it, and the page stays small.
TEST(HtmlReport, DenseChangesStayReadable) {
  HtmlQuery q;
  q.fingerprint = "Qry1aaaaaaa";
  constexpr int runs = 200'000;
  for (int i = 0; i < runs; ++i) {
    HtmlRun r;
    r.startNs = (int64_t{1'740'787'200} + i * 60) * 1'000'000'000;
    r.executionNs = 1'000'000;
    r.rows = i / 50;  // and the row count now and then
    r.offsetSeconds = 3600;
    r.result = addResult(q, "R" + std::to_string(i));
    q.runs.push_back(r);
  }
  const std::string page = renderHtmlReport({q});
  EXPECT_LT(page.size(), size_t{1} << 20) << "a megabyte or more";
  const auto count = [&](const std::string& field) {
    const size_t from = page.find("\"" + field + "\":[");
    const size_t to = page.find("]]", from);
    size_t marks = 0;
    for (size_t at = from; at < to; at = page.find("],[", at + 1)) ++marks;
    return marks;
  };
  EXPECT_LE(count("marks"), kBucketCount + 1);
  EXPECT_EQ(count("changes"), kChangesListed);
  EXPECT_NE(page.find("\"changeCount\":199999"), std::string::npos);
  EXPECT_NE(page.find("Changes of result or row count: 199999 (the last 100 listed)"),
            std::string::npos);
  // The last change, and one of result and row count together (run 199,950), each with the
  // start as the writer's clock showed it.
  const std::string changes = page.substr(page.find("\"changes\""));
  EXPECT_NE(changes.find(",1,3999,3999,"), std::string::npos);
  EXPECT_NE(changes.find(",1,\"2025-07-17T22:19:00+01:00\"]]"), std::string::npos)
      << changes.substr(0, 300);
  EXPECT_NE(changes.find(",3,3998,3999,"), std::string::npos);
  EXPECT_NE(changes.find(",1,\"2025-07-17T21:30:00+01:00\"]"), std::string::npos);
}

class WriteHtmlReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rp-html-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    resetFileOps();
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(WriteHtmlReport, WritesThePageOverAnEarlierOne) {
  const fs::path page = dir_ / "history.html";
  std::ofstream(page) << "old";
  const std::vector<HtmlQuery> queries = {queryOf({{1, "a"}, {2, "b"}})};
  ASSERT_TRUE(writeHtmlReport(page.string(), queries).ok());
  EXPECT_EQ(read(page), renderHtmlReport(queries));
  EXPECT_FALSE(fs::exists(page.string() + ".tmp"));
}

TEST_F(WriteHtmlReport, FailureKeepsTheEarlierPageAndSaysWhere) {
  const fs::path page = dir_ / "history.html";
  std::ofstream(page) << "old";
  fileOps().write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  const Status status = writeHtmlReport(page.string(), {queryOf({{1, "a"}})});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.text().find(page.string() + ".tmp"), std::string::npos) << status.text();
  EXPECT_NE(status.text().find("No space left on device"), std::string::npos) << status.text();
  EXPECT_EQ(read(page), "old");
  EXPECT_FALSE(fs::exists(page.string() + ".tmp"));

  resetFileOps();
  const Status missing = writeHtmlReport((dir_ / "no-such-dir" / "page.html").string(), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.text().find("open "), std::string::npos) << missing.text();
}

}  // namespace
}  // namespace rowprobe::history
