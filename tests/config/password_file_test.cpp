// The password kept in a file of its own: what is taken from it, which files are refused and
// with which texts, and readConfig putting it into the record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/file_ops.h"
#include "config/config.h"
#include "support/harness.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

using testing_support::errorOf;
using testing_support::TempDir;
using testing_support::writeFile;

class PasswordFile : public testing::Test {
 protected:
  void TearDown() override { resetFileOps(); }

  // The file with the content and mode, read back.
  Result<std::string> read(const std::string& content, mode_t mode = 0600) {
    writeFile(path, content);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return readPasswordFile(path);
  }

  TempDir dir;
  std::string path = dir.file("db-password");
};

TEST_F(PasswordFile, TakesTheFirstLineWithoutItsEnd) {
  struct Case {
    std::string content;
    std::string password;
  };
  const Case cases[] = {
      {"s3cret", "s3cret"},
      {"s3cret\n", "s3cret"},
      {"s3cret\r\n", "s3cret"},
      {"first line\nsecond line\n", "first line"},
      {"first\r\nsecond", "first"},
      // Only LF and CR LF end a line; everything else is the password's own.
      {"ends in cr\r", "ends in cr\r"},
      {"a\rb\n", "a\rb"},
      {" spaced\t ", " spaced\t "},
      {"p@ss:w/rd\"'#", "p@ss:w/rd\"'#"},
      {"p\xC3\xA4ss", "p\xC3\xA4ss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Result<std::string> password = read(c.content);
    ASSERT_TRUE(password.ok()) << errorOf(password);
    EXPECT_EQ(*password, c.password);
  }
}

TEST_F(PasswordFile, OwnerAndGroupMayReadIt) {
  for (mode_t mode : {0400, 0600, 0440, 0640, 0700, 0750}) {
    SCOPED_TRACE(mode);
    Result<std::string> password = read("s3cret\n", mode);
    ASSERT_TRUE(password.ok()) << errorOf(password);
    EXPECT_EQ(*password, "s3cret");
  }
}

// The texts name the file, the mode and the fix, and never a byte of the password.
TEST_F(PasswordFile, RefusesFilesOthersMayReach) {
  struct Case {
    mode_t mode;
    std::string reason;
  };
  const Case cases[] = {
      {0644, "has mode 0644: other users may read it"},
      {0604, "has mode 0604: other users may read it"},
      {0602, "has mode 0602: other users may write it"},
      {0666, "has mode 0666: other users may read and write it"},
      {0660, "has mode 0660: its group may write it"},
      {04644, "has mode 04644: other users may read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Result<std::string> password = read("topsecret\n", c.mode);
    EXPECT_FALSE(password.ok());
    EXPECT_EQ(errorOf(password), "password_file " + path + " " + c.reason + "; chmod 0600 " +
                                     path + " (or 0640 to let its group read it)");
  }
}

TEST_F(PasswordFile, RefusesEmptyPasswords) {
  const std::string hint = "; an empty password is written as password: \"\" instead";
  EXPECT_EQ(errorOf(read("")), "password_file " + path + " is empty" + hint);
  for (const char* content : {"\n", "\r\n", "\nsecond line\n"}) {
    SCOPED_TRACE(content);
    EXPECT_EQ(errorOf(read(content)), "password_file " + path + " has an empty first line" + hint);
  }
}

int deniedOpen(const char*, int, mode_t) {
  errno = EACCES;
  return -1;
}
ssize_t failingRead(int, void*, size_t) {
  errno = EIO;
  return -1;
}
int failingFstat(int, struct stat*) {
  errno = EIO;
  return -1;
}

TEST_F(PasswordFile, SaysWhyItCannotBeRead) {
  EXPECT_EQ(errorOf(readPasswordFile(path)),
            "password_file: open " + path + ": No such file or directory");
  const std::string sub = dir.file("sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  EXPECT_EQ(errorOf(readPasswordFile(sub)), "password_file: read " + sub + ": Is a directory");

  writeFile(path, "s3cret\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  fileOps().open = deniedOpen;
  EXPECT_EQ(errorOf(readPasswordFile(path)), "password_file: open " + path + ": Permission denied");
  resetFileOps();
  fileOps().fstat = failingFstat;
  EXPECT_EQ(errorOf(readPasswordFile(path)), "password_file: stat " + path + ": Input/output error");
  resetFileOps();
  fileOps().read = failingRead;
  EXPECT_EQ(errorOf(readPasswordFile(path)), "password_file: read " + path + ": Input/output error");
}

// Kubernetes mounts each key of a Secret as a link into a hidden directory; the mode that
// counts is the file's, not the link's.
TEST_F(PasswordFile, FollowsLinksToTheFile) {
  ASSERT_EQ(::mkdir(dir.file("..data").c_str(), 0755), 0);
  writeFile(dir.file("..data/password"), "s3cret\n");
  ASSERT_EQ(::chmod(dir.file("..data/password").c_str(), 0440), 0);
  ASSERT_EQ(::symlink("..data/password", dir.file("password").c_str()), 0);
  Result<std::string> password = readPasswordFile(dir.file("password"));
  ASSERT_TRUE(password.ok()) << errorOf(password);
  EXPECT_EQ(*password, "s3cret");

  ASSERT_EQ(::chmod(dir.file("..data/password").c_str(), 0444), 0);
  EXPECT_EQ(errorOf(readPasswordFile(dir.file("password"))),
            "password_file " + dir.file("password") +
                " has mode 0444: other users may read it; chmod 0600 " + dir.file("password") +
                " (or 0640 to let its group read it)");
}

TEST_F(PasswordFile, ReadConfigPutsItIntoTheRecord) {
  writeFile(path, "from-the-file\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const std::string config = dir.file("config.yaml");
  writeFile(config, "user: rp\npassword_file: " + path + "\nport: 1\n");
  Result<Config> read = readConfig(config);
  ASSERT_TRUE(read.ok()) << errorOf(read);
  EXPECT_EQ(read->Password, "from-the-file");
  EXPECT_EQ(read->PasswordFile, path);
  EXPECT_EQ(read->User, "rp");

  // A failure of the file is the record's failure: no record at all.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  Result<Config> refused = readConfig(config);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(errorOf(refused).find("has mode 0604"), std::string::npos) << errorOf(refused);
}

}  // namespace
}  // namespace rowprobe
