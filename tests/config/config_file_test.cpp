// The existence test, the default file and the whole-file read, with file calls made to fail
// through the seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/file_ops.h"
#include "config/config.h"
#include "config/config_emit.h"
#include "config/config_format.h"
#include "support/harness.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Checks how the configuration file is found, created and read, mostly against real files in a
// temporary directory. Failures that are hard to provoke come from replacing one entry of the
// table behind fileOps() with a function that sets errno, then calling writeDefaultConfig,
// readConfig or configExists and comparing the whole error text. That table is shared state, so it
// has to go back to the real calls before the next test. The record itself is checked by sending
// it through emitConfig and decodeConfig and comparing both ends.
const std::string writePrefix = "Error writing default config to file: ";

class ConfigFile : public testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, so a replaced file call cannot leak into later
  // tests.
  void TearDown() override { resetFileOps(); }
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialized in declaration
  // order.
  std::string path = dir.file("config.yaml");
};

// Uses lstat, so a dangling link counts as present, and calls the system directly, so replaced
// file operations do not affect the answer.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(DefaultConfig, EmitsTheElevenLinesAndReadsBack) {
  Result<std::string> emitted = emitConfig(defaultConfig());
  ASSERT_EQ(testing_support::errorOf(emitted), "");
  EXPECT_EQ(*emitted, config_format::defaultFileText);
  Result<Config> back = decodeConfig(*emitted);
  ASSERT_TRUE(back.ok()) << testing_support::errorOf(back);
  EXPECT_EQ(*back, defaultConfig());
  // Pins the length of the default query, which the comparison above cannot do because both of its
  // sides come from the same defaults.
  EXPECT_EQ(back->Query.size(), 57u);
}

// Texts that would read back as another type or lose their layout must not be written plain.
TEST(DefaultConfig, EmitterRoundTripsAwkwardTexts) {
  // Each text is a trap if written without quotes: 3306 would resolve to a number, yes to a bool
  // and ~ to null, while "a: b # c" holds both a mapping sign and a comment sign.
  Config c = defaultConfig();
  c.DBType = "";
  c.Server = "3306";
  c.User = "yes";
  c.Password = "~";
  c.Database = "a: b # c";
  c.Query = "SELECT 1\n  FROM t\n";
  c.IsolationLevel = "  spaced  ";
  c.Port = -5;
  Result<std::string> emitted = emitConfig(c);
  ASSERT_EQ(testing_support::errorOf(emitted), "");
  Result<Config> back = decodeConfig(*emitted);
  ASSERT_TRUE(back.ok()) << testing_support::errorOf(back) << "\n" << *emitted;
  EXPECT_EQ(*back, c) << *emitted;
}

TEST_F(ConfigFile, WritesDefaultFileOwnerOnly) {
  // With no umask the mode seen on disk is exactly the one requested. Under a umask of 077 even a
  // request for 0666 would end as 0600 and the check would prove nothing.
  mode_t old = ::umask(0);
  std::optional<std::string> error = testing_support::failureText(writeDefaultConfig(path));
  ::umask(old);
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(readFile(path), config_format::defaultFileText);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so those must be clear
  // as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  Result<Config> back = readConfig(path);
  ASSERT_TRUE(back.ok()) << testing_support::errorOf(back);
  EXPECT_EQ(*back, defaultConfig());
}

// The example installed with the documentation must read as the record its comments
// describe, or an administrator copying it gets a probe that measures something else.
TEST(ExampleConfig, ReadsAsTheRecordItDescribes) {
  Result<Config> example = readConfig(ROWPROBE_SOURCE_DIR "/packaging/examples/config.yaml");
  ASSERT_TRUE(example.ok()) << testing_support::errorOf(example);
  const Config expected{.DBType = "mysql",
                        .Server = "127.0.0.1",
                        .Port = 3306,
                        .User = "probe",
                        .Password = "",
                        .Database = "shop?connect-timeout=10s&read-timeout=300s",
                        .Query =
                            "SELECT customer, COUNT(*), SUM(amount)\n"
                            "  FROM orders\n"
                            " GROUP BY customer",
                        .IsolationLevel = "READ UNCOMMITTED"};
  EXPECT_EQ(*example, expected);
}

TEST_F(ConfigFile, NeverTruncatesAFileThatAppeared) {
  writeFile(path, "port: 1\n");
  std::optional<std::string> error = testing_support::failureText(writeDefaultConfig(path));
  ASSERT_TRUE(error);
  // The text for EEXIST shows that the create itself refused the existing file, without relying on
  // an earlier existence test.
  EXPECT_EQ(*error, writePrefix + "open " + path + ": File exists");
  EXPECT_EQ(readFile(path), "port: 1\n");
}

TEST_F(ConfigFile, DoesNotFollowDanglingLink) {
  std::string target = dir.file("elsewhere.yaml");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // The existence test follows the link and finds no target, so it reports absence. The create
  // that follows must still refuse the link itself, or the defaults would land at the target.
  EXPECT_FALSE(configExists(path));
  std::optional<std::string> error = testing_support::failureText(writeDefaultConfig(path));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, writePrefix + "open " + path + ": File exists");
  EXPECT_FALSE(exists(target));
}

int failingOpen(const char*, int, mode_t) {
  errno = EACCES;
  return -1;
}
ssize_t failingWrite(int, const void*, size_t) {
  errno = EIO;
  return -1;
}
// Takes a few bytes, then fails: the file on disk is left partly written.
ssize_t partialWrite(int fd, const void* buf, size_t n) {
  // The count lives as long as the process. One failed write uses two calls, five bytes taken and
  // then ENOSPC, so the next use starts on an odd call again.
  static int calls = 0;
  if (++calls % 2 == 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, n < 5 ? n : 5);
}
ssize_t oneByteWrite(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n ? 1 : 0);
}
int failingClose(int fd) {
  ::close(fd);
  // Set after the real close, which may change errno itself. The descriptor is really closed, so
  // the test leaks none.
  errno = EIO;
  return -1;
}

TEST_F(ConfigFile, WriteFailuresLeaveNoFileBehind) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, which is what lets them convert to this plain function
    // pointer.
    void (*install)(FileOps&);
    std::string error;
  };
  const Case cases[] = {
      {"open", [](FileOps& ops) { ops.open = failingOpen; },
       "open " + path + ": Permission denied"},
      {"write", [](FileOps& ops) { ops.write = failingWrite; },
       "write " + path + ": Input/output error"},
      {"partial write", [](FileOps& ops) { ops.write = partialWrite; },
       "write " + path + ": No space left on device"},
      {"close", [](FileOps& ops) { ops.close = failingClose; },
       "close " + path + ": Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetFileOps();
    c.install(fileOps());
    std::optional<std::string> error = testing_support::failureText(writeDefaultConfig(path));
    // Put back before the assertions, so that a failed one cannot leave the replacement active for
    // the rest of the test.
    resetFileOps();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, writePrefix + c.error);
    EXPECT_FALSE(exists(path));
  }
}

TEST_F(ConfigFile, ShortWritesStillWriteEverything) {
  // A write may legally take fewer bytes than asked. The writer has to go on from where the last
  // call stopped, here one byte at a time.
  fileOps().write = oneByteWrite;
  std::optional<std::string> error = testing_support::failureText(writeDefaultConfig(path));
  resetFileOps();
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(readFile(path), config_format::defaultFileText);
}

int deniedInspect(const char*, PathInfo*) {
  errno = EACCES;
  return -1;
}

TEST_F(ConfigFile, ExistenceTest) {
  EXPECT_FALSE(configExists(path));
  writeFile(dir.file("plain"), "x");
  // A path that runs through a regular file cannot exist, so ENOTDIR counts as absence just like
  // ENOENT.
  EXPECT_FALSE(configExists(dir.file("plain") + "/config.yaml"));  // ENOTDIR
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_TRUE(configExists(path));
  // Any failure other than absence counts as present, so the file is read, not replaced.
  fileOps().inspect = deniedInspect;
  // The file really is missing here; only the refused inspection makes the answer true.
  EXPECT_TRUE(configExists(dir.file("missing.yaml")));
}

ssize_t failingRead(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST_F(ConfigFile, ReadFailureTexts) {
  Result<Config> missing = readConfig(path);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(testing_support::errorOf(missing), "open " + path + ": No such file or directory");

  writeFile(path, "port: 1\n");
  fileOps().open = failingOpen;
  EXPECT_EQ(testing_support::errorOf(readConfig(path)), "open " + path + ": Permission denied");
  resetFileOps();
  fileOps().read = failingRead;
  Result<Config> unreadable = readConfig(path);
  EXPECT_FALSE(unreadable.ok());
  EXPECT_EQ(testing_support::errorOf(unreadable), "read " + path + ": Input/output error");
  resetFileOps();

  std::string sub = dir.file("sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  // Opening a directory for reading succeeds and the first read fails, which is why the text says
  // read and not open.
  EXPECT_EQ(testing_support::errorOf(readConfig(sub)), "read " + sub + ": Is a directory");
}

// Reads in chunks: a file larger than one buffer arrives whole.
TEST_F(ConfigFile, ReadsLargeFileWhole) {
  std::string query(200000, 'x');
  writeFile(path, "# pad\nport: 7\nquery: " + query + "\n");
  Result<Config> result = readConfig(path);
  ASSERT_TRUE(result.ok()) << testing_support::errorOf(result);
  EXPECT_EQ(result->Port, 7);
  EXPECT_EQ(result->Query, query);
}

}  // namespace
}  // namespace rowprobe
