// Two real runs appending to one statistics file at once, one of them on a full disk: the
// run whose write is cut short must leave every other run's record on a line of its own.
// A preloaded shim holds that run inside its short write while the test runs the other one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace {

using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::TempDir;

const std::vector<std::string>& baseEnv = testing_support::preloadEnv;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  if (start != text.size()) out.push_back(text.substr(start) + "<no line feed>");
  return out;
}

const std::regex dataLine(
    R"(1,\w{11},\w{11},[0-9.]+(ns|\xC2\xB5s|ms|s),\d+\.\d\d,[-0-9T:Z]{20},[-0-9T:Z]{20},READ UNCOMMITTED)");

TEST(AppendRaceEndToEnd, ShortWriteBesideAnotherRunLeavesTheOtherRecordsWhole) {
  if (!testing_support::testServerPort()) GTEST_SKIP() << "no test server";
  struct Case {
    const char* name;
    bool pauseBefore;  // the other run appends before our five bytes land, or after them
  } cases[] = {{"other record before ours", true}, {"other record after ours", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing_support::TestConfig config;
    config.query = "SELECT 42";
    testing_support::writeFile(dir.file("config.yaml"), testing_support::configYaml(config));
    ASSERT_EQ(testing_support::runRowprobe(dir.path(), baseEnv).exitCode, 0);
    std::string name;
    for (const auto& entry : testing_support::listDir(dir.path()))
      if (entry.ends_with(".csv")) name = entry;
    ASSERT_FALSE(name.empty());
    const size_t sizeBefore = readFile(dir.file(name)).size();

    TempDir handshake;
    std::vector<std::string> pausedEnv = baseEnv;
    pausedEnv.push_back(std::string("LD_PRELOAD=") + WRITE_PAUSE_SHIM);
    pausedEnv.push_back("ROWPROBE_PAUSE_DIR=" + handshake.path());
    pausedEnv.push_back("ROWPROBE_PAUSE_BYTES=5");
    if (c.pauseBefore) pausedEnv.push_back("ROWPROBE_PAUSE_BEFORE=1");
    ProcessResult paused;
    std::atomic<bool> pausedEnded = false;
    std::thread pausedRun([&] {
      paused = testing_support::runProcess({testing_support::rowprobeBinary()}, dir.path(),
                                           pausedEnv, 120);
      pausedEnded = true;
    });
    bool ready = false;
    for (int i = 0; i < 120'000 && !ready && !pausedEnded; ++i) {
      ready = access(handshake.file("ready").c_str(), F_OK) == 0;
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ready) << "the paused run never reached its write";
    const ProcessResult other = testing_support::runRowprobe(dir.path(), baseEnv);
    testing_support::writeFile(handshake.file("go"), "");
    pausedRun.join();
    ASSERT_TRUE(ready);

    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(paused.exitCode, 1);
    const std::string note = c.pauseBefore ? ""
                                           : " \\(a partial record was left at byte " +
                                                 std::to_string(sizeBefore) + "\\)";
    EXPECT_TRUE(
        std::regex_match(paused.err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} write )" +
                                                name + ": No space left on device" + note + "\n")))
        << paused.err;

    // A later run's record must start a line of its own too.
    EXPECT_EQ(testing_support::runRowprobe(dir.path(), baseEnv).exitCode, 0);
    const std::vector<std::string> all = lines(readFile(dir.file(name)));
    ASSERT_GE(all.size(), 10u);
    std::vector<std::string> data(all.begin() + 10, all.end());
    if (!c.pauseBefore) {
      // Our five bytes stay with the last one turned into a line feed: "1,", two of the hash.
      ASSERT_EQ(data.size(), 4u);
      EXPECT_EQ(data[1], data[0].substr(0, 4));
      data.erase(data.begin() + 1);
    }
    ASSERT_EQ(data.size(), 3u);
    for (const std::string& line : data) EXPECT_TRUE(std::regex_match(line, dataLine)) << line;
  }
}

}  // namespace
