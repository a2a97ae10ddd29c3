// The real binary: banner first, the stage order, and the fatal stop's outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>

#include "run/banner.h"
#include "support/harness.h"

using namespace testing_support;

namespace {

// Runs the real binary with one config.yaml per case and checks how far it gets, judging by
// standard output, standard error, the exit status and the directory listing. banner() joins
// bannerLines without adding anything, so the lines must bring their own line feeds to match the
// output. A run that stops early must print the banner and no report, and expectFatal checks the
// stamped message where its full text is known. The cases that need a live server are skipped
// without one.
std::string banner() {
  std::string text;
  for (auto line : rowprobe::bannerLines) text += line;
  return text;
}

// A fatal line: time stamp, one space, then the message.
void expectFatal(const ProcessResult& r, const std::string& message) {
  EXPECT_EQ(r.exitCode, 1) << r.err;
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  // Ensures that there are at least 20 characters, without which substr below would throw. The
  // stamp is 10 for the date, a space, 8 for the time and a space.
  ASSERT_TRUE(std::regex_search(r.err, stamp)) << r.err;
  EXPECT_EQ(r.err.substr(20), message + "\n");
}

TEST(Driver, FirstRunWritesDefaultsAndStopsWithZero) {
  TempDir dir;
  ProcessResult r = runRowprobe(dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, banner() + "Config file config.yaml created with default settings.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"config.yaml"});
}

TEST(Driver, UnknownDriverStopsBeforeAnyConnection) {
  TempDir dir;
  TestConfig c;
  // Differs from the default file's mysql in case alone, so driver names have to match exactly.
  c.dbType = "MySQL";
  // Nothing listens on port 1, so a run that did try to connect would end with another message.
  c.port = "1";
  writeFile(dir.file("config.yaml"), configYaml(c));
  ProcessResult r = runRowprobe(dir.path());
  EXPECT_EQ(r.out, banner());
  expectFatal(r, "sql: unknown driver \"MySQL\" (forgotten import?)");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"config.yaml"});
}

TEST(Driver, EmptyConfigStopsAtTheDatabaseStage) {
  TempDir dir;
  // An empty file is a configuration with empty values, not a missing one: no defaults are written
  // and the driver name in the message is empty.
  writeFile(dir.file("config.yaml"), "");
  ProcessResult r = runRowprobe(dir.path());
  EXPECT_EQ(r.out, banner());
  expectFatal(r, "sql: unknown driver \"\" (forgotten import?)");
}

// The stamp is local time: a zone 13:45 east of UTC shows whether offset hours and minutes
// both reach it.
TEST(Driver, FatalLineIsStampedInTheLocalZone) {
  TempDir dir;
  writeFile(dir.file("config.yaml"), "");
  const std::time_t before = std::time(nullptr);
  // POSIX zones count westwards, so -13:45 means 13:45 east of UTC; the part in angle brackets is
  // just the zone's name.
  ProcessResult r = runRowprobe(dir.path(), {"TZ=<+1345>-13:45"});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  ASSERT_GE(r.err.size(), 20u) << r.err;
  std::vector<std::string> expected;
  // The stamp may show any second between the two clock readings, so each of them is a candidate.
  for (std::time_t t = before; t <= after; ++t) {
    // Adding 49500 seconds and formatting the result as UTC gives the zone's local time without
    // changing the test's own TZ.
    std::time_t shifted = t + 13 * 3600 + 45 * 60;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &utc);
    expected.push_back(stamp);
  }
  EXPECT_NE(std::find(expected.begin(), expected.end(), r.err.substr(0, 20)), expected.end())
      << r.err;
}

TEST(Driver, RefusedConnectionIsFatalWithNoReportAndNoRecord) {
  // Port 1 on loopback is closed, so the isolation statement's connection is refused.
  for (const char* level : {"READ UNCOMMITTED", "READ COMMITTED"}) {
    TempDir dir;
    TestConfig c;
    c.port = "1";
    c.isolationLevel = level;
    writeFile(dir.file("config.yaml"), configYaml(c));
    ProcessResult r = runRowprobe(dir.path());
    EXPECT_EQ(r.out, banner()) << level;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("connection refused"), std::string::npos) << r.err;
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"config.yaml"});
  }
}

TEST(Driver, RejectedQueryIsFatalAfterTheBanner) {
  if (!testServerPort()) GTEST_SKIP() << "no test server";
  TempDir dir;
  TestConfig c;
  c.query = "SELEC nonsense";
  writeFile(dir.file("config.yaml"), configYaml(c));
  ProcessResult r = runRowprobe(dir.path());
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error 1064 (42000): You have an error in your SQL syntax"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"config.yaml"});
}

TEST(Driver, NormalRunPrintsBannerThenEightReportLinesAndOneRecord) {
  if (!testServerPort()) GTEST_SKIP() << "no test server";
  TempDir dir;
  TestConfig c;
  c.query = "SELECT id, name FROM sample ORDER BY id";
  writeFile(dir.file("config.yaml"), configYaml(c));
  ProcessResult r = runRowprobe(dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Has to hold before the substr below, which would throw on output shorter than the banner.
  ASSERT_EQ(r.out.substr(0, banner().size()), banner());
  std::string report = r.out.substr(banner().size());
  static const std::regex lines(
      "Start Time: [^\n]+ m=\\+\\d+\\.\\d{9}\n"
      "End Time: [^\n]+ m=\\+\\d+\\.\\d{9}\n"
      "Execution Time: [^\n]+\n"
      "Execution Time \\(seconds\\): \\d+\\.\\d\\d\n"
      "Query Hash \\(Base58, CRC32\\): [1-9A-HJ-NP-Za-km-z]{11}\n"
      "Result Set Hash \\(Base58, CRC32\\): [1-9A-HJ-NP-Za-km-z]{11}\n"
      "Number of Rows Returned: 3\n"
      "Transaction Isolation Level: READ UNCOMMITTED\n");
  EXPECT_TRUE(std::regex_match(report, lines)) << report;
  // The [^\n]+ parts above would accept a carriage return, so it is ruled out separately.
  EXPECT_EQ(report.find('\r'), std::string::npos);
  auto files = listDir(dir.path());
  ASSERT_EQ(files.size(), 2u);
  // Relies on listDir naming config.yaml first; that name has 11 characters and would fail here.
  EXPECT_EQ(files[1].size(), 33u) << files[1];
}

}  // namespace
