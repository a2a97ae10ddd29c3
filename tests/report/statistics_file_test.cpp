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
  int64_t writeBudget = -1;  // bytes the writes may still pass on; -1: unlimited
  int foreignFd = -1;        // a second descriptor on the same file, for another "run"
  // What the other run does around our first write: appends "OTHER\n" before it lands or
  // right after it, or cuts the file back to the length it had before our bytes.
  enum class Foreign { None, AppendsBefore, AppendsAfter, CutsAfter } foreign = Foreign::None;
  off_t lengthBefore = 0;
  int pwriteCalls = 0;
  int pwriteError = 0;  // 0: the real pwrite
} faults;

ssize_t budgetWrite(int fd, const void* buf, size_t n) {
  ++faults.writeCalls;
  const bool first = faults.writeCalls == 1;
  if (first && faults.foreign == Faults::Foreign::AppendsBefore) {
    EXPECT_EQ(::write(faults.foreignFd, "OTHER\n", 6), 6);
  }
  if (faults.writeBudget == 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t allowed = n;
  if (faults.writeBudget > 0 && static_cast<size_t>(faults.writeBudget) < n)
    allowed = static_cast<size_t>(faults.writeBudget);
  const ssize_t written = ::write(fd, buf, allowed);
  if (faults.writeBudget > 0) faults.writeBudget -= written;
  if (first && faults.foreign == Faults::Foreign::AppendsAfter) {
    EXPECT_EQ(::write(faults.foreignFd, "OTHER\n", 6), 6);
  }
  if (first && faults.foreign == Faults::Foreign::CutsAfter) {
    EXPECT_EQ(::ftruncate(faults.foreignFd, faults.lengthBefore), 0);
  }
  return written;
}

ssize_t countedPwrite(int fd, const void* buf, size_t n, off_t offset) {
  ++faults.pwriteCalls;
  if (faults.pwriteError == 0) return ::pwrite(fd, buf, n, offset);
  errno = faults.pwriteError;
  return -1;
}

int failingFtruncate(int, off_t) {
  errno = EIO;
  return -1;
}

off_t failingLseek(int, off_t, int) {
  errno = ESPIPE;
  return -1;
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
    fileOps().pwrite = countedPwrite;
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
  using Foreign = Faults::Foreign;
  const std::string earlier = "1,earlier,run\n";  // 14 bytes, so our bytes start at byte 14
  const std::string longQuery = std::string(6000, 'q');
  const std::string longOutput =
      header("server:\t\t127.0.0.1;", "database:\t\trowprobe_test;", "\"  " + longQuery + "\"") +
      record;
  const std::string leftAt14 = " (a partial record was left at byte 14)";
  struct Case {
    const char* name;
    std::string earlier;
    std::string query = "SELECT 1";
    int64_t budget = 20;
    Foreign foreign = Foreign::None;
    bool fstatFails = false;
    bool ftruncateFails = false;
    bool lseekFails = false;
    int pwriteError = 0;
    std::string leftBehind = "";  // after the earlier content
    std::string note = "";        // after "write NAME: No space left on device"
  };
  const Case cases[] = {
      {.name = "nothing written", .earlier = earlier, .budget = 0},
      {.name = "part of the only write", .earlier = earlier},
      // An empty file: the long header needs two writes, and the first one is taken back too.
      {.name = "second of several writes", .earlier = "", .query = longQuery, .budget = 5000},
      // The other run's record landed before our bytes, which are still the tail.
      {.name = "foreign bytes before ours",
       .earlier = earlier,
       .foreign = Foreign::AppendsBefore,
       .leftBehind = "OTHER\n"},
      // Cutting would take the other run's record: our last byte ends the line instead.
      {.name = "foreign bytes after ours",
       .earlier = earlier,
       .foreign = Foreign::AppendsAfter,
       .leftBehind = record.substr(0, 19) + "\nOTHER\n",
       .note = leftAt14},
      {.name = "the line feed fails",
       .earlier = earlier,
       .foreign = Foreign::AppendsAfter,
       .pwriteError = EIO,
       .leftBehind = record.substr(0, 20) + "OTHER\n",
       .note = " (a partial record was left at byte 14 and could not be ended with a line feed: "
               "Input/output error)"},
      // Our partial bytes end in a line feed already: nothing to overwrite.
      {.name = "foreign bytes after whole lines of ours",
       .earlier = "",
       .budget = static_cast<int64_t>(plainHeader.size()),
       .foreign = Foreign::AppendsAfter,
       .pwriteError = EIO,
       .leftBehind = plainHeader + "OTHER\n",
       .note = " (a partial record was left at byte 0)"},
      // Only our second write is the tail and is cut; the first stays before the other run's
      // record, whose line it would otherwise swallow, so its last byte ends the line.
      {.name = "foreign bytes between our writes",
       .earlier = "",
       .query = longQuery,
       .budget = 5000,
       .foreign = Foreign::AppendsAfter,
       .leftBehind = longOutput.substr(0, 4095) + "\nOTHER\n",
       .note = " (a partial record was left at byte 0)"},
      // Without a size or a cut, a line feed is still safe whatever follows.
      {.name = "size unreadable",
       .earlier = earlier,
       .fstatFails = true,
       .leftBehind = record.substr(0, 19) + "\n",
       .note = leftAt14},
      {.name = "cut fails",
       .earlier = earlier,
       .ftruncateFails = true,
       .leftBehind = record.substr(0, 19) + "\n",
       .note = leftAt14},
      // Without the offset our bytes cannot be found, so nothing is touched.
      {.name = "offset unknown",
       .earlier = earlier,
       .lseekFails = true,
       .leftBehind = record.substr(0, 20)},
      // Someone else cut the file below our end: nothing of ours is left to end.
      {.name = "file cut below ours by someone else",
       .earlier = earlier,
       .foreign = Foreign::CutsAfter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(fileName, c.earlier);
    resetFileOps();
    faults = Faults{};
    fileOps().write = budgetWrite;
    fileOps().pwrite = countedPwrite;
    if (c.fstatFails) fileOps().fstat = failingFstat;
    if (c.ftruncateFails) fileOps().ftruncate = failingFtruncate;
    if (c.lseekFails) fileOps().lseek = failingLseek;
    faults.writeBudget = c.budget;
    faults.foreign = c.foreign;
    faults.lengthBefore = static_cast<off_t>(c.earlier.size());
    faults.pwriteError = c.pwriteError;
    if (c.foreign != Foreign::None) openForeignWriter();
    Config config = test::fixtureConfig();
    config.Query = c.query;
    EXPECT_EQ(runStage(config), "write " + fileName + ": No space left on device" + c.note);
    EXPECT_EQ(readFile(fileName), c.earlier + c.leftBehind);
    EXPECT_LE(faults.pwriteCalls, 1);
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
  EXPECT_EQ(opened.status().text(), "open rowprobe_4Vq8nEwXZ1k_20250314.csv: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(fileName));
}

}  // namespace
}  // namespace rowprobe
