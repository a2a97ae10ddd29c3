// Writes that the system cuts short or interrupts, through the file seam: the statistics
// file and the default configuration must still come out whole, and a write that makes no
// progress must fail rather than spin.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/file_ops.h"
#include "common/run_measurement.h"
#include "config/config.h"
#include "config/config_format.h"
#include "report/statistics_file.h"
#include "support/harness.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

using testing_support::readFile;

// The fakes are plain function pointers and cannot carry state, so they share this counter. SetUp
// clears it, and a test that runs a second stage clears it again.
int writeCalls = 0;

// Reports 1 however much was asked for, so a caller has to advance by the result and not by the
// size it passed.
ssize_t oneBytePerCall(int fd, const void* buf, size_t n) {
  ++writeCalls;
  return ::write(fd, buf, n ? 1 : 0);
}

// Every other call is interrupted by a signal before it writes anything.
ssize_t interruptedEveryOtherCall(int fd, const void* buf, size_t n) {
  // Odd calls fail and even calls write: call 1 gives EINTR and call 2, the retry, goes through.
  if (++writeCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, buf, n);
}

// A return of 0 sets no errno, so the error named in the expected texts has to come from the
// writing code.
ssize_t noProgress(int, const void*, size_t) {
  ++writeCalls;
  return 0;
}

class FileFaults : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    // The statistics file is named by a relative path, so the test works inside its own temporary
    // directory.
    std::filesystem::current_path(dir_.path());
    writeCalls = 0;
  }
  void TearDown() override {
    // Runs even when an ASSERT leaves a test early, so a fake never reaches the next test.
    resetFileOps();
    std::filesystem::current_path(saved_);
  }

  testing_support::TempDir dir_;
  std::filesystem::path saved_;
};

Config statisticsConfig() {
  Config c;
  c.Server = "127.0.0.1";
  c.Database = "rowprobe_test";
  // Longer than the writer's buffer, so the file gets several writes.
  c.Query = "SELECT '" + std::string(9000, 'q') + "'";
  c.IsolationLevel = "READ UNCOMMITTED";
  return c;
}

// Fixed values give the same file name and content on each run, which the comparison needs. The
// figures agree: 1'000'000'001 - 1 is the execution time of 1'000'000'000 ns, or 1.0 s.
RunMeasurement statisticsMeasurement() {
  RunMeasurement m;
  m.startTime.wallSeconds = 1741933613;
  m.startTime.monotonic = 1;
  m.endTime.wallSeconds = 1741933614;
  m.endTime.monotonic = 1'000'000'001;
  m.executionTime = 1'000'000'000;
  m.executionTimeSec = 1.0;
  m.rowCount = 4;
  m.queryHashString = "4Vq8nEwXZ1k";
  m.resultHashString = "5Kd3NBUAdUn";
  return m;
}

std::optional<std::string> statisticsStage() {
  auto opened = appendStatistics(statisticsConfig(), statisticsMeasurement());
  if (!opened.ok()) return "stage failed: " + opened.status().text();
  StatisticsFile& file = **opened;
  file.flush();
  file.close();
  // The outcome is read after flush and close so that it includes their failures; nullopt means
  // that all went well.
  return testing_support::failureText(file.outcome());
}

TEST_F(FileFaults, StatisticsFileSurvivesShortAndInterruptedWrites) {
  const std::string name = statisticsFileName(statisticsMeasurement());
  // This run uses the real write and produces the reference content.
  ASSERT_EQ(statisticsStage(), std::nullopt);
  const std::string expected = readFile(name);
  ASSERT_GT(expected.size(), 9000u);

  struct Case {
    const char* name;
    ssize_t (*write)(int, const void*, size_t);
  } cases[] = {{"one byte per call", oneBytePerCall},
               {"interrupted every other call", interruptedEveryOtherCall}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stage appends, so a file left from the previous run would double the content.
    std::filesystem::remove(name);
    writeCalls = 0;
    fileOps().write = c.write;
    EXPECT_EQ(statisticsStage(), std::nullopt);
    resetFileOps();
    EXPECT_EQ(readFile(name), expected);
    // Shows that the fake was really in use.
    EXPECT_GT(writeCalls, 2);
  }
}

TEST_F(FileFaults, StatisticsWriteWithoutProgressFailsAndLeavesTheFileAsItWas) {
  const std::string name = statisticsFileName(statisticsMeasurement());
  testing_support::writeFile(name, "1,earlier,run\n");
  fileOps().write = noProgress;
  EXPECT_EQ(statisticsStage(), "write " + name + ": Input/output error");
  resetFileOps();
  // One call means that the writer gave up at the first 0 instead of trying again.
  EXPECT_EQ(writeCalls, 1);
  EXPECT_EQ(readFile(name), "1,earlier,run\n");
}

TEST_F(FileFaults, DefaultConfigSurvivesInterruptedWritesAndFailsWithoutProgress) {
  const std::string path = dir_.file("config.yaml");
  fileOps().write = interruptedEveryOtherCall;
  EXPECT_EQ(testing_support::failureText(writeDefaultConfig(path)), std::nullopt);
  resetFileOps();
  EXPECT_EQ(readFile(path), config_format::defaultFileText);

  // The file written above has to go, or the final check that nothing exists would find it.
  std::filesystem::remove(path);
  writeCalls = 0;
  fileOps().write = noProgress;
  EXPECT_EQ(testing_support::failureText(writeDefaultConfig(path)),
            "Error writing default config to file: write " + path + ": No space left on device");
  resetFileOps();
  EXPECT_EQ(writeCalls, 1);
  struct stat st {};
  EXPECT_NE(::lstat(path.c_str(), &st), 0) << "a partial default file was left";
}

}  // namespace
}  // namespace rowprobe
