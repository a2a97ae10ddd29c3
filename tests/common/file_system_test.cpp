// The file-system seam on the real file system, with single calls made to fail through
// the FileOps table.
#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/harness.h"
#include "support/status_text.h"

namespace rowprobe {
namespace {

using testing_support::errorOf;
using testing_support::failureText;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Gives every test a directory of its own and undoes any swapped entry of the FileOps table
// afterwards. The table outlives a single test, so a stub left in it would make later tests fail;
// TearDown also runs when an ASSERT leaves the test body early.
class FileSystem : public testing::Test {
 protected:
  void TearDown() override { resetFileOps(); }
  TempDir dir;
};

// lstat reports on the name itself, not on what a link points to. The mask drops the file type
// bits, so a regular file with mode 0600 compares equal to plain 0600.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A dangling link counts as existing here, because lstat does not follow it.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The error number is a template argument, so each instance keeps the bare int(int) signature of a
// descriptor call and needs no captured state.
template <int err>
int failingFd(int) {
  errno = err;
  return -1;
}

TEST_F(FileSystem, ReadsAWholeFileLargerThanOneRead) {
  std::string bytes(200000, 'x');
  // One line feed deep inside the data would expose a read that stops at a line end.
  bytes[123456] = '\n';
  writeFile(dir.file("big"), bytes);
  Result<std::string> read = readWholeFile(dir.file("big"));
  ASSERT_TRUE(read.ok()) << errorOf(read);
  EXPECT_EQ(*read, bytes);

  EXPECT_EQ(errorOf(readWholeFile(dir.file("none"))),
            "open " + dir.file("none") + ": No such file or directory");
  // Only read is replaced, so the open before it still succeeds and the message must name the read
  // step.
  fileOps().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  Result<std::string> failed = readWholeFile(dir.file("big"));
  EXPECT_EQ(errorOf(failed), "read " + dir.file("big") + ": Input/output error");
}

TEST_F(FileSystem, AppendsAtTheEndOfWhatIsThere) {
  const std::string path = dir.file("stats.csv");
  writeFile(path, "one\n");
  Result<int> fd = openForAppend(path, 0644);
  ASSERT_TRUE(fd.ok()) << errorOf(fd);
  // The offset is moved to 0 on purpose: only a descriptor in append mode still writes at the end.
  // Without that mode "two\n" would overwrite "one\n".
  ASSERT_EQ(fileOps().lseek(*fd, 0, SEEK_SET), 0);
  ASSERT_EQ(fileOps().write(*fd, "two\n", 4), 4);
  fileOps().close(*fd);
  EXPECT_EQ(readFile(path), "one\ntwo\n");
  EXPECT_EQ(errorOf(openForAppend(dir.file("no/such"), 0644)),
            "open " + dir.file("no/such") + ": No such file or directory");
}

TEST_F(FileSystem, CreatesExclusivelyAndRemovesWhatItCouldNotFinish) {
  const std::string path = dir.file("config.yaml");
  ASSERT_EQ(failureText(createExclusive(path, "port: 1\n", 0600, ENOSPC)), std::nullopt);
  EXPECT_EQ(readFile(path), "port: 1\n");
  EXPECT_EQ(modeOf(path), 0600u);

  // Neither an existing file nor the target of a link left at the name is touched.
  EXPECT_EQ(failureText(createExclusive(path, "other", 0600, ENOSPC)),
            "open " + path + ": File exists");
  EXPECT_EQ(readFile(path), "port: 1\n");
  const std::string link = dir.file("link");
  // The link's target does not exist, so an open that followed the link would create it; the check
  // on "elsewhere" below would then fail.
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(failureText(createExclusive(link, "x", 0600, ENOSPC)),
            "open " + link + ": File exists");
  EXPECT_FALSE(exists(dir.file("elsewhere")));

  const std::string fresh = dir.file("fresh");
  // A write that returns 0 sets no errno. The expected "No space left on device" therefore comes
  // from the ENOSPC passed as the last argument.
  fileOps().write = [](int, const void*, size_t) -> ssize_t { return 0; };
  EXPECT_EQ(failureText(createExclusive(fresh, "x", 0600, ENOSPC)),
            "write " + fresh + ": No space left on device");
  EXPECT_FALSE(exists(fresh));
  // The zero-byte write stub has to go first, or the next call would fail there and never reach
  // the close under test.
  resetFileOps();
  // The descriptor is really closed before the failure is reported, so the test leaks none. The
  // content is already written by then, yet the file must still be removed.
  fileOps().close = [](int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(failureText(createExclusive(fresh, "x", 0600, ENOSPC)),
            "close " + fresh + ": Input/output error");
  EXPECT_FALSE(exists(fresh));
}

TEST_F(FileSystem, ReplacesAFileWholeWithItsOwnModeWhateverTheUmask) {
  const std::string path = dir.file("out.json");
  writeFile(path, "old");
  // Under this mask a file created with 0644 gets 0644 & ~077 = 0600, so finding 0644 below shows
  // that the mode does not depend on creation alone.
  const mode_t saved = ::umask(077);
  // The result is kept and the mask restored before anything is asserted: a failing ASSERT returns
  // at once and would leave 077 in force for the rest of the process.
  const Status replaced = replaceFile(path, "new", 0644);
  ::umask(saved);
  ASSERT_EQ(failureText(replaced), std::nullopt);
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.json"});
}

TEST_F(FileSystem, ReplacingFollowsNoLink) {
  // A link at the target's name is replaced by the file; the file it pointed at stays.
  const std::string victim = dir.file("victim");
  writeFile(victim, "keep");
  const std::string path = dir.file("page.html");
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_EQ(failureText(replaceFile(path, "page", 0644)), std::nullopt);
  EXPECT_EQ(readFile(victim), "keep");
  EXPECT_EQ(readFile(path), "page");
  // lstat again, since a stat through a surviving link would also report a regular file.
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A link (or a crash's leftover) at the usual temporary name is left alone, and another
  // name is taken.
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  // The planted link points at the victim, so writing through the temporary name would destroy its
  // content. The page.html.tmp in the listing below is that link, still in place.
  ASSERT_EQ(failureText(replaceFile(path, "again", 0644)), std::nullopt);
  EXPECT_EQ(readFile(victim), "keep");
  EXPECT_EQ(readFile(path), "again");
  EXPECT_EQ(listDir(dir.path()),
            (std::vector<std::string>{"page.html", "page.html.tmp", "victim"}));
}

TEST_F(FileSystem, AFailedOrDroppedReplacementLeavesTheOldFile) {
  const std::string path = dir.file("out.csv");
  const std::string temporary = path + ".tmp";
  // One step made to fail: install swaps a single table entry while the others stay real, and text
  // is the complete message expected, naming the step and the temporary file.
  struct Case {
    const char* name;
    void (*install)(FileOps&);
    std::string text;
  } cases[] = {
      {"write",
       [](FileOps& ops) {
         ops.write = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       "write " + temporary + ": No space left on device"},
      {"chmod",
       [](FileOps& ops) {
         ops.fchmod = [](int, mode_t) {
           errno = EPERM;
           return -1;
         };
       },
       "chmod " + temporary + ": Operation not permitted"},
      {"sync", [](FileOps& ops) { ops.fsync = failingFd<EIO>; },
       "sync " + temporary + ": Input/output error"},
      {"close",
       [](FileOps& ops) {
         ops.close = [](int fd) {
           ::close(fd);
           errno = EIO;
           return -1;
         };
       },
       "close " + temporary + ": Input/output error"},
      {"rename",
       [](FileOps& ops) {
         ops.rename = [](const char*, const char*) {
           errno = EXDEV;
           return -1;
         };
       },
       "rename " + temporary + ": Invalid cross-device link"},
  };
  for (const Case& c : cases) {
    // The old content is written anew before the stub goes in, so each round starts from the same
    // state and does not depend on the one before.
    writeFile(path, "old");
    c.install(fileOps());
    EXPECT_EQ(failureText(replaceFile(path, "new", 0644)), c.text) << c.name;
    resetFileOps();
    EXPECT_EQ(readFile(path), "old") << c.name;
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.csv"}) << c.name;
  }

  {
    // The replacement is destroyed at the end of this block after a partial write and without
    // being completed. The checks after the block expect the old content and no temporary file.
    Result<FileReplacement> dropped = FileReplacement::begin(path, 0644);
    ASSERT_TRUE(dropped.ok()) << errorOf(dropped);
    EXPECT_EQ(dropped->temporaryName(), temporary);
    ASSERT_EQ(failureText(dropped->write("half")), std::nullopt);
  }
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.csv"});

  // The parent directory is missing, so the first open already fails, and the message carries the
  // temporary name rather than the target's.
  EXPECT_EQ(failureText(replaceFile(dir.file("no/such"), "x", 0644)),
            "open " + dir.file("no/such") + ".tmp: No such file or directory");
}

TEST_F(FileSystem, InspectsListsAndRemoves) {
  writeFile(dir.file("plain"), "12345");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  // A fifo is neither a regular file nor a directory, which makes it the sample for
  // PathKind::Other.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);

  Result<PathInfo> plain = inspectPath(dir.file("plain"));
  ASSERT_TRUE(plain.ok()) << errorOf(plain);
  EXPECT_EQ(plain->kind, PathKind::Regular);
  EXPECT_EQ(plain->size, 5u);
  EXPECT_EQ(inspectPath(dir.file("sub"))->kind, PathKind::Directory);
  EXPECT_EQ(inspectPath(dir.file("fifo"))->kind, PathKind::Other);
  // Two paths to one file name the same file.
  EXPECT_EQ(inspectPath(dir.file("sub/../plain"))->identity, plain->identity);
  EXPECT_NE(inspectPath(dir.file("sub"))->identity, plain->identity);

  // The second path runs through a regular file, which the system reports as ENOTDIR instead of
  // ENOENT; both have to count as not found.
  for (const std::string& absent : {dir.file("none"), dir.file("plain/below")}) {
    Result<PathInfo> missing = inspectPath(absent);
    ASSERT_FALSE(missing.ok()) << absent;
    EXPECT_TRUE(missing.status().isNotFound()) << absent;
  }
  EXPECT_EQ(errorOf(inspectPath(dir.file("none"))),
            dir.file("none") + ": No such file or directory");
  // A refused look-up says nothing about absence, so EACCES must stay distinct from not found.
  fileOps().inspect = [](const char*, PathInfo*) {
    errno = EACCES;
    return -1;
  };
  Result<PathInfo> denied = inspectPath(dir.file("plain"));
  EXPECT_FALSE(denied.status().isNotFound());
  EXPECT_EQ(errorOf(denied), dir.file("plain") + ": Permission denied");
  resetFileOps();

  Result<std::vector<std::string>> names = listDirectory(dir.path());
  ASSERT_TRUE(names.ok()) << errorOf(names);
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"fifo", "plain", "sub"}));
  EXPECT_EQ(errorOf(listDirectory(dir.file("plain"))), dir.file("plain") + ": Not a directory");
  // A listing cut short keeps what it read.
  fileOps().list = [](const char*, std::vector<std::string>* out) {
    out->push_back("first");
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"first"});
  resetFileOps();

  EXPECT_EQ(failureText(removeFile(dir.file("plain"))), std::nullopt);
  EXPECT_FALSE(exists(dir.file("plain")));
  // Removing a name that is already gone is an error, not a silent success.
  EXPECT_EQ(failureText(removeFile(dir.file("plain"))),
            "remove " + dir.file("plain") + ": No such file or directory");
}

}  // namespace
}  // namespace rowprobe
