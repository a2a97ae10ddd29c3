// The advisory lock around each append: held from the write through the repair of a failed
// one, released afterwards, and never a reason to fail or to wait for long.
#include "report/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/file_ops.h"
#include "support/harness.h"

namespace rowprobe {
namespace {

using testing_support::readFile;

// A second open file description of the same file, as another run would have: its flock
// conflicts with ours even inside one process.
int otherFd = -1;
std::vector<bool> lockedAtCall;  // whether our lock was held at each faked call
int64_t writeBudget = -1;        // -1: unlimited
bool otherAppendsAfterFirstWrite = false;
int flockCalls = 0;

bool heldByUs() {
  if (::flock(otherFd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(otherFd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

ssize_t watchedWrite(int fd, const void* buf, size_t n) {
  lockedAtCall.push_back(heldByUs());
  if (writeBudget == 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t allowed = writeBudget > 0 ? std::min(n, static_cast<size_t>(writeBudget)) : n;
  const ssize_t written = ::write(fd, buf, allowed);
  if (writeBudget > 0) writeBudget -= written;
  if (otherAppendsAfterFirstWrite && lockedAtCall.size() == 1) {
    EXPECT_EQ(::write(otherFd, "OTHER\n", 6), 6);
  }
  return written;
}

int watchedFtruncate(int fd, off_t length) {
  lockedAtCall.push_back(heldByUs());
  return ::ftruncate(fd, length);
}

ssize_t watchedPwrite(int fd, const void* buf, size_t n, off_t offset) {
  lockedAtCall.push_back(heldByUs());
  return ::pwrite(fd, buf, n, offset);
}

int countedFlock(int fd, int operation) {
  ++flockCalls;
  return ::flock(fd, operation);
}

int noLocksHere(int, int) {
  ++flockCalls;
  errno = ENOLCK;
  return -1;
}

class AppendFileLock : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("rowprobe_test.csv");
    testing_support::writeFile(path_, "1,earlier,run\n");
    otherFd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(otherFd, 0);
    lockedAtCall.clear();
    writeBudget = -1;
    otherAppendsAfterFirstWrite = false;
    flockCalls = 0;
    fileOps().write = watchedWrite;
    fileOps().ftruncate = watchedFtruncate;
    fileOps().pwrite = watchedPwrite;
    fileOps().flock = countedFlock;
  }
  void TearDown() override {
    resetFileOps();
    ::close(otherFd);
  }

  int openOurs() const { return ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }

  testing_support::TempDir dir_;
  std::string path_;
};

TEST_F(AppendFileLock, HeldFromTheWriteThroughTheRepairAndReleasedAfter) {
  struct Case {
    const char* name;
    int64_t budget;
    bool otherAppends;
    size_t calls;  // write calls and the repair's call, each made under the lock
    std::string content;
  } cases[] = {
      {"whole write", -1, false, 1, "1,earlier,run\n2,our,run\n"},
      {"short write cut back", 3, false, 3, "1,earlier,run\n"},
      {"short write ended in place", 3, true, 3, "1,earlier,run\n2,\nOTHER\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::writeFile(path_, "1,earlier,run\n");
    lockedAtCall.clear();
    writeBudget = c.budget;
    otherAppendsAfterFirstWrite = c.otherAppends;
    AppendFile file(openOurs(), "rowprobe_test.csv");
    (void)file.write("2,our,run\n");
    EXPECT_EQ(lockedAtCall, std::vector<bool>(c.calls, true));
    EXPECT_FALSE(heldByUs()) << "the lock outlived the write";
    file.close();
    EXPECT_EQ(readFile(path_), c.content);
  }
}

TEST_F(AppendFileLock, WritesUnlockedWhenTheLockCannotBeHad) {
  struct Case {
    const char* name;
    bool otherHoldsIt;  // a stuck run keeps the lock for longer than we try
    int (*flock)(int, int);
  } cases[] = {{"held elsewhere throughout", true, countedFlock},
               {"file system without locks", false, noLocksHere}};
  fileOps().write = ::write;  // the watching write would take the other description's lock
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::writeFile(path_, "1,earlier,run\n");
    flockCalls = 0;
    fileOps().flock = c.flock;
    if (c.otherHoldsIt) {
      ASSERT_EQ(::flock(otherFd, LOCK_EX | LOCK_NB), 0);
    }
    AppendFile file(openOurs(), "rowprobe_test.csv");
    EXPECT_TRUE(file.write("2,our,run\n").ok());
    file.close();
    EXPECT_TRUE(file.status().ok());
    EXPECT_EQ(readFile(path_), "1,earlier,run\n2,our,run\n");
    // A held lock is tried again after a pause; a missing one is not waited for at all.
    if (c.otherHoldsIt) {
      EXPECT_GT(flockCalls, 1);
    } else {
      EXPECT_EQ(flockCalls, 1);
    }
    if (c.otherHoldsIt) ::flock(otherFd, LOCK_UN);
  }
}

}  // namespace
}  // namespace rowprobe
