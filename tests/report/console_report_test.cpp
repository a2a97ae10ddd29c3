// The report's eight lines, captured from standard output.
#include "report/console_report.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_fixture.h"

namespace rowprobe {
namespace {

// Runs fn with standard output sent to a temporary file and returns what it wrote.
template <typename Fn>
std::string captureStdout(Fn fn) {
  // Text already waiting in the stdio buffer must leave before descriptor 1 is switched, or it
  // would land in the captured report.
  std::fflush(stdout);
  FILE* tmp = std::tmpfile();
  // A second descriptor keeps the real standard output alive. The dup2 below closes descriptor 1,
  // and this copy is what restores it afterwards.
  const int saved = dup(1);
  dup2(fileno(tmp), 1);
  fn();
  dup2(saved, 1);
  close(saved);
  std::string out;
  // Descriptor 1 was a duplicate of the temporary file's own, and duplicates share one offset.
  // Writing left that offset at the end, so reading without the rewind would find nothing.
  std::rewind(tmp);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

class ConsoleReport : public testing::Test {
 protected:
  // The report prints local times, so the zone is pinned. tzset makes the C library take up the
  // new TZ value.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(ConsoleReport, WritesTheEightLinesExactly) {
  const std::string out =
      captureStdout([] { printReport(test::fixtureConfig(), test::fixtureMeasurement()); });
  // The m=+ suffixes are the monotonic readings in seconds: 46'875'001 ns gives 0.046875001.
  EXPECT_EQ(out,
            "Start Time: 2025-03-14 06:26:53.123456789 +0000 UTC m=+0.046875001\n"
            "End Time: 2025-03-14 06:26:54.623456789 +0000 UTC m=+1.546875001\n"
            "Execution Time: 1.5s\n"
            "Execution Time (seconds): 1.50\n"
            "Query Hash (Base58, CRC32): 4Vq8nEwXZ1k\n"
            "Result Set Hash (Base58, CRC32): 5Kd3NBUAdUn\n"
            "Number of Rows Returned: 3\n"
            "Transaction Isolation Level: READ UNCOMMITTED\n");
}

TEST_F(ConsoleReport, ShortRunNoRowsAndOddLevelsArePrintedAsTheyAre) {
  Config config = test::fixtureConfig();
  RunMeasurement m = test::fixtureMeasurement();
  // The duration and its value in seconds are separate fields, so both change together. At two
  // decimals 0.0042 becomes 0.00, while the duration text still shows 4.2ms.
  m.executionTime = 4'200'000;
  m.executionTimeSec = 0.0042;
  m.rowCount = 0;
  for (const std::string level : {"", "read uncommitted", "S\xC3\xA9rialisable"}) {
    config.IsolationLevel = level;
    const std::string out = captureStdout([&] { printReport(config, m); });
    EXPECT_NE(out.find("\nExecution Time: 4.2ms\nExecution Time (seconds): 0.00\n"),
              std::string::npos);
    EXPECT_NE(out.find("\nNumber of Rows Returned: 0\n"), std::string::npos);
    // An empty level still leaves the label, its colon and the space before the line feed.
    EXPECT_TRUE(out.ends_with("\nTransaction Isolation Level: " + level + "\n")) << out;
  }
}

}  // namespace
}  // namespace rowprobe
