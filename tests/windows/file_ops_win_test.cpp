// The Win32 file calls behind the seam: absence told apart by the system's codes, the
// system's descriptions, exclusive create, appending, and bytes kept exactly (no CR LF).
#include "common/file_ops_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_ops.h"
#include "common/file_system.h"
#include "config/config.h"
#include "report/append_file.h"
#include "win_temp_dir.h"

namespace rowprobe {
namespace {

namespace fs = std::filesystem;

class WindowsFiles : public testing_win::TempDirTest {
 protected:
  // As the statistics file is opened.
  int openAppend(const std::string& name) const {
    return fileOps().open(path(name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
};

TEST(WindowsErrors, OnlyTheThreeAbsentCodesMeanAbsent) {
  struct Case {
    DWORD code;
    bool absent;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, true}, {ERROR_PATH_NOT_FOUND, true},     {ERROR_BAD_NETPATH, true},
      {ERROR_ACCESS_DENIED, false}, {ERROR_SHARING_VIOLATION, false}, {ERROR_INVALID_NAME, false},
      {ERROR_BAD_NET_NAME, false},  {ERROR_NOT_READY, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAbsentError(errnoFromSystemError(c.code)), c.absent) << c.code;
  }
  // Codes never pass for a C library value, whatever their number.
  EXPECT_NE(errnoFromSystemError(EINTR), EINTR);
  EXPECT_EQ(systemErrorOf(EIO), 0u);
}

TEST(WindowsErrors, DescriptionsAreTheSystemsOnOneLine) {
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_DISK_FULL,
                     ERROR_SHARING_VIOLATION, ERROR_BAD_NETPATH}) {
    const std::string text = fileErrorText("open", "config.yaml", errnoFromSystemError(code));
    EXPECT_EQ(text.rfind("open config.yaml: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("open config.yaml: ").size()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  // A code the system has no text for still reads as something.
  EXPECT_EQ(systemErrorDescription(0x0FFFFFF0), "system error 268435440");
  // Plain errno values, such as the seam's own for a write that takes nothing, stay readable.
  EXPECT_EQ(fileErrorText("write", "x", ENOSPC), std::string("write x: ") + std::strerror(ENOSPC));
}

TEST_F(WindowsFiles, AbsenceIsAFileOrADirectoryOnThePathThatDoesNotExist) {
  EXPECT_FALSE(configExists(path("config.yaml")));          // file not found
  EXPECT_FALSE(configExists(path("no-dir\\config.yaml")));  // path not found
  fs::create_directory(dir_ / "config.yaml");
  EXPECT_TRUE(configExists(path("config.yaml")));  // a directory is there, so it is read
  const Result<Config> read = readConfig(path("config.yaml"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.status().text().rfind("open " + path("config.yaml") + ": ", 0), 0u)
      << read.status().text();
}

TEST_F(WindowsFiles, DefaultFileIsCreatedOnceWithLineFeedsOnly) {
  const std::string name = path("config.yaml");
  ASSERT_TRUE(writeDefaultConfig(name).ok());
  const std::string bytes = bytesOf("config.yaml");
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 15), "db_type: mysql\n");
  const DWORD attributes = GetFileAttributesW((dir_ / "config.yaml").c_str());
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(readConfig(name)->Query, defaultConfig().Query);

  // Exclusive: a second create finds the file and leaves it alone.
  const Status again = writeDefaultConfig(name);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.text().find("open " + name + ": "), std::string::npos) << again.text();
  EXPECT_EQ(bytesOf("config.yaml"), bytes);
}

TEST_F(WindowsFiles, AppendingDescriptorsWriteAtTheEndAndMayCutTheirOwnBytes) {
  const int a = openAppend("stats.csv");
  const int b = openAppend("stats.csv");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (const auto& [fd, text] : {std::pair{a, "one\n"}, {b, "two\n"}, {a, "three\n"}}) {
    ASSERT_EQ(fileOps().write(fd, text, std::strlen(text)),
              static_cast<ssize_t>(std::strlen(text)));
  }
  struct stat st {};
  ASSERT_EQ(fileOps().fstat(b, &st), 0);
  EXPECT_EQ(st.st_size, 14);
  ASSERT_EQ(fileOps().ftruncate(a, 8), 0);
  ASSERT_EQ(fileOps().write(b, "four\n", 5), 5);
  EXPECT_EQ(fileOps().close(a), 0);
  EXPECT_EQ(fileOps().close(b), 0);
  EXPECT_EQ(bytesOf("stats.csv"), "one\ntwo\nfour\n");

  // Reopened later, the file keeps what it has.
  const int c = openAppend("stats.csv");
  ASSERT_EQ(fileOps().write(c, "five\n", 5), 5);
  fileOps().close(c);
  EXPECT_EQ(bytesOf("stats.csv"), "one\ntwo\nfour\nfive\n");
}

TEST_F(WindowsFiles, AppendOffsetsLocksAndPositionalWritesBehaveAsOnPosix) {
  const int a = openAppend("stats.csv");
  const int b = openAppend("stats.csv");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Each append leaves the offset just past its own bytes, wherever the end had moved to.
  ASSERT_EQ(fileOps().write(a, "one\n", 4), 4);
  EXPECT_EQ(fileOps().lseek(a, 0, SEEK_CUR), 4);
  ASSERT_EQ(fileOps().write(b, "two\n", 4), 4);
  EXPECT_EQ(fileOps().lseek(b, 0, SEEK_CUR), 8);
  ASSERT_EQ(fileOps().write(a, "three\n", 6), 6);
  EXPECT_EQ(fileOps().lseek(a, 0, SEEK_CUR), 14);

  // The lock keeps out other lockers only; writers that do not lock still append.
  EXPECT_EQ(fileOps().flock(a, LOCK_EX | LOCK_NB), 0);
  errno = 0;
  EXPECT_EQ(fileOps().flock(b, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(fileOps().write(b, "four\n", 5), 5);
  EXPECT_EQ(fileOps().flock(a, LOCK_UN), 0);
  EXPECT_EQ(fileOps().flock(b, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(fileOps().flock(b, LOCK_UN), 0);

  // Out of append mode, a positional write lands where it is told.
  const int mode = fileOps().fcntl(a, F_GETFL, 0);
  EXPECT_EQ(mode & O_APPEND, O_APPEND);
  ASSERT_EQ(fileOps().fcntl(a, F_SETFL, mode & ~O_APPEND), 0);
  EXPECT_EQ(fileOps().fcntl(a, F_GETFL, 0) & O_APPEND, 0);
  EXPECT_EQ(fileOps().pwrite(a, "T", 1, 8), 1);
  fileOps().close(a);
  fileOps().close(b);
  EXPECT_EQ(bytesOf("stats.csv"), "one\ntwo\nThree\nfour\n");
}

// The system fills the disk part-way through a record, with or without another run
// appending behind it: this run's bytes are cut back, or their line is ended.
class FullDisk : public WindowsFiles {
 protected:
  void TearDown() override {
    resetFileOps();
    WindowsFiles::TearDown();
  }
  static inline int otherRun = -1;        // another run's descriptor on the same file
  static inline const char* behind = "";  // what it appends right after our partial write
  static inline bool first = true;
  static ssize_t halfThenFull(int fd, const void* buf, size_t n) {
    if (fd == otherRun) return systemFileOps().write(fd, buf, n);
    if (first) {
      first = false;
      const ssize_t put = systemFileOps().write(fd, buf, n / 2);
      if (*behind != '\0') systemFileOps().write(otherRun, behind, std::strlen(behind));
      return put;
    }
    errno = errnoFromSystemError(ERROR_DISK_FULL);
    return -1;
  }
};

TEST_F(FullDisk, PartialRecordIsCutBackOrEndedAndTheFailureNamesTheSystemsReason) {
  struct Case {
    const char* behind;
    const char* file;
    const char* note;
  } cases[] = {
      {"", "other,1\n", ""},
      {"run2,3\n", "other,1\nlos\nrun2,3\n", " (a partial record was left at byte 8)"},
  };
  for (const Case& c : cases) {
    const std::string name = path("stats.csv");
    otherRun = openAppend("stats.csv");
    ASSERT_EQ(fileOps().write(otherRun, "other,1\n", 8), 8);
    const int fd = openAppend("stats.csv");
    ASSERT_GE(fd, 0);
    AppendFile file(fd, name);
    behind = c.behind;
    first = true;
    fileOps().write = halfThenFull;
    const Status failed = file.write("lost,22\n");
    resetFileOps();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.text(),
              "write " + name + ": " + systemErrorDescription(ERROR_DISK_FULL) + c.note);
    file.close();
    fileOps().close(otherRun);
    EXPECT_EQ(bytesOf("stats.csv"), c.file) << c.behind;
    fs::remove(dir_ / "stats.csv");
  }
}

// Wine runs as the user it was started by and, started by root, writes read-only and
// locked-down files anyway; so the system's refusals are given to the seam here.
class RefusingSystem : public WindowsFiles {
 protected:
  void TearDown() override {
    resetFileOps();
    WindowsFiles::TearDown();
  }
  static inline DWORD code = 0;
  static int refuseOpen(const char*, int, mode_t) {
    errno = errnoFromSystemError(code);
    return -1;
  }
  static int refuseInspect(const char*, PathInfo*) {
    errno = errnoFromSystemError(code);
    return -1;
  }
};

TEST_F(RefusingSystem, RefusedStatusQueriesCountAsPresentUnlessTheFileIsAbsent) {
  fileOps().inspect = refuseInspect;
  struct Case {
    DWORD code;
    bool present;
  } cases[] = {
      {ERROR_ACCESS_DENIED, true},   {ERROR_SHARING_VIOLATION, true}, {ERROR_BAD_NET_NAME, true},
      {ERROR_FILE_NOT_FOUND, false}, {ERROR_PATH_NOT_FOUND, false},   {ERROR_BAD_NETPATH, false},
  };
  for (const Case& c : cases) {
    code = c.code;
    EXPECT_EQ(configExists("config.yaml"), c.present) << c.code;
  }
}

TEST_F(RefusingSystem, RefusedOpensReadAsTheSystemsDescription) {
  fileOps().open = refuseOpen;
  for (DWORD refusal : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_WRITE_PROTECT}) {
    code = refusal;
    const Result<Config> read = readConfig("config.yaml");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().text(), "open config.yaml: " + systemErrorDescription(refusal));
    const Status written = writeDefaultConfig("config.yaml");
    EXPECT_NE(written.text().find("open config.yaml: " + systemErrorDescription(refusal)),
              std::string::npos)
        << written.text();
  }
}

TEST_F(WindowsFiles, ReplacementGoesOverAnExistingFileInOneStep) {
  const std::string name = path("out.json");
  ASSERT_TRUE(replaceFile(name, "old\n", 0644).ok());
  ASSERT_TRUE(replaceFile(name, "new\n", 0644).ok());
  EXPECT_EQ(bytesOf("out.json"), "new\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.json.tmp"));

  // A directory in the way: the rename fails with the system's text and takes its
  // temporary away again.
  fs::create_directory(dir_ / "taken");
  const Status refused = replaceFile(path("taken"), "x", 0644);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text().rfind("rename " + path("taken") + ".tmp: ", 0), 0u) << refused.text();
  EXPECT_EQ(refused.text().find("Unknown error"), std::string::npos) << refused.text();
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
  EXPECT_FALSE(fs::exists(dir_ / "taken.tmp"));
}

TEST_F(WindowsFiles, ListsInspectsAndRemovesWithTheSystemsCodes) {
  const std::string unicode = "\xc3\xa4\xce\xbb.csv";  // not one ANSI code page
  ASSERT_TRUE(replaceFile(path(unicode), "abc", 0644).ok());
  fs::create_directory(dir_ / "sub");
  Result<std::vector<std::string>> names = listDirectory(path(""));
  ASSERT_TRUE(names.ok()) << names.status().text();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"sub", unicode}));

  Result<PathInfo> file = inspectPath(path(unicode));
  ASSERT_TRUE(file.ok()) << file.status().text();
  EXPECT_EQ(file->kind, PathKind::Regular);
  EXPECT_EQ(file->size, 3u);
  EXPECT_EQ(inspectPath(path("sub"))->kind, PathKind::Directory);
  EXPECT_EQ(inspectPath(path("sub\\..\\" + unicode))->identity, file->identity);
  const Result<PathInfo> absent = inspectPath(path("absent"));
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.status().isNotFound());
  EXPECT_EQ(absent.status().text(),
            path("absent") + ": " + systemErrorDescription(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(removeFile(path(unicode)).ok());
  const Status again = removeFile(path(unicode));
  EXPECT_EQ(again.text(),
            "remove " + path(unicode) + ": " + systemErrorDescription(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace rowprobe
