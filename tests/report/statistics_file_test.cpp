// The statistics file's bytes, and its faults through the file seam.
#include "report/statistics_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/file_ops.h"
#include "report_fixture.h"
#include "support/harness.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

const std::string rule(79, '=');
const std::string fileName = "rowprobe_4Vq8nEwXZ1k_20250314.csv";

std::string header(const std::string& server, const std::string& database,
                   const std::string& queryRecord) {
  return rule + "\n" + "This file contains statistical data collected from the\n" + server + "\n" +
         database + "\n" + "starting from:\t2025-03-14 06:26:53\n" + "sql query:\n" + queryRecord +
         "\n" + rule + "\n\n" +
         "rows,query_hash,result_hash,execution_time,execution_time_sec,start_time,end_time,"
         "level\n";
}

const std::string record =
    "3,4Vq8nEwXZ1k,5Kd3NBUAdUn,1.5s,1.50,2025-03-14T06:26:53Z,2025-03-14T06:26:54Z,"
    "READ UNCOMMITTED\n";

const std::string plainHeader =
    header("server:\t\t127.0.0.1;", "database:\t\trowprobe_test;", "\"  SELECT 1\"");

// Fault state for the fake file calls; reset by the fixture.
struct Faults {
  int writeCalls = 0;
  int64_t writeBudget = -1;    // bytes the writes may still pass on; -1: unlimited
  int foreignFd = -1;          // a second descriptor on the same file, for another "run"
  bool foreignBefore = false;  // the other run appends before our first write lands
  bool foreignAfter = false;   // ... or right after our first bytes
} faults;

ssize_t budgetWrite(int fd, const void* buf, size_t n) {
  ++faults.writeCalls;
  if (faults.foreignBefore && faults.writeCalls == 1) ::write(faults.foreignFd, "OTHER\n", 6);
  if (faults.writeBudget == 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t allowed = n;
  if (faults.writeBudget > 0 && static_cast<size_t>(faults.writeBudget) < n)
    allowed = static_cast<size_t>(faults.writeBudget);
  const ssize_t written = ::write(fd, buf, allowed);
  if (faults.writeBudget > 0) faults.writeBudget -= written;
  if (faults.foreignAfter && faults.writeCalls == 1) ::write(faults.foreignFd, "OTHER\n", 6);
  return written;
}

int failingFstat(int, struct stat*) {
  errno = EIO;
  return -1;
}

int failingClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}

class StatisticsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    faults = Faults{};
    fileOps().write = budgetWrite;
  }
  void TearDown() override {
    resetFileOps();
    if (faults.foreignFd >= 0) ::close(faults.foreignFd);
    std::filesystem::current_path(saved_);
  }

  // One stage and its release actions, as the run performs them.
  std::optional<std::string> runStage(const Config& config = test::fixtureConfig()) {
    auto opened = appendStatistics(config, test::fixtureMeasurement());
    if (!opened.ok()) return "stage failed: " + opened.status().text();
    StatisticsFile& file = **opened;
    file.flush();
    file.close();
    return testing_support::failureText(file.outcome());
  }

  void openForeignWriter() {
    faults.foreignFd = ::open(fileName.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(faults.foreignFd, 0);
  }

  testing_support::TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(StatisticsFileTest, NewFileGetsHeaderAndRecordInOneWriteAtTheFlush) {
  auto opened = appendStatistics(test::fixtureConfig(), test::fixtureMeasurement());
  ASSERT_TRUE(opened.ok());
  StatisticsFile& file = **opened;
  EXPECT_EQ(readFile(fileName), "");  // still in the buffer
  file.flush();
  file.close();
  EXPECT_TRUE(file.outcome().ok());
  EXPECT_EQ(readFile(fileName), plainHeader + record);
  EXPECT_EQ(faults.writeCalls, 1);

  struct stat st {};
  ASSERT_EQ(::stat(fileName.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644 & ~[] {
        const mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

TEST_F(StatisticsFileTest, HeaderOnlyWhenTheFileIsEmpty) {
  EXPECT_EQ(runStage(), std::nullopt);
  EXPECT_EQ(runStage(), std::nullopt);
  EXPECT_EQ(readFile(fileName), plainHeader + record + record);

  // An existing empty file gets the header; any content at all, even without one, does not.
  std::filesystem::remove(fileName);
  writeFile(fileName, "");
  runStage();
  EXPECT_EQ(readFile(fileName), plainHeader + record);
  writeFile(fileName, "x");
  runStage();
  EXPECT_EQ(readFile(fileName), "x" + record);
}

TEST_F(StatisticsFileTest, ConfiguredTextsAreQuotedWhereTheyMustBe) {
  Config config = test::fixtureConfig();
  config.Server = "db,1";
  config.Database = "a\"b";
  config.Query = "SELECT \"a,b\"\nFROM t";
  config.IsolationLevel = "";
  runStage(config);
  std::string expectedRecord = record;
  expectedRecord.replace(expectedRecord.find("READ UNCOMMITTED"), 16, "");
  EXPECT_EQ(readFile(fileName), header("\"server:\t\tdb,1;\"", "\"database:\t\ta\"\"b;\"",
                                       "\"  SELECT \"\"a,b\"\"\nFROM t\"") +
                                    expectedRecord);

  std::filesystem::remove(fileName);
  config = test::fixtureConfig();
  config.Query = "";
  config.IsolationLevel = "\\.";
  runStage(config);
  expectedRecord = record;
  expectedRecord.replace(expectedRecord.find("READ UNCOMMITTED"), 16, "\"\\.\"");
  EXPECT_EQ(
      readFile(fileName),
      header("server:\t\t127.0.0.1;", "database:\t\trowprobe_test;", "\"  \"") + expectedRecord);
}

TEST_F(StatisticsFileTest, LongQueryGoesOutInFullBuffers) {
  Config config = test::fixtureConfig();
  config.Query = "SELECT '" + std::string(9000, 'q') + "'";
  EXPECT_EQ(runStage(config), std::nullopt);
  const std::string expected =
      header("server:\t\t127.0.0.1;", "database:\t\trowprobe_test;", "\"  " + config.Query + "\"") +
      record;
  EXPECT_EQ(readFile(fileName), expected);
  EXPECT_EQ(faults.writeCalls, static_cast<int>((expected.size() + 4095) / 4096));
}

TEST_F(StatisticsFileTest, UnreadableSizeSkipsTheHeaderSilently) {
  fileOps().fstat = failingFstat;
  EXPECT_EQ(runStage(), std::nullopt);
  EXPECT_EQ(readFile(fileName), record);
}

TEST_F(StatisticsFileTest, FailedWriteTakesBackOnlyThisRunsBytes) {
  struct Case {
    const char* name;
    std::string earlier;
    std::string query;
    int64_t budget;
    bool foreignBefore;
    bool foreignAfter;
    std::string leftBehind;  // after the earlier content
  };
  const std::string longQuery = std::string(6000, 'q');
  const Case cases[] = {
      {"nothing written", "1,earlier,run\n", "SELECT 1", 0, false, false, ""},
      {"part of the only write", "1,earlier,run\n", "SELECT 1", 20, false, false, ""},
      // An empty file: the long header needs two writes, and the first one is taken back too.
      {"second of several writes", "", longQuery, 5000, false, false, ""},
      // With another run's bytes before or after ours, nothing may be cut.
      {"foreign bytes after ours", "1,earlier,run\n", "SELECT 1", 20, false, true,
       record.substr(0, 20) + "OTHER\n"},
      {"foreign bytes before ours", "1,earlier,run\n", "SELECT 1", 20, true, false,
       "OTHER\n" + record.substr(0, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(fileName, c.earlier);
    faults = Faults{};
    faults.writeBudget = c.budget;
    faults.foreignBefore = c.foreignBefore;
    faults.foreignAfter = c.foreignAfter;
    if (c.foreignBefore || c.foreignAfter) openForeignWriter();
    Config config = test::fixtureConfig();
    config.Query = c.query;
    EXPECT_EQ(runStage(config), "write " + fileName + ": No space left on device");
    EXPECT_EQ(readFile(fileName), c.earlier + c.leftBehind);
    if (faults.foreignFd >= 0) ::close(faults.foreignFd);
    faults.foreignFd = -1;
  }
}

TEST_F(StatisticsFileTest, NoFurtherWritesAfterTheFirstFailure) {
  Config config = test::fixtureConfig();
  config.Query = std::string(10000, 'q');
  faults.writeBudget = 0;
  EXPECT_TRUE(runStage(config).has_value());
  EXPECT_EQ(faults.writeCalls, 1);
  EXPECT_EQ(readFile(fileName), "");
}

TEST_F(StatisticsFileTest, FailedCloseIsReported) {
  fileOps().close = failingClose;
  EXPECT_EQ(runStage(), "close " + fileName + ": Input/output error");
  EXPECT_EQ(readFile(fileName), plainHeader + record);
}

TEST_F(StatisticsFileTest, FileNameCarriesFingerprintAndLocalStartDate) {
  RunMeasurement m = test::fixtureMeasurement();
  EXPECT_EQ(statisticsFileName(m), fileName);
  setenv("TZ", "America/Los_Angeles", 1);  // still the evening before
  tzset();
  EXPECT_EQ(statisticsFileName(m), "rowprobe_4Vq8nEwXZ1k_20250313.csv");
}

TEST_F(StatisticsFileTest, UnopenableFileFailsTheStageWithTheOpenText) {
  std::filesystem::create_directory(fileName);
  auto opened = appendStatistics(test::fixtureConfig(), test::fixtureMeasurement());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.status().fault(), Fault::File);
  EXPECT_EQ(opened.status().text(), "open rowprobe_4Vq8nEwXZ1k_20250314.csv: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(fileName));
}

}  // namespace
}  // namespace rowprobe
