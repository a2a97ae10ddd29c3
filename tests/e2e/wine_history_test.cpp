// rowprobe-history.exe under Wine next to the Linux rowprobe-history, over one directory of
// statistics files written by rowprobe.exe and by the Linux rowprobe: every output form has
// the same bytes (line feeds only), and the Prometheus file replaces an earlier one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::TempDir;

namespace fs = std::filesystem;

// A sanitizer build of the Linux programs also runs under faketime's preloaded library.
const std::vector<std::string> env = {"TZ=UTC", "NO_COLOR=1",
                                      "ASAN_OPTIONS=verify_asan_link_order=0"};

std::string envOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class WineHistory : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    wine_ = envOr("ROWPROBE_WINE");
    const std::string exe = envOr("ROWPROBE_WINDOWS_EXE");
    windowsHistory_ = envOr("ROWPROBE_WINDOWS_HISTORY_EXE");
    if (wine_.empty() || exe.empty() || windowsHistory_.empty() ||
        !testing_support::testServerPort())
      return;
    dir_ = new TempDir();
    table_ = "wine_history_" + std::to_string(getpid());
    testing_support::adminSql("USE rowprobe_test; CREATE OR REPLACE TABLE " + table_ +
                              " (id INT PRIMARY KEY, v VARCHAR(16));"
                              "INSERT INTO " +
                              table_ + " VALUES (1, 'one'), (2, 'zwei \xc3\xa4');");
    testing_support::TestConfig config;
    config.query = "SELECT id, v\nFROM " + table_ + " ORDER BY id";
    testing_support::writeFile(dir_->file("config.yaml"), testing_support::configYaml(config));
    // Both programs append to the same day's file; an UPDATE between them changes the result.
    const std::vector<std::string> windows = {wine_, exe};
    const std::vector<std::string> linux = {testing_support::rowprobeBinary()};
    for (const auto* argv : {&windows, &linux}) ASSERT_EQ(run(*argv).exitCode, 0) << (*argv)[0];
    runs_ = 5;
    // An earlier day, when faketime can make one.
    if (std::system("command -v faketime >/dev/null") == 0) {
      const ProcessResult earlier = run({"faketime", "-f", "@2026-03-10 10:00:00", linux[0]});
      ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
      ++runs_;
    }
    testing_support::adminSql("UPDATE rowprobe_test." + table_ + " SET v = 'two' WHERE id = 2;");
    for (const auto* argv : {&windows, &linux, &windows})
      ASSERT_EQ(run(*argv).exitCode, 0) << (*argv)[0];
  }
  static void TearDownTestSuite() {
    if (dir_ == nullptr) return;
    testing_support::adminSql("DROP TABLE IF EXISTS rowprobe_test." + table_ + ";");
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "no Wine, Windows programs or test server";
  }

  static ProcessResult run(const std::vector<std::string>& argv, const std::string& cwd = "") {
    ProcessResult r = testing_support::runProcess(argv, cwd.empty() ? dir_->path() : cwd, env, 120);
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    return r;
  }
  static ProcessResult linuxHistory(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), ROWPROBE_HISTORY_BIN);
    return run(args, cwd);
  }
  static ProcessResult windowsHistory(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), {wine_, windowsHistory_});
    return run(args, cwd);
  }

  static std::string wine_;
  static std::string windowsHistory_;
  static TempDir* dir_;
  static std::string table_;
  static int runs_;
};

std::string WineHistory::wine_;
std::string WineHistory::windowsHistory_;
TempDir* WineHistory::dir_ = nullptr;
std::string WineHistory::table_;
int WineHistory::runs_ = 0;

TEST_F(WineHistory, EveryFormHasTheLinuxBytes) {
  const std::vector<std::vector<std::string>> forms = {
      {},
      {"--format", "json"},
      {"--format", "csv"},
      {"--check", "--warn", "1h"},
      {"--check", "--crit", "1ns"},
      {"--since", "2026-03-11", "--format", "csv"},
  };
  for (const auto& args : forms) {
    std::string what;
    for (const std::string& a : args) what += a + " ";
    const ProcessResult linux = linuxHistory(args);
    const ProcessResult windows = windowsHistory(args);
    EXPECT_EQ(windows.exitCode, linux.exitCode) << what << windows.err;
    EXPECT_EQ(windows.err, linux.err) << what;
    // Check mode gives the age of the last run, which the later of the two runs sees older.
    const std::regex age("'([^']*) age'=[0-9]+s");
    EXPECT_EQ(std::regex_replace(windows.out, age, "'$1 age'=AGE"),
              std::regex_replace(linux.out, age, "'$1 age'=AGE"))
        << what;
    EXPECT_EQ(windows.out.find('\r'), std::string::npos) << what;
  }
  // The records of both writers, and the result change between them, are in the view.
  const ProcessResult view = windowsHistory({});
  EXPECT_NE(view.out.find("result changes (1):"), std::string::npos) << view.out;
  EXPECT_NE(view.out.find(" " + std::to_string(runs_) + " runs\n"), std::string::npos) << view.out;
}

TEST_F(WineHistory, FilesWrittenReplaceEarlierOnesWithTheLinuxBytes) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"--format", "prometheus", "--output", "OUT"}, "rowprobe.prom"},
      {{"--html", "OUT"}, "history.html"},
      {{"--format", "json", "--output", "OUT"}, "runs.jsonl"},
  };
  // Relative names: the Windows program sees the working directory as a drive of its own.
  for (Case& c : cases) {
    const std::string linuxFile = "linux-" + c.file;
    const std::string windowsFile = c.file;
    testing_support::writeFile(dir_->file(windowsFile), "an earlier file\r\n");
    auto argsFor = [&](const std::string& file) {
      std::vector<std::string> args = c.args;
      for (std::string& a : args) a = a == "OUT" ? file : a;
      return args;
    };
    const ProcessResult linux = linuxHistory(argsFor(linuxFile));
    ASSERT_EQ(linux.exitCode, 0) << c.file << linux.err;
    for (int round = 0; round < 2; ++round) {  // over the planted file, then over its own
      const ProcessResult windows = windowsHistory(argsFor(windowsFile));
      ASSERT_EQ(windows.exitCode, 0) << c.file << windows.err;
      EXPECT_EQ(readFile(dir_->file(windowsFile)), readFile(dir_->file(linuxFile))) << c.file;
      EXPECT_FALSE(fs::exists(dir_->file(windowsFile + ".tmp"))) << c.file;
      EXPECT_EQ(windows.out,
                linux.out.empty() ? "" : "HTML report written to " + windowsFile + "\n");
    }
  }
}

// A directory named in letters outside any one ANSI code page reaches the program whole.
TEST_F(WineHistory, DirectoryArgumentsAreReadAsUtf8) {
  const std::string name = "Statistik \xc3\xa4\xce\xbb";
  TempDir top;
  fs::create_directory(top.file(name));
  for (const std::string& file : testing_support::listDir(dir_->path())) {
    if (file.starts_with("rowprobe_")) fs::copy_file(dir_->file(file), top.file(name + "/" + file));
  }
  const ProcessResult linux = linuxHistory({"--format", "csv", name}, top.path());
  const ProcessResult windows = windowsHistory({"--format", "csv", name}, top.path());
  ASSERT_EQ(windows.exitCode, 0) << windows.err;
  EXPECT_EQ(windows.err, "");
  // Windows joins the directory and the file name with its own separator.
  std::string expected = linux.out;
  for (size_t at = 0; (at = expected.find(name + "/", at)) != std::string::npos;)
    expected[at += name.size()] = '\\';
  EXPECT_EQ(windows.out, expected);
  EXPECT_NE(windows.out.find(name + "\\rowprobe_"), std::string::npos) << windows.out;
}

}  // namespace
