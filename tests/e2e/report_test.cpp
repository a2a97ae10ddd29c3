// The real binary against the test server: report lines and the statistics file on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace {

using testing_support::ProcessResult;
using testing_support::readFile;
const auto& lines = testing_support::splitLines;
using testing_support::TempDir;
using testing_support::writeFile;

// Only run() hands this environment to the binary; runWithLostStdout starts its child with the
// test process's own environment plus TZ.
const std::vector<std::string>& baseEnv = testing_support::preloadEnv;

// Each test configures its own temporary directory, runs the binary there and reads back what it
// left. Since the directory starts empty, a statistics file found in it came from that run or was
// planted by the test.
class ReportEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::testServerPort()) GTEST_SKIP() << "no test server";
  }

  void configure(const TempDir& dir, const std::string& query) {
    testing_support::TestConfig config;
    config.query = query;
    writeFile(dir.file("config.yaml"), testing_support::configYaml(config));
  }

  // The prefix goes before the binary, so a wrapper such as faketime or sh receives the binary's
  // path as its last argument.
  ProcessResult run(const TempDir& dir, const std::vector<std::string>& argvPrefix = {}) {
    std::vector<std::string> argv = argvPrefix;
    argv.push_back(testing_support::rowprobeBinary());
    return testing_support::runProcess(argv, dir.path(), baseEnv, 120);
  }

  static std::vector<std::string> statisticsFiles(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& name : testing_support::listDir(dir.path()))
      if (name.starts_with("rowprobe_") && name.ends_with(".csv")) found.push_back(name);
    return found;
  }

  // The file name a query gets today, learned from a run in a scratch directory.
  std::string fileNameFor(const std::string& query) {
    TempDir scratch;
    configure(scratch, query);
    // A gtest ASSERT_ needs a function returning void, so a failure here is only recorded and the
    // function goes on.
    EXPECT_EQ(run(scratch).exitCode, 0);
    auto files = statisticsFiles(scratch);
    return files.size() == 1 ? files[0] : "";
  }
};

// Counts newlines, so an unfinished last line is not counted, while a line break inside a quoted
// query is.
size_t lineCount(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

// The fraction is optional and may not end in zero: "12:00:00.25" matches, "12:00:00.250" does
// not.
const char* const fullTime =
    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d*[1-9])? \+0000 UTC m=\+\d+\.\d{9})";
const char* const rfc3339 = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)";
const char* const hash = "[1-9A-HJ-NP-Za-km-z]{11}";
// The micro sign is two bytes in UTF-8, so it stands as an alternative in a group; a bracket
// expression would match only one byte of it.
const char* const duration = "[0-9.]+(ns|\xC2\xB5s|ms|s)";

TEST_F(ReportEndToEnd, FirstRunWritesReportAndNewFileSecondAppendsOneLine) {
  TempDir dir;
  configure(dir, "SELECT id FROM sample");
  ProcessResult first = run(dir);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");

  const std::vector<std::string> out = lines(first.out);
  // Must stop the test on failure, because the checks below index up to out[15].
  ASSERT_EQ(out.size(), 16u) << first.out;
  EXPECT_EQ(first.out.find('\r'), std::string::npos);
  const std::string patterns[] = {
      std::string("Start Time: ") + fullTime,
      std::string("End Time: ") + fullTime,
      std::string("Execution Time: ") + duration,
      R"(Execution Time \(seconds\): \d+\.\d{2})",
      std::string(R"(Query Hash \(Base58, CRC32\): )") + hash,
      std::string(R"(Result Set Hash \(Base58, CRC32\): )") + hash,
      R"(Number of Rows Returned: \d+)",
      "Transaction Isolation Level: READ UNCOMMITTED",
  };
  // The last eight of the 16 lines, out[8] to out[15], are matched whole against the patterns in
  // order.
  for (size_t i = 0; i < 8; ++i)
    EXPECT_TRUE(std::regex_match(out[8 + i], std::regex(patterns[i]))) << out[8 + i];

  auto files = statisticsFiles(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(files[0], std::regex(std::string("rowprobe_") + hash + R"(_\d{8}\.csv)")));
  // out[12] is the query hash line (8 + 4), and its last 11 characters are the hash. In the file
  // name the hash follows the nine characters of "rowprobe_".
  const std::string queryHash = out[12].substr(out[12].size() - 11);
  EXPECT_EQ(files[0].substr(9, 11), queryHash);

  const std::string content = readFile(dir.file(files[0]));
  EXPECT_EQ(lineCount(content), 11u) << content;
  const std::vector<std::string> file = lines(content);
  EXPECT_EQ(file[0], std::string(79, '='));
  EXPECT_EQ(file[2], "server:\t\t127.0.0.1;");
  EXPECT_EQ(file[3], "database:\t\trowprobe_test;");
  EXPECT_TRUE(std::regex_match(
      file[4], std::regex(R"(starting from:\t\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(file[6], "\"  SELECT id FROM sample\"");
  // The row count and the seconds are taken from the report, so the record in the file must repeat
  // the printed values and not merely have the right form.
  const std::string rowCount = out[14].substr(std::string("Number of Rows Returned: ").size());
  const std::string seconds = out[11].substr(std::string("Execution Time (seconds): ").size());
  EXPECT_TRUE(std::regex_match(
      file[10], std::regex(rowCount + "," + queryHash + "," + hash + "," + duration + "," +
                           seconds + "," + rfc3339 + "," + rfc3339 + ",READ UNCOMMITTED")))
      << file[10];

  ProcessResult second = run(dir);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const std::string after = readFile(dir.file(files[0]));
  EXPECT_EQ(lineCount(after), 12u);
  // The earlier content must still be there byte for byte, so the second run added one record and
  // no second header.
  EXPECT_TRUE(after.starts_with(content));
}

// The file exists but is empty, so the header must depend on the content and not on whether the
// file was just created. Quotes in the query are doubled, and its one line break makes 12 lines
// instead of 11.
TEST_F(ReportEndToEnd, ExistingEmptyFileGetsTheHeaderAndQuotedQuerySpansLines) {
  const std::string query = "SELECT 'a,\"b\"' AS x,\n  2 AS y";
  const std::string name = fileNameFor(query);
  ASSERT_FALSE(name.empty());
  TempDir dir;
  configure(dir, query);
  writeFile(dir.file(name), "");
  ProcessResult result = run(dir);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string content = readFile(dir.file(name));
  EXPECT_NE(content.find("sql query:\n\"  SELECT 'a,\"\"b\"\"' AS x,\n  2 AS y\"\n"),
            std::string::npos)
      << content;
  EXPECT_EQ(lineCount(content), 12u);
}

TEST_F(ReportEndToEnd, UnopenableFileStopsAfterTheFullReport) {
  const std::string name = fileNameFor("SELECT 2");
  ASSERT_FALSE(name.empty());
  TempDir dir;
  configure(dir, "SELECT 2");
  // A directory under the expected name makes opening for writing fail even for root, whom
  // permission bits would not stop.
  ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0);
  ProcessResult result = run(dir);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.out), 16u);
  EXPECT_TRUE(result.out.find("Transaction Isolation Level: READ UNCOMMITTED\n") !=
              std::string::npos);
  EXPECT_TRUE(std::regex_match(
      result.err,
      std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} open )" + name + ": Is a directory\n")))
      << result.err;
}

TEST_F(ReportEndToEnd, RunAcrossMidnightIsFiledUnderItsStartDate) {
  TempDir dir;
  configure(dir, "SELECT SLEEP(1.5)");
  // With "@" the faked clock starts at that moment and runs on. The query sleeps 1.5 seconds, so a
  // start at 23:59:59 ends after midnight, on the 15th.
  ProcessResult result = run(dir, {"faketime", "-f", "@2026-03-14 23:59:59"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto files = statisticsFiles(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with("_20260314.csv")) << files[0];
  const std::vector<std::string> file = lines(readFile(dir.file(files[0])));
  ASSERT_EQ(file.size(), 11u);
  EXPECT_EQ(file[4], "starting from:\t2026-03-14 23:59:59");
  EXPECT_NE(file[10].find(",2026-03-14T23:59:59Z,2026-03-15T00:00:0"), std::string::npos)
      << file[10];
}

// Runs the binary in dir with standard output closed, or on a pipe nobody reads; standard
// error goes to a file. Returns the wait status, or -1 after killing it at the time limit.
int runWithLostStdout(const TempDir& dir, bool closed) {
  int out[2];
  if (pipe(out) != 0) return -1;
  // Closed before the fork, or the child would inherit a read end and its writes would not fail.
  close(out[0]);  // no reader: every write to the pipe fails
  const std::string binary = testing_support::rowprobeBinary();
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (closed) {
      close(1);
    } else {
      dup2(out[1], 1);
    }
    close(out[1]);
    // An ignored signal stays ignored across exec, so the default is restored here; the binary
    // then starts in the state where a write to a broken pipe would kill it.
    signal(SIGPIPE, SIG_DFL);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    putenv(const_cast<char*>("TZ=UTC"));
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  close(out[1]);
  int status = 0;
  // 1200 polls of 100 ms give a limit of about 120 seconds.
  for (int i = 0; i < 1200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie remains.
  waitpid(pid, &status, 0);
  return -1;
}

TEST_F(ReportEndToEnd, LostStandardOutputStillEndsNormallyWithTheRecord) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "broken pipe");
    TempDir dir;
    configure(dir, "SELECT id FROM sample");
    const int status = runWithLostStdout(dir, closed);
    // Death by signal fails here, and so does the -1 of a time-out, whose low bits do not read as
    // a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir.file("stderr.txt"));
    const auto files = statisticsFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(lineCount(readFile(dir.file(files[0]))), 11u);
  }
}

TEST_F(ReportEndToEnd, WriteBeyondTheFileSizeLimitLeavesTheFileAsItWas) {
  const std::string name = fileNameFor("SELECT 3");
  ASSERT_FALSE(name.empty());
  TempDir dir;
  configure(dir, "SELECT 3");
  // 500 bytes of earlier lines; the limit of one 512-byte block cuts the record short.
  std::string earlier;
  while (earlier.size() < 500) earlier += std::string(49, 'e') + "\n";
  writeFile(dir.file(name), earlier);
  // Ignoring XFSZ turns the limit into a failed write instead of a fatal signal, and both settings
  // survive the exec. The binary's path, appended by run(), becomes $0 of the script.
  ProcessResult result = run(dir, {"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\""});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(lineCount(result.out), 16u);
  EXPECT_TRUE(std::regex_match(
      result.err,
      std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} write )" + name + ": File too large\n")))
      << result.err;
  // 12 bytes of the record would still fit below the limit (512 - 500), so this also shows that no
  // partial record stays behind.
  EXPECT_EQ(readFile(dir.file(name)), earlier);
}

}  // namespace
