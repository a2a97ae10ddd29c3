// The configuration stage as a user meets it: the real binary run in a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/listeners.h"
#include "support/password_file_refusals.h"

namespace {

using testing_support::listDir;
using testing_support::readFile;
using testing_support::runRowprobe;
using testing_support::TempDir;
using testing_support::writeFile;

// Each test prepares one state of config.yaml in its own TempDir, runs rowprobe there and checks
// the exit status, the messages and what is left on disk. The states are a missing file, a
// dangling link, a directory, files closed by their mode, broken YAML and refused password files.
// fatalMessage takes the time stamp off standard error so that the rest can be compared exactly,
// line feed included. Tests about permissions get their command from unprivilegedRowprobe, because
// root may read a file whatever its mode says. No test depends on what another one left behind.
const std::string defaultText =
    "db_type: mysql\n"
    "server: 192.168.0.10\n"
    "port: 3306\n"
    "user: mysql-user\n"
    "password: admin-changeme\n"
    "database: mysql-database\n"
    "query: |-\n"
    "  SELECT t.*\n"
    "    FROM information_schema.TABLES t\n"
    "    LIMIT 501\n"
    "isolation_level: READ UNCOMMITTED\n";

// Checks the stamp and returns what follows it.
std::string fatalMessage(const std::string& err) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::smatch m;
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value. Without a
  // stamp the whole text goes back, so the caller's comparison fails too and shows it.
  EXPECT_TRUE(std::regex_search(err, m, stamp)) << err;
  return m.empty() ? err : err.substr(m.length(0));
}

// Counts line feeds, so a last line without one is not counted: "a\nb" gives 1.
size_t lineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(ConfigRun, FirstRunWritesDefaultFile) {
  TempDir dir;
  auto r = runRowprobe(dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lineCount(r.out), 9u) << r.out;
  const std::string notice = "Config file config.yaml created with default settings.\n";
  // Guards the subtraction below: on shorter output the unsigned difference would wrap and substr
  // would throw.
  ASSERT_GE(r.out.size(), notice.size());
  EXPECT_EQ(r.out.substr(r.out.size() - notice.size()), notice);
  EXPECT_EQ(readFile(dir.file("config.yaml")), defaultText);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("config.yaml").c_str(), &st), 0);
  // 077 covers all bits of group and others; a file of mode 0644 would leave 044 here and fail.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the default file holds a password";
  EXPECT_EQ(listDir(dir.path()).size(), 1u);
}

TEST(ConfigRun, DanglingLinkIsNotFollowed) {
  TempDir dir;
  // The target is relative, so creating the file through the link would make target.yaml in this
  // same directory, where the last check looks for it.
  ASSERT_EQ(::symlink("target.yaml", dir.file("config.yaml").c_str()), 0);
  auto r = runRowprobe(dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(fatalMessage(r.err),
            "Error writing default config to file: open config.yaml: File exists\n");
  EXPECT_EQ(::access(dir.file("target.yaml").c_str(), F_OK), -1);
}

TEST(ConfigRun, DirectoryIsReportedNotReplaced) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("config.yaml").c_str(), 0700), 0);
  auto r = runRowprobe(dir.path());
  EXPECT_EQ(r.exitCode, 1);
  // Opening a directory for reading succeeds; it is the read that fails, which is why the text
  // says read and not open.
  EXPECT_EQ(fatalMessage(r.err), "read config.yaml: Is a directory\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("config.yaml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ConfigRun, UnreadableFileIsReportedNotReplaced) {
  const std::vector<std::string> argv = testing_support::unprivilegedRowprobe();
  if (argv.empty()) GTEST_SKIP() << "root, and no setpriv";
  TempDir dir;
  // The unprivileged user must be able to enter the directory. Being allowed to write there, it
  // could also replace the file, which gives the content check at the end its meaning.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  writeFile(dir.file("config.yaml"), "port: 1\n");
  ASSERT_EQ(::chmod(dir.file("config.yaml").c_str(), 0), 0);
  auto r = testing_support::runProcess(argv, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(fatalMessage(r.err), "open config.yaml: Permission denied\n");
  ::chmod(dir.file("config.yaml").c_str(), 0600);
  EXPECT_EQ(readFile(dir.file("config.yaml")), "port: 1\n");
}

// A password file the probe's user may not read: the system's reason.
TEST(ConfigRun, UnreadablePasswordFileGivesTheSystemsReason) {
  const std::vector<std::string> argv = testing_support::unprivilegedRowprobe();
  if (argv.empty()) GTEST_SKIP() << "root, and no setpriv";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  writeFile(dir.file("config.yaml"), "db_type: mysql\nserver: 127.0.0.1\npassword_file: db\n");
  // The configuration itself stays readable for the other user, so that the run gets as far as the
  // password file.
  ASSERT_EQ(::chmod(dir.file("config.yaml").c_str(), 0644), 0);
  writeFile(dir.file("db"), "topsecret\n");
  ASSERT_EQ(::chmod(dir.file("db").c_str(), 0), 0);
  auto r = testing_support::runProcess(argv, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(fatalMessage(r.err), "password_file: open db: Permission denied\n");
}

TEST(ConfigRun, BrokenFilesStopWithTheirTextAndStayUntouched) {
  struct Case {
    std::string file;
    std::string message;
  };
  // One case for each kind of failure: a quoted scalar where an integer is needed, a structure
  // that does not parse, and the byte 0xFF, which never occurs in UTF-8.
  const Case cases[] = {
      {"db_type: mysql\nport: \"3306\"\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `3306` into int\n"},
      {"db_type: mysql\nport: 1\n  bad: 2\n",
       "yaml: line 3: mapping values are not allowed in this context\n"},
      {"db_type: \xFF\n", "yaml: line 1: invalid leading UTF-8 octet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    writeFile(dir.file("config.yaml"), c.file);
    auto r = runRowprobe(dir.path());
    EXPECT_EQ(r.exitCode, 1);
    std::string message = fatalMessage(r.err);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(readFile(dir.file("config.yaml")), c.file);
    EXPECT_EQ(listDir(dir.path()).size(), 1u);
  }
}

// Every refusal of the password file ends the run in the configuration stage: its own line,
// status 1, no connection, no statistics file, no byte of the password anywhere.
TEST(ConfigRun, PasswordFileRefusalsStopBeforeAnyConnection) {
  // One listener serves all cases, so the count of zero after the loop covers every refusal.
  testing_support::SilentListener listener;
  for (const auto& c : testing_support::passwordFileRefusals("db-password")) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("config.yaml"),
              "db_type: mysql\nserver: 127.0.0.1\nport: " + std::to_string(listener.port()) +
                  "\nuser: rp\nquery: SELECT 1\n" + c.keys);
    // Mode 0 marks a case without a password file on disk; the directory then holds one entry at
    // the end and not two.
    if (c.mode != 0) {
      writeFile(dir.file("db-password"), c.content);
      ASSERT_EQ(::chmod(dir.file("db-password").c_str(), c.mode), 0);
    }
    auto r = runRowprobe(dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(fatalMessage(r.err), c.failure + "\n");
    EXPECT_EQ(r.err.find("topsecret"), std::string::npos);
    EXPECT_EQ(r.out.find("topsecret"), std::string::npos);
    EXPECT_EQ(listDir(dir.path()).size(), c.mode != 0 ? 2u : 1u);
  }
  EXPECT_EQ(listener.connections(), 0);
}

}  // namespace
